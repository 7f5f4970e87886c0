// The address command on Linux: the system's own tools in the network shell's place.
// NetworkManager's nmcli changes the wired connection where NetworkManager runs; the
// ip tool, through pkexec for the administrator's consent, does it where it does not.
// Either gives the connection the players' address and network only, never a gateway
// or the default route, so that the rest of the PC's network is left alone.
#pragma once

#include "hostaddr/StaticAddressCommand.h"

#include <optional>
#include <string>

namespace quarnel {

// What the Linux plan needs to know about this computer.
struct TLinuxNetworkFacts {
    // NetworkManager's wired connection to change (its UUID), when NetworkManager runs
    // and has one.
    std::optional<std::string> EthernetConnection;
    // The first wired network interface, for the ip tool.
    std::optional<std::string> WiredInterface;
    bool ConnectionEditorInstalled = false;
};

TAddressChangePlan LinuxAddressChangePlan(const TLinuxNetworkFacts& facts);

// "192.168.1.16/24": the players' address with the length of its network mask.
std::string RequiredAddressWithPrefix();

} // namespace quarnel
