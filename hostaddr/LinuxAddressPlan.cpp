#include "hostaddr/LinuxAddressPlan.h"

#include "hostaddr/LocalAddress.h"

#include <bit>

namespace quarnel {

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
// connection up again applies it at once.
std::vector<TProgramLaunch> NmcliChange(const std::string& connection)
{
    return {Tool("nmcli",
                {"connection", "modify", "uuid", connection, "ipv4.method", "manual", "ipv4.addresses",
                    RequiredAddressWithPrefix(), "ipv4.gateway", DefaultGateway}),
        Tool("nmcli", {"connection", "up", "uuid", connection})};
}

std::vector<TProgramLaunch> IpChange(const std::string& device)
{
    return {Tool("pkexec", {"ip", "addr", "add", RequiredAddressWithPrefix(), "dev", device}),
        Tool("pkexec", {"ip", "route", "replace", "default", "via", DefaultGateway, "dev", device})};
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
    else if (facts.WiredInterface)
        plan.ChangeAddress = IpChange(*facts.WiredInterface);
    if (facts.ConnectionEditorInstalled) {
        TProgramLaunch editor;
        editor.Program = "nm-connection-editor";
        plan.ShowConnections = editor;
    }
    return plan;
}

} // namespace quarnel
