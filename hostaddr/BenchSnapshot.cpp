/*
 * Turns raw readings of adapters, host addresses, firewall and system facts into one picture of
 * the bench. DrawBench chooses the player's port first, then works out the address line, the
 * strays and the Linux facts from that same choice. SamePort decides when records from two
 * pictures mean one port.
 */
#include "hostaddr/BenchSnapshot.h"

#include "hostaddr/LocalAddress.h"

#include <algorithm>

namespace quarnel {

const TAdapterRecord* TBenchSnapshot::AdapterNamed(const std::string& name) const
{
    for (const auto& adapter : Adapters) {
        if (adapter.Name == name)
            return &adapter;
    }
    return nullptr;
}

namespace {

bool NetworkManagerManages(const TBenchSystem& system, const std::string& device)
{
    const auto word = system.LinuxPorts.find(device);
    return word != system.LinuxPorts.end() && word->second.NetworkManagerManages;
}

// With no port chosen, just the candidates and the tools are filled in. A chosen port absent from
// LinuxPorts leaves both NetworkManager facts at their defaults.
TLinuxNetworkFacts LinuxFactsOf(const TAdapterChoice& choice, const TBenchSystem& system, const std::vector<TAdapterRecord>& adapters)
{
    TLinuxNetworkFacts facts;
    facts.Candidates = choice.Candidates;
    if (choice.Chosen) {
        const TAdapterRecord& port = *choice.Chosen;
        if (!port.Id.empty())
            facts.EthernetConnection = port.Id;
        facts.WiredInterface = port.Device;
        facts.ConnectionName = port.Name;
        const auto word = system.LinuxPorts.find(port.Device);
        if (word != system.LinuxPorts.end()) {
            facts.NetworkManagerManagesPort = word->second.NetworkManagerManages;
            facts.PlayersProfilePriority = word->second.PlayersProfilePriority;
        }
        // A device that LinuxPorts does not know counts as unmanaged, so it is listed too.
        for (const auto& other : PortsLeftWithThePlayersAddress(adapters, choice)) {
            if (!other.Device.empty() && other.Device != port.Device && !NetworkManagerManages(system, other.Device))
                facts.MoveAddressFrom.push_back(other.Device);
        }
    }
    facts.ConnectionEditorInstalled = system.ConnectionEditorInstalled;
    facts.RootTools = system.RootTools;
    return facts;
}

} // namespace

TBenchSnapshot DrawBench(std::vector<TAdapterRecord> adapters, const std::vector<std::string>& hostAddresses,
    std::optional<TFirewallVerdict> firewall, bool adaptersWhole, TBenchSystem system)
{
    TBenchSnapshot picture;
    picture.Adapters = std::move(adapters);
    picture.Choice = ChooseWiredAdapter(picture.Adapters);
    // The players' address counts on the player's port alone: a port without link that
    // keeps it (Linux lists such an address among the host's) reaches no player.
    std::vector<std::string> addresses = hostAddresses;
    const auto held = [&](bool withLink) {
        return std::any_of(picture.Adapters.begin(), picture.Adapters.end(), [withLink](const TAdapterRecord& adapter) {
            return adapter.LinkUp == withLink && HasPlayersAddress(adapter) && (withLink || adapter.PhysicalWired);
        });
    };
    // The address goes only if a wired port without link holds it and no adapter with link does.
    // When no adapter record shows it at all, the host's own list is believed and it stays.
    if (!picture.Choice.AddressInPlace && !held(true) && held(false))
        std::erase(addresses, std::string(RequiredLocalIP));
    if (picture.Choice.Chosen) {
        // Appended after the erase, so an address waiting on the chosen port is not struck out
        // with the others.
        for (const auto& configured : AddressesWaitingForLink({*picture.Choice.Chosen}))
            addresses.push_back(configured);
    }
    picture.LocalIP = ChooseLocalIP(addresses);
    picture.Strays = StrayPlayersNetworkAddresses(picture.Adapters, picture.Choice.Chosen);
    picture.Firewall = std::move(firewall);
    picture.AdaptersWhole = adaptersWhole;
    // Must come before the next line, which moves system away.
    picture.LinuxFacts = LinuxFactsOf(picture.Choice, system, picture.Adapters);
    picture.System = std::move(system);
    return picture;
}

bool SamePort(const TAdapterRecord& left, const TAdapterRecord& right)
{
    // One device name is enough to decide by device: "eth0" against an empty device is a different
    // port, even if both have the same Name.
    if (!left.Device.empty() || !right.Device.empty())
        return left.Device == right.Device;
    return left.Name == right.Name;
}

} // namespace quarnel
