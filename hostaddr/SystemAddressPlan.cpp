// Which tools change the address on the platform the loader was built for, planned from
// the picture of the bench: nothing is asked of the system here but, on Windows, the
// folder its own programs are in.
#include "hostaddr/StaticAddressCommand.h"

#include <algorithm>

#ifndef _WIN32
#include "hostaddr/LinuxAddressPlan.h"
#endif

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

} // namespace

TAddressChangePlan BenchAddressChangePlan(const TBenchSnapshot& bench, void* ownerWindow)
{
#ifdef _WIN32
    // A firewall still being read is not offered for mending: the button says nothing of it.
    // cmd.exe and netsh.exe by their full paths in the system's folder.
    TAddressChangePlan plan = WindowsSetUpPlan(ownerWindow, bench.Choice, bench.Firewall.value_or(UnreadFirewallVerdict(true)),
        bench.System.ProgramPath, bench.System.Elevated, WindowsSystemFolder());
#else
    (void)ownerWindow;
    TAddressChangePlan plan = LinuxAddressChangePlan(bench.LinuxFacts);
    plan.InUse = bench.Choice.InUse;
    plan.AddressInPlace = bench.Choice.AddressInPlace;
    if (bench.Choice.AddressInPlace) {
        plan.ChangeAddress.clear();
        plan.Connection.clear();
    }
#endif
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

} // namespace quarnel
