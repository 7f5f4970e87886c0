// Which tools change the address on the platform the loader was built for.
#include "hostaddr/StaticAddressCommand.h"

#ifdef _WIN32
#include "hostaddr/AddressTexts.h"
#include "hostaddr/Elevation.h"
#include "hostaddr/FirewallVerdict.h"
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

// The gateway earlier versions set: gone once the connection's stored settings no longer
// hold it.
bool WindowsOldGatewayGone(const std::string& connection)
{
    for (const auto& adapter : ListNetworkAdapters()) {
        if (adapter.Name == connection)
            return !ToAdapterRecord(adapter).LoadersOldGateway;
    }
    return false;
}

// What the firewall does now, after the set-up that was to let the players in.
std::vector<std::string> FirewallOutcome(const std::string& programPath)
{
    return FirewallOutcomeLines(JudgeSystemFirewall(programPath));
}

std::vector<TAdapterRecord> AdapterRecords(const std::vector<TNetworkAdapter>& adapters)
{
    std::vector<TAdapterRecord> records;
    for (const auto& adapter : adapters)
        records.push_back(ToAdapterRecord(adapter));
    return records;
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
    const std::vector<TNetworkAdapter> adapters = ListNetworkAdapters();
    const TAdapterChoice choice = ChooseNetshConnection(adapters);
    TAddressChangePlan plan
        = WindowsSetUpPlan(ownerWindow, choice, JudgeSystemFirewall(programPath), programPath, RunsElevated());
    plan.Notes = StrayAddressNotes(AdapterRecords(adapters), choice);
    if (!plan.Connection.empty())
        plan.ConnectionHasAddress = [connection = plan.Connection] { return WindowsConnectionHasAddress(connection); };
    if (!plan.RemovesOldGatewayFrom.empty())
        plan.OldGatewayGone = [connection = plan.RemovesOldGatewayFrom] { return WindowsOldGatewayGone(connection); };
    if (plan.MendsFirewall)
        plan.OutcomeLines = [programPath] { return FirewallOutcome(programPath); };
    return plan;
#else
    (void)ownerWindow;
    const TLinuxNetworkFacts facts = ProbeLinuxNetwork(launcher);
    TAddressChangePlan plan = LinuxAddressChangePlan(facts);
    if (facts.WiredInterface && !plan.ChangeAddress.empty()) {
        plan.ConnectionHasAddress = [&launcher, device = *facts.WiredInterface] { return LinuxPortHasAddress(launcher, device); };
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
