// Looking at this Linux computer's network set-up, read-only, for the address command.
#pragma once

#include "hostaddr/LinuxAddressPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The question put to nmcli: every connection profile with its type and active device.
TProgramLaunch NmcliConnectionsQuestion();

// Asks NetworkManager (nmcli through launcher: no answer counts as no NetworkManager),
// the kernel's interface list and PATH. Blocks for as long as nmcli takes, 5 s at most.
TLinuxNetworkFacts ProbeLinuxNetwork(TProgramLauncher& launcher);

// The fields of one line of nmcli's terse output, with its escapes ("\:" and "\\")
// undone.
std::vector<std::string> SplitTerseLine(const std::string& line);

// From `nmcli -t -f UUID,TYPE,DEVICE connection show`: the first wired connection that
// is active on a device, else the first wired connection at all.
std::optional<std::string> ChooseEthernetConnection(const std::string& nmcliOutput);

struct TNetworkInterface {
    std::string Name;
    int Index = 0;
    int HardwareType = 0; // ARPHRD_*: 1 is Ethernet
    bool Physical = false; // backed by a device, not a bridge, tunnel or veth
    bool Wireless = false;
};

// The wired interface with the lowest index: Ethernet, physical, not wireless.
std::optional<std::string> ChooseWiredInterface(const std::vector<TNetworkInterface>& interfaces);

// The kernel's interfaces, as /sys/class/net shows them.
std::vector<TNetworkInterface> ListNetworkInterfaces();

} // namespace quarnel
