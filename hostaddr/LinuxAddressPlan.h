// The address command on Linux: the system's own tools in the network shell's place.
// NetworkManager's nmcli changes the wired connection where NetworkManager runs; the
// ip tool, through pkexec for the administrator's consent, does it where it does not.
// Either gives the connection the players' address and network only, never a gateway
// or the default route, so that the rest of the PC's network is left alone.
#pragma once

#include "hostaddr/StaticAddressCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The name of the connection profile made for a player's port that has none yet.
extern const char* const NewPlayerConnectionName;

// What the Linux plan needs to know about this computer.
struct TLinuxNetworkFacts {
    // NetworkManager's wired connection to change (its UUID), when NetworkManager runs
    // and the chosen port has one.
    std::optional<std::string> EthernetConnection;
    // The chosen wired network interface: for a new profile, or for the ip tool.
    std::optional<std::string> WiredInterface;
    bool ConnectionEditorInstalled = false;
    // Whether NetworkManager answered; a port without a profile then gets a new one.
    bool NetworkManagerRuns = false;
    // The connection named in the log, and the ports the operator chooses among when
    // nothing was chosen.
    std::string ConnectionName;
    std::vector<std::string> Candidates;
};

TAddressChangePlan LinuxAddressChangePlan(const TLinuxNetworkFacts& facts);

// "192.168.1.16/24": the players' address with the length of its network mask.
std::string RequiredAddressWithPrefix();

} // namespace quarnel
