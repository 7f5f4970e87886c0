#include "hostaddr/LinuxAddressPlan.h"

#include "hostaddr/LocalAddress.h"

#include <bit>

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
std::vector<TProgramLaunch> NmcliChange(const std::string& connection)
{
    return {Tool("nmcli",
                {"connection", "modify", "uuid", connection, "ipv4.method", "manual", "ipv4.addresses",
                    RequiredAddressWithPrefix(), "ipv4.gateway", "", "ipv4.never-default", "yes"}),
        Tool("nmcli", {"connection", "up", "uuid", connection})};
}

// A port that NetworkManager has no profile for (one that never had link gets none) gets
// its own, bound to that interface alone, so that no other port's profile is touched.
std::vector<TProgramLaunch> NmcliNewProfile(const std::string& device)
{
    return {Tool("nmcli",
        {"connection", "add", "type", "ethernet", "ifname", device, "con-name", NewPlayerConnectionName, "ipv4.method", "manual",
            "ipv4.addresses", RequiredAddressWithPrefix(), "ipv4.never-default", "yes"})};
}

// The address alone: the routes, the default one among them, stay as they are.
std::vector<TProgramLaunch> IpChange(const std::string& device)
{
    return {Tool("pkexec", {"ip", "addr", "add", RequiredAddressWithPrefix(), "dev", device})};
}

} // namespace

std::string RequiredAddressWithPrefix()
{
    auto mask = ParseDottedIPv4(SubnetMask).value_or(0);
    return std::string(RequiredLocalIP) + "/" + std::to_string(std::popcount(mask));
}

TAddressChangePlan LinuxAddressChangePlan(const TLinuxNetworkFacts& facts)
{
    TAddressChangePlan plan;
    if (facts.EthernetConnection)
        plan.ChangeAddress = NmcliChange(*facts.EthernetConnection);
    else if (facts.WiredInterface && facts.NetworkManagerRuns)
        plan.ChangeAddress = NmcliNewProfile(*facts.WiredInterface);
    else if (facts.WiredInterface)
        plan.ChangeAddress = IpChange(*facts.WiredInterface);
    if (!plan.ChangeAddress.empty())
        plan.Connection = !facts.ConnectionName.empty() ? facts.ConnectionName : facts.WiredInterface.value_or(std::string());
    plan.Candidates = facts.Candidates;
    if (facts.ConnectionEditorInstalled) {
        TProgramLaunch editor;
        editor.Program = "nm-connection-editor";
        plan.ShowConnections = editor;
    }
    return plan;
}

} // namespace quarnel
