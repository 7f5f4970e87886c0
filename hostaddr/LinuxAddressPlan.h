// The address command on Linux: the system's own tools in the network shell's place.
// NetworkManager's nmcli changes the wired connection where NetworkManager runs and
// manages the port; the ip tool, through pkexec for the administrator's consent, does it
// where it does not. Either gives the connection the players' address and network only,
// never a gateway or the default route, so that the rest of the PC's network is left
// alone.
#pragma once

#include "hostaddr/LinuxNetworkFacts.h"
#include "hostaddr/Nmcli.h"
#include "hostaddr/StaticAddressCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The name of the connection profile made for a player's port that has none yet.
extern const char* const NewPlayerConnectionName;

TAddressChangePlan LinuxAddressChangePlan(const TLinuxNetworkFacts& facts);

// "192.168.1.16/24": the players' address with the length of its network mask.
std::string RequiredAddressWithPrefix();

// What the ip way runs as root, the port's link brought up with the address, taken off
// the ports in moveFrom first: one command, so that pkexec asks once ("/bin/sh", "-c", "/usr/sbin/ip address replace …"),
// by the tools' full paths (their bare names where they are missing, for a person to
// read).
std::vector<std::string> IpRootCommand(
    const std::string& device, const TRootTools& tools, const std::vector<std::string>& moveFrom = {});

// An argument vector as a POSIX shell line that gives back the same vector.
std::string ShellCommandLine(const std::vector<std::string>& argv);

} // namespace quarnel
