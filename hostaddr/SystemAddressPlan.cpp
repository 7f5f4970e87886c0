// Which tools change the address, planned from the picture of the bench: nothing is asked
// of the system here but, on Windows, the folder its own programs are in. Both systems'
// plans are built everywhere, so that each can be tried on the other.
#include "hostaddr/StaticAddressCommand.h"

#include "hostaddr/LinuxAddressPlan.h"

#include <algorithm>

namespace quarnel {

namespace {

// The ports of these names are all in the picture, and none of them has link.
bool NoneHasLink(const TBenchSnapshot& bench, const std::vector<std::string>& names)
{
    return !names.empty() && std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        const TAdapterRecord* port = bench.AdapterNamed(name);
        return port && !port->LinkUp;
    });
}

// What both systems' plans share: the picture they come from, the candidates named, the
// strays told first.
TAddressChangePlan WithBenchNotes(TAddressChangePlan plan, const TBenchSnapshot& bench)
{
    plan.Picture = PictureStateOf(bench);
    // Equal candidates are named alone: the ports with someone else's settings were never
    // in question.
    if (bench.Choice.Why == TChoiceReason::EqualCandidates) {
        std::erase_if(plan.Candidates, [&](const std::string& name) {
            return std::find(bench.Choice.InUse.begin(), bench.Choice.InUse.end(), name) != bench.Choice.InUse.end();
        });
        plan.InUse.clear();
    }
    plan.CandidatesWithoutLink = NoneHasLink(bench, plan.Candidates);
    plan.InUseWithoutLink = NoneHasLink(bench, plan.InUse.empty() ? plan.Candidates : plan.InUse);
    const std::vector<std::string> strays = StrayAddressNotes(bench.Strays);
    plan.Notes.insert(plan.Notes.begin(), strays.begin(), strays.end());
    return plan;
}

} // namespace

TPictureState PictureStateOf(const TBenchSnapshot& bench)
{
    if (!bench.AdaptersWhole)
        return TPictureState::AdaptersPending;
    return bench.Firewall ? TPictureState::Whole : TPictureState::FirewallPending;
}

TAddressChangePlan WindowsBenchPlan(const TBenchSnapshot& bench, void* ownerWindow, const std::string& systemFolder)
{
    // A firewall still being read counts as one that could not be read: the one prompt
    // lets the players in all the same, so that it never takes a second press.
    const TFirewallVerdict firewall = bench.Firewall.value_or(UnreadFirewallVerdict(true));
    std::vector<std::string> moveFrom;
    for (const auto& port : PortsLeftWithThePlayersAddress(bench.Adapters, bench.Choice))
        moveFrom.push_back(port.Name);
    return WithBenchNotes(WindowsSetUpPlan(ownerWindow, bench.Choice, firewall, bench.System.ProgramPath, bench.System.Elevated,
                              systemFolder, moveFrom),
        bench);
}

TAddressChangePlan LinuxBenchPlan(const TBenchSnapshot& bench)
{
    TAddressChangePlan plan = LinuxAddressChangePlan(bench.LinuxFacts);
    plan.InUse = bench.Choice.InUse;
    plan.AddressInPlace = bench.Choice.AddressInPlace;
    if (bench.Choice.AddressInPlace) {
        // Nothing is changed: neither is a word said of how it would have been.
        plan.ChangeAddress.clear();
        plan.Connection.clear();
        plan.Notes.clear();
    }
    return WithBenchNotes(std::move(plan), bench);
}

TAddressChangePlan BenchAddressChangePlan(const TBenchSnapshot& bench, void* ownerWindow)
{
#ifdef _WIN32
    // cmd.exe and netsh.exe by their full paths in the system's folder.
    return WindowsBenchPlan(bench, ownerWindow, WindowsSystemFolder());
#else
    (void)ownerWindow;
    return LinuxBenchPlan(bench);
#endif
}

} // namespace quarnel
