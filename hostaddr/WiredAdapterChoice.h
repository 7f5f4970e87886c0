// Which wired connection gets the players' address. Windows and Linux each describe
// their adapters in this small record; the rule that picks one is the same on both.
// The usual bench is one cable from the PC straight to a player: the office network, a
// virtual switch or Wi-Fi may be there beside it, and none of those may ever be changed.
// A pure judgement on the ground floor: it asks the system nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

struct TAdapterRecord {
    // The connection's name as the operator sees it, and the name the tools are given.
    std::string Name;
    // The system's own handle of the connection (NetworkManager's UUID), when it has one.
    std::string Id;
    // The network interface behind it, where the system names one (Linux: "enp3s0").
    std::string Device;
    // A physical wired port: Ethernet with a hardware connector. Virtual switches,
    // host-only and VPN adapters, Bluetooth and Wi-Fi are not.
    bool PhysicalWired = false;
    bool LinkUp = false;
    // IPv4 addresses in use or configured (kept by the system while the link is down).
    std::vector<std::string> Addresses;
    // A DHCP lease (held now or remembered) or a gateway: the mark of a network that
    // leads somewhere, the office's. A player hands out neither.
    bool LeaseOrGateway = false;
    // The gateway 192.168.1.1 beside the players' address, as earlier versions of the
    // loader set it; not counted in LeaseOrGateway, and taken away with the next change.
    bool LoadersOldGateway = false;

    bool operator==(const TAdapterRecord&) const = default;
};

bool HasPlayersAddress(const TAdapterRecord& adapter);

// Stored settings that make a port someone else's network, with link or without: a
// lease, current or remembered, a gateway, or a static address outside 192.168.1.0/24.
// Never changed: an unplugged office port keeps them for when its cable is back.
bool IsSomeoneElsesNetwork(const TAdapterRecord& adapter);

// Why the choice came out as it did.
enum class TChoiceReason {
    // No physical wired port at all.
    NoWiredPort,
    // The players' address already sits on a wired port with link, or on one that waits
    // for it while no free port has link: that one.
    AddressInPlace,
    // Only one wired port is free of someone else's settings.
    OnlyFreePort,
    // Among the free ports, only one has link: the player is on and its cable is in.
    OnlyFreePortWithLink,
    // Two or more free ports that nothing tells apart: the operator chooses.
    EqualCandidates,
    // Every wired port is someone else's network.
    AllSomeoneElses,
};

// The outcome: the connection to change, or none, with the physical wired connections
// that were considered (the operator's list when the choice is left to them).
struct TAdapterChoice {
    std::optional<TAdapterRecord> Chosen;
    std::vector<std::string> Candidates;
    // The players' address already sits on a physical wired port: the chosen one.
    bool AddressInPlace = false;
    // The wired ports left alone as someone else's networks; when nothing was chosen and
    // these are all there is, the operator is told why.
    std::vector<std::string> InUse;
    TChoiceReason Why = TChoiceReason::NoWiredPort;

    bool operator==(const TAdapterChoice&) const = default;
};

// Among the physical wired connections: the one that already has the players' address,
// when it has link or no free port has (the player is off); else, leaving out someone
// else's networks, the only one left; else the only one of those with link, wherever the
// address sits meanwhile. Two or more left alike are equal candidates: nothing is chosen.
TAdapterChoice ChooseWiredAdapter(const std::vector<TAdapterRecord>& adapters);

// An address in the players' network 192.168.1.0/24 on an adapter other than the
// player's port: the players' answers may leave through it, or, when it is the players'
// address itself, the player's cable does not reach it.
struct TStrayAddress {
    std::string Adapter;
    std::string Address;

    bool operator==(const TStrayAddress&) const = default;
};

// The wired ports without link, other than the chosen one, that keep the players' address
// and nothing of anyone else's, while the choice sets it on the chosen port: where the
// address moves from.
std::vector<TAdapterRecord> PortsLeftWithThePlayersAddress(
    const std::vector<TAdapterRecord>& adapters, const TAdapterChoice& choice);

// The stray addresses among adapters, the player's port (when one is known) left out.
std::vector<TStrayAddress> StrayPlayersNetworkAddresses(
    const std::vector<TAdapterRecord>& adapters, const std::optional<TAdapterRecord>& playersPort);

} // namespace quarnel
