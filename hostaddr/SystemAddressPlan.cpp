// Which tools change the address on the platform the loader was built for.
#include "hostaddr/StaticAddressCommand.h"

#ifdef _WIN32
#include "hostaddr/NetshConnection.h"
#else
#include "hostaddr/LinuxNetworkProbe.h"
#endif

namespace quarnel {

TAddressChangePlan SystemAddressChangePlan(TProgramLauncher& launcher, void* ownerWindow)
{
#ifdef _WIN32
    (void)launcher;
    return NetshAddressChangePlan(ownerWindow, ChooseNetshConnection(ListNetworkAdapters()));
#else
    (void)ownerWindow;
    return LinuxAddressChangePlan(ProbeLinuxNetwork(launcher));
#endif
}

TAddressChangePlan SystemAddressChangePlan(void* ownerWindow)
{
    return SystemAddressChangePlan(*MakeSystemLauncher(), ownerWindow);
}

} // namespace quarnel
