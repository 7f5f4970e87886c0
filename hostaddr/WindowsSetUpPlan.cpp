// The elevated step is one cmd.exe chain, so that the operator answers one prompt for
// both the address and the firewall. Every value that goes into it is checked to be
// quotable (no quote, no '%', no control bytes), and sits between double quotes, where
// cmd takes '&', '|', '<', '>' and '^' as plain letters.
#include "hostaddr/FirewallRule.h"
#include "hostaddr/NetshConnection.h"
#include "hostaddr/StaticAddressCommand.h"

namespace quarnel {

namespace {

std::string SetUpChain(const std::string& connection, const std::string& programPath)
{
    std::string chain = "netsh" + NetshParametersFor(connection);
    for (const auto& command : FirewallOpeningCommands(programPath))
        chain += " & netsh " + command;
    // /d: no AutoRun commands of the registry; /v:off: '!' is a plain letter; /s /c: the
    // outer quotes go, everything between them stays as written.
    return "/d /v:off /s /c \"" + chain + "\"";
}

} // namespace

TAddressChangePlan WindowsSetUpPlan(void* ownerWindow, const TAdapterChoice& choice, const std::string& programPath, bool elevated)
{
    TAddressChangePlan plan = NetshAddressChangePlan(ownerWindow);
    plan.ChangeAddress.clear();
    plan.Connection.clear();
    plan.Candidates = choice.Candidates;
    // A name that cannot be quoted safely is never put on the command line: the operator
    // changes that connection by hand.
    if (!choice.Chosen || !CanBeQuoted(choice.Chosen->Name))
        return plan;

    TProgramLaunch setUp;
    setUp.Program = "cmd.exe";
    setUp.Verb = elevated ? "open" : "runas";
    setUp.Parameters = SetUpChain(choice.Chosen->Name, programPath);
    setUp.Show = TShowCommand::Hide;
    setUp.Owner = ownerWindow;
    plan.ChangeAddress = {setUp};
    plan.Connection = choice.Chosen->Name;
    return plan;
}

} // namespace quarnel
