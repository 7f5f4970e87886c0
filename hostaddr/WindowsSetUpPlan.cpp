// The elevated step is one cmd.exe chain, so that the operator answers one prompt for
// both the address and the firewall. Every value that goes into it is checked to be
// quotable (no quote, no '%', no control bytes), and sits between double quotes, where
// cmd takes '&', '|', '<', '>' and '^' as plain letters.
#include "hostaddr/FirewallRule.h"
#include "hostaddr/NetshConnection.h"
#include "hostaddr/StaticAddressCommand.h"

namespace quarnel {

namespace {

std::string ChainOf(const std::vector<std::string>& netshCommands)
{
    std::string chain;
    for (const auto& command : netshCommands)
        chain += (chain.empty() ? "netsh " : " & netsh ") + command;
    // /d: no AutoRun commands of the registry; /v:off: '!' is a plain letter; /s /c: the
    // outer quotes go, everything between them stays as written.
    return "/d /v:off /s /c \"" + chain + "\"";
}

} // namespace

TAddressChangePlan WindowsSetUpPlan(void* ownerWindow, const TAdapterChoice& choice, const TFirewallVerdict& firewall,
    const std::string& programPath, bool elevated)
{
    TAddressChangePlan plan = NetshAddressChangePlan(ownerWindow);
    plan.ChangeAddress.clear();
    plan.Connection.clear();
    plan.Candidates = choice.Candidates;
    plan.InUse = choice.InUse;
    plan.AddressInPlace = choice.AddressInPlace;
    plan.FirewallLetsPlayersIn = firewall.Known && !firewall.KeepsPlayersOut;

    std::vector<std::string> commands;
    // A name that cannot be quoted safely is never put on the command line: the operator
    // changes that connection by hand.
    if (choice.Chosen && !CanBeQuoted(choice.Chosen->Name) && !choice.AddressInPlace)
        plan.UnusableName = choice.Chosen->Name;
    if (choice.Chosen && CanBeQuoted(choice.Chosen->Name)) {
        const std::string& name = choice.Chosen->Name;
        if (!choice.AddressInPlace) {
            plan.Connection = name;
            commands.push_back(NetshParametersFor(name).substr(1));
        } else if (choice.Chosen->LoadersOldGateway) {
            plan.RemovesOldGatewayFrom = name;
            commands.push_back(NetshParametersFor(name).substr(1));
        }
    }
    if (firewall.KeepsPlayersOut && firewall.ButtonMends) {
        const auto opening = FirewallOpeningCommands(programPath);
        plan.MendsFirewall = !opening.empty();
        commands.insert(commands.end(), opening.begin(), opening.end());
    }
    if (commands.empty())
        return plan;

    TProgramLaunch setUp;
    setUp.Program = "cmd.exe";
    setUp.Verb = elevated ? "open" : "runas";
    setUp.Parameters = ChainOf(commands);
    setUp.Show = TShowCommand::Hide;
    setUp.Owner = ownerWindow;
    plan.ChangeAddress = {setUp};
    return plan;
}

} // namespace quarnel
