// Which tools change the address on the platform the loader was built for.
#include "hostaddr/StaticAddressCommand.h"

#ifdef _WIN32
#include "hostaddr/AddressTexts.h"
#include "hostaddr/Elevation.h"
#include "hostaddr/FirewallRule.h"
#include "hostaddr/NetshConnection.h"
#include "platform/ExecutablePath.h"
#else
#include "hostaddr/LinuxNetworkProbe.h"
#endif

#include <memory>

namespace quarnel {

#ifdef _WIN32
namespace {

// The connection's own stored or current address decides, link or not: the players'
// address on some other adapter does not reach the player.
bool WindowsConnectionHasAddress(const std::string& connection)
{
    for (const auto& adapter : ListNetworkAdapters()) {
        if (adapter.Name == connection)
            return HasPlayersAddress(ToAdapterRecord(adapter));
    }
    return false;
}

std::vector<std::string> FirewallOutcome(const std::string& programPath)
{
    auto state = ReadFirewallState(programPath);
    if (!state)
        return {};
    return {FirewallKeepsPlayersOut(*state) ? AddressTexts::FirewallStillBlocks : AddressTexts::FirewallOpened};
}

} // namespace
#else
namespace {

// The chosen port's own addresses decide, configured or current, link or not.
bool LinuxPortHasAddress(TProgramLauncher& launcher, const std::string& device)
{
    for (const auto& adapter : ListLinuxAdapters(launcher)) {
        if (adapter.Device == device)
            return HasPlayersAddress(adapter);
    }
    return false;
}

} // namespace
#endif

TAddressChangePlan SystemAddressChangePlan(TProgramLauncher& launcher, void* ownerWindow)
{
#ifdef _WIN32
    (void)launcher;
    const std::string programPath = RunningExecutablePath();
    TAddressChangePlan plan = WindowsSetUpPlan(ownerWindow, ChooseNetshConnection(ListNetworkAdapters()), programPath, RunsElevated());
    if (!plan.Connection.empty()) {
        plan.ConnectionHasAddress = [connection = plan.Connection] { return WindowsConnectionHasAddress(connection); };
        plan.OutcomeLines = [programPath] { return FirewallOutcome(programPath); };
    }
    return plan;
#else
    (void)ownerWindow;
    const TLinuxNetworkFacts facts = ProbeLinuxNetwork(launcher);
    TAddressChangePlan plan = LinuxAddressChangePlan(facts);
    if (facts.WiredInterface && !plan.ChangeAddress.empty()) {
        plan.ConnectionHasAddress
            = [&launcher, device = *facts.WiredInterface] { return LinuxPortHasAddress(launcher, device); };
    }
    return plan;
#endif
}

TAddressChangePlan SystemAddressChangePlan(void* ownerWindow)
{
    // The plan's check after the pause asks through the launcher, so the plan keeps it.
    std::shared_ptr<TProgramLauncher> launcher = MakeSystemLauncher();
    TAddressChangePlan plan = SystemAddressChangePlan(*launcher, ownerWindow);
    if (plan.ConnectionHasAddress)
        plan.ConnectionHasAddress = [launcher, check = plan.ConnectionHasAddress] { return check(); };
    return plan;
}

} // namespace quarnel
