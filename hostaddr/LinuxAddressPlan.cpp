#include "hostaddr/LinuxAddressPlan.h"

#include "hostaddr/AddressTexts.h"
#include "hostaddr/LocalAddress.h"

#include <bit>
#include <cctype>

namespace quarnel {

const char* const NewPlayerConnectionName = "Плееры Velmora";

namespace {

TProgramLaunch Tool(std::string program, std::vector<std::string> arguments)
{
    TProgramLaunch launch;
    launch.Program = std::move(program);
    launch.Arguments = std::move(arguments);
    launch.Show = TShowCommand::Hide;
    return launch;
}

// The profile keeps the address, as the network shell's change does, and bringing the
// connection up again applies it at once (or, with no link, when the player is switched
// on). The player's cable leads nowhere beyond the player: with no gateway and never the
// default route, the PC's internet stays where it was, on Wi-Fi or another cable.
// It comes up by itself, ahead of the port's other profiles, whenever the player powers on.
std::vector<TProgramLaunch> NmcliChange(const std::string& connection, int priority)
{
    return {NmcliCommand({"connection", "modify", "uuid", connection, "ipv4.method", "manual", "ipv4.addresses",
                RequiredAddressWithPrefix(), "ipv4.gateway", "", "ipv4.never-default", "yes", "connection.autoconnect", "yes",
                "connection.autoconnect-priority", std::to_string(priority)}),
        NmcliCommand({"connection", "up", "uuid", connection})};
}

// A port that NetworkManager has no profile for (one that never had link gets none) gets
// its own, bound to that interface alone, so that no other port's profile is touched.
std::vector<TProgramLaunch> NmcliNewProfile(const std::string& device, int priority)
{
    return {NmcliCommand({"connection", "add", "type", "ethernet", "ifname", device, "con-name", NewPlayerConnectionName,
        "ipv4.method", "manual", "ipv4.addresses", RequiredAddressWithPrefix(), "ipv4.never-default", "yes",
        "connection.autoconnect-priority", std::to_string(priority)})};
}

bool IsPlainShellWord(const std::string& word)
{
    if (word.empty())
        return false;
    for (unsigned char character : word) {
        if (!std::isalnum(character)
            && std::string_view("_@%+:,./-").find(static_cast<char>(character)) == std::string_view::npos)
            return false;
    }
    return true;
}

std::string ShellWord(const std::string& word)
{
    if (IsPlainShellWord(word))
        return word;
    std::string quoted = "'";
    for (char character : word)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

} // namespace

std::string RequiredAddressWithPrefix()
{
    auto mask = ParseDottedIPv4(SubnetMask).value_or(0);
    return std::string(RequiredLocalIP) + "/" + std::to_string(std::popcount(mask));
}

// "replace" rather than "add", so that an address already there does not stop the link
// from coming up. The routes, the default one among them, stay as they are.
// An address already gone from a port is no failure: each removal stands alone, and
// the command's outcome is the new port's.
std::vector<std::string> IpRootCommand(const std::string& device, const TRootTools& tools, const std::vector<std::string>& moveFrom)
{
    const std::string port = ShellWord(device);
    const std::string shell = tools.Shell.empty() ? "sh" : tools.Shell;
    const std::string ip = tools.Ip.empty() ? "ip" : ShellWord(tools.Ip);
    std::string script;
    for (const auto& from : moveFrom)
        script += ip + " address del " + RequiredAddressWithPrefix() + " dev " + ShellWord(from) + "; ";
    return {shell, "-c",
        script + ip + " address replace " + RequiredAddressWithPrefix() + " dev " + port + " && " + ip + " link set dev " + port
            + " up"};
}

namespace {

// The address left on ports the player's cable does not reach, when the change itself
// does not take it away: the one command that does.
void AddMoveByHand(const TLinuxNetworkFacts& facts, TAddressChangePlan& plan)
{
    for (const auto& from : facts.MoveAddressFrom) {
        const std::string ip = facts.RootTools.Ip.empty() ? "ip" : facts.RootTools.Ip;
        plan.Notes.push_back(AddressTexts::AddressStaysOnHead + from + AddressTexts::AddressStaysOnTail
            + ShellCommandLine({ip, "address", "del", RequiredAddressWithPrefix(), "dev", from}));
    }
}

} // namespace

std::string ShellCommandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const auto& word : argv)
        line += (line.empty() ? "" : " ") + ShellWord(word);
    return line;
}

TAddressChangePlan LinuxAddressChangePlan(const TLinuxNetworkFacts& facts)
{
    TAddressChangePlan plan;
    if (facts.WiredInterface && !facts.NetworkManagerManagesPort) {
        // A port administratively down (no NetworkManager to bring it up) would keep the
        // address unused, so the same consent brings its link up too.
        const TRootTools& tools = facts.RootTools;
        const std::vector<std::string> command = IpRootCommand(*facts.WiredInterface, tools, facts.MoveAddressFrom);
        if (!tools.Pkexec.empty() && !tools.Shell.empty() && !tools.Ip.empty()) {
            TProgramLaunch pkexec = Tool(tools.Pkexec, command);
            pkexec.Verb = "runas"; // its exits 126 and 127 tell a dismissed prompt and a refusal
            plan.ChangeAddress = {pkexec};
            for (const auto& from : facts.MoveAddressFrom)
                plan.Notes.push_back(AddressTexts::AddressMovedFromHead + from + AddressTexts::QuoteClose + ".");
        } else
            plan.Notes.push_back(AddressTexts::RunAsRootHead + ShellCommandLine(command));
    } else if (facts.EthernetConnection) {
        plan.ChangeAddress = NmcliChange(*facts.EthernetConnection, facts.PlayersProfilePriority);
        AddMoveByHand(facts, plan);
    } else if (facts.WiredInterface) {
        plan.ChangeAddress = NmcliNewProfile(*facts.WiredInterface, facts.PlayersProfilePriority);
        AddMoveByHand(facts, plan);
    }
    // A note in place of a change still names the port, so that the operator gets the
    // note rather than the list of candidates.
    if (!plan.ChangeAddress.empty() || !plan.Notes.empty())
        plan.Connection = !facts.ConnectionName.empty() ? facts.ConnectionName : facts.WiredInterface.value_or(std::string());
    plan.Candidates = facts.Candidates;
    // The connection editor sets the address only where NetworkManager manages the port.
    if (facts.ConnectionEditorInstalled && (facts.NetworkManagerManagesPort || !facts.WiredInterface)) {
        TProgramLaunch editor;
        editor.Program = "nm-connection-editor";
        plan.ShowConnections = editor;
    }
    return plan;
}

} // namespace quarnel
