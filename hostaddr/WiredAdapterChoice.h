// Which wired connection gets the players' address. Windows and Linux each describe
// their adapters in this small record; the rule that picks one is the same on both.
// The usual bench is one cable from the PC straight to a player that is still off: the
// player's port has no link then, while the office network, a virtual switch or Wi-Fi
// are up, and none of those may ever be changed.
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
    // A DHCP lease or a gateway: the mark of a network that leads somewhere, the office's.
    bool LeaseOrGateway = false;
};

bool HasPlayersAddress(const TAdapterRecord& adapter);

// The outcome: the connection to change, or none, with the physical wired connections
// that were considered (the operator's list when the choice is left to them).
struct TAdapterChoice {
    std::optional<TAdapterRecord> Chosen;
    std::vector<std::string> Candidates;
};

// Among the physical wired connections: the one that already has the players' address;
// else the one named traditionalName (Windows XP and 7 call their wired connection so);
// else the only one; else the only one without link; else, among those without link (or
// all of them, when every one has link), the only one without a lease or gateway.
// Anything else is ambiguous: nothing is chosen.
TAdapterChoice ChooseWiredAdapter(const std::vector<TAdapterRecord>& adapters, const std::string& traditionalName);

} // namespace quarnel
