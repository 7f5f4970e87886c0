// What the Linux address plan needs to know about this computer, as the probe of
// NetworkManager and the kernel finds it: a record that includes nothing of the plan's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The programs the ip way runs with raised rights, by their full paths, each found in the
// system's own folders only (never through PATH, which the user sets); empty for one
// that is missing.
struct TRootTools {
    std::string Pkexec{};
    std::string Shell{};
    std::string Ip{};

    bool operator==(const TRootTools&) const = default;
};

// NetworkManager's autoconnect priorities: the players' profile gets at least the first,
// and never more than the second, the most nmcli accepts.
constexpr int PlayersProfileLeastPriority = 100;
constexpr int MostAutoconnectPriority = 999;

// NetworkManager's word on one physical wired port.
struct TLinuxPortFacts {
    // NetworkManager runs and manages the port: a port it leaves alone ("unmanaged")
    // would never apply a profile.
    bool NetworkManagerManages = false;
    // The players' profile's autoconnect priority there, above every other profile that
    // may come up on the port when the player powers on.
    int PlayersProfilePriority = PlayersProfileLeastPriority;

    bool operator==(const TLinuxPortFacts&) const = default;
};

// What the Linux plan needs to know about this computer. Every member has its default,
// so that a description names only what matters to it.
struct TLinuxNetworkFacts {
    // NetworkManager's wired connection to change (its UUID), when NetworkManager runs
    // and the chosen port has one.
    std::optional<std::string> EthernetConnection{};
    // The chosen wired network interface: for a new profile, or for the ip tool.
    std::optional<std::string> WiredInterface{};
    bool ConnectionEditorInstalled = false;
    // Whether NetworkManager runs and manages the chosen port: a port without a profile
    // then gets a new one. A port it leaves alone ("unmanaged") would never apply a
    // profile, so it goes the ip way.
    bool NetworkManagerManagesPort = false;
    // The connection named in the log, and the ports the operator chooses among when
    // nothing was chosen.
    std::string ConnectionName{};
    std::vector<std::string> Candidates{};
    // pkexec, which asks for the administrator's consent for the ip way, and what it runs.
    TRootTools RootTools{};
    // The players' profile's autoconnect priority, so that it, and not an older DHCP
    // profile of the port, comes up when the player powers on.
    int PlayersProfilePriority = PlayersProfileLeastPriority;
    // Other wired ports without link that keep the players' address in the kernel, out of
    // NetworkManager's hands: their route to the players' network comes first, and the
    // player's answers would leave through a port with no cable. The address moves.
    std::vector<std::string> MoveAddressFrom{};

    bool operator==(const TLinuxNetworkFacts&) const = default;
};

} // namespace quarnel
