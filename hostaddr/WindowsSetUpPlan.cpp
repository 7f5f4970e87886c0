// The elevated step is one cmd.exe chain, so that the operator answers one prompt for
// both the address and the firewall. Every value that goes into it is checked to be
// quotable (no quote, no '%', no control bytes), and sits between double quotes, where
// cmd takes '&', '|', '<', '>' and '^' as plain letters. cmd.exe and netsh.exe are
// started from the system's folder by their full paths: the search order begins in the
// loader's own folder, often Downloads, where a planted cmd.exe would run as
// administrator; rundll32.exe, for the connections window, likewise.
#include "hostaddr/AddressTexts.h"
#include "hostaddr/FirewallRule.h"
#include "hostaddr/NetshConnection.h"
#include "hostaddr/StaticAddressCommand.h"

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#endif

namespace quarnel {

namespace {

std::string ChainOf(const std::string& netsh, const std::vector<std::string>& netshCommands)
{
    std::string chain;
    for (const auto& command : netshCommands)
        chain += (chain.empty() ? "\"" : " & \"") + netsh + "\" " + command;
    // /d: no AutoRun commands of the registry; /v:off: '!' is a plain letter; /s /c: the
    // outer quotes go, everything between them stays as written.
    return "/d /v:off /s /c \"" + chain + "\"";
}

} // namespace

std::string WindowsSystemFolder()
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    return WideToUtf8(std::wstring(folder, length));
#else
    return "C:\\Windows\\System32";
#endif
}

TAddressChangePlan WindowsSetUpPlan(void* ownerWindow, const TAdapterChoice& choice, const TFirewallVerdict& firewall,
    const std::string& programPath, bool elevated, const std::string& systemFolder,
    const std::vector<std::string>& moveAddressFrom)
{
    TAddressChangePlan plan = NetshAddressChangePlan(ownerWindow);
    plan.ChangeAddress.clear();
    plan.Connection.clear();
    // The connections window's program from the system's folder too, never through the
    // search order; with no folder to name, the technician opens it as the log says.
    if (!systemFolder.empty())
        plan.ShowConnections->Program = systemFolder + "\\rundll32.exe";
    else
        plan.ShowConnections.reset();
    plan.Candidates = choice.Candidates;
    plan.InUse = choice.InUse;
    plan.AddressInPlace = choice.AddressInPlace;
    plan.FirewallLetsPlayersIn = firewall.Known && !firewall.KeepsPlayersOut;

    // The address's command goes last, so that cmd.exe ends with what it returned.
    std::vector<std::string> commands;
    std::vector<std::string> addressCommands;
    // A name that cannot be quoted safely is never put on the command line: the operator
    // changes that connection by hand.
    if (choice.Chosen && !CanBeQuoted(choice.Chosen->Name) && !choice.AddressInPlace)
        plan.UnusableName = choice.Chosen->Name;
    if (choice.Chosen && CanBeQuoted(choice.Chosen->Name)) {
        const std::string& name = choice.Chosen->Name;
        if (!choice.AddressInPlace) {
            plan.Connection = name;
            // The address moves: the port it was left on, which the player's cable does not
            // reach, goes back to DHCP, as it would be for any other network.
            for (const auto& from : moveAddressFrom) {
                if (!CanBeQuoted(from) || from == name)
                    continue;
                addressCommands.push_back("interface ip set address name=\"" + from + "\" dhcp");
                plan.Notes.push_back(AddressTexts::AddressMovedFromHead + from + AddressTexts::QuoteClose + ".");
            }
            addressCommands.push_back(NetshParametersFor(name).substr(1));
        } else if (choice.Chosen->LoadersOldGateway) {
            plan.RemovesOldGatewayFrom = name;
            addressCommands.push_back(NetshParametersFor(name).substr(1));
        }
    }
    // A firewall that could not be read (or not yet) is let open all the same: the prompt
    // is asked once anyway, and a rule for this program alone changes nothing else.
    const bool keepsOut = firewall.KeepsPlayersOut && firewall.ButtonMends;
    if (keepsOut || firewall.Unread) {
        const auto opening = FirewallOpeningCommands(programPath);
        plan.MendsFirewall = !opening.empty();
        commands.insert(commands.end(), opening.begin(), opening.end());
        // A path that cannot go on a command line, or none at all: the rule is the
        // technician's to add, and the log says so rather than nothing.
        if (opening.empty())
            plan.Notes.push_back(programPath.empty() ? AddressTexts::FirewallRuleNoPath : AddressTexts::FirewallRuleNotPossible);
    }
    commands.insert(commands.end(), addressCommands.begin(), addressCommands.end());
    if (commands.empty())
        return plan;

    // A folder that cannot be quoted names no program: the launch fails, and says so.
    const bool folderUsable = CanBeQuoted(systemFolder);
    TProgramLaunch setUp;
    setUp.Program = folderUsable ? systemFolder + "\\cmd.exe" : std::string();
    setUp.Verb = elevated ? "open" : "runas";
    setUp.Parameters = ChainOf(systemFolder + "\\netsh.exe", commands);
    setUp.Show = TShowCommand::Hide;
    setUp.Owner = ownerWindow;
    plan.ChangeAddress = {setUp};
    return plan;
}

} // namespace quarnel
