// Which tools change the address on the platform the loader was built for.
#include "hostaddr/StaticAddressCommand.h"

#ifndef _WIN32
#include "hostaddr/LinuxNetworkProbe.h"
#endif

namespace quarnel {

TAddressChangePlan SystemAddressChangePlan(TProgramLauncher& launcher, void* ownerWindow)
{
#ifdef _WIN32
    (void)launcher;
    return NetshAddressChangePlan(ownerWindow);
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
