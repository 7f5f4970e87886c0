// Looking at this Linux computer's network set-up, read-only, for the address command.
#pragma once

#include "hostaddr/LinuxNetworkFacts.h"
#include "hostaddr/Nmcli.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The questions put to nmcli, in terse form: every connection profile with its name,
// type and active device; every device with its state ("unavailable" is a wired port
// without carrier); one profile's IPv4 settings, the interface name and the hardware
// (MAC) address it is bound to, and its autoconnect priority.
TProgramLaunch NmcliConnectionsQuestion();
TProgramLaunch NmcliDevicesQuestion();
TProgramLaunch NmcliProfileQuestion(const std::string& uuid);

// Asks NetworkManager (nmcli through launcher, untranslated: no answer counts as no
// NetworkManager), the kernel's interface list and PATH, and chooses the wired port by
// the shared rule.
// Blocks for as long as nmcli takes, 5 s a question at most.
TLinuxNetworkFacts ProbeLinuxNetwork(TProgramLauncher& launcher);

// pkexec, sh and ip from /usr/bin, /bin, /usr/sbin and /sbin.
TRootTools SystemRootTools();

// The fields of one line of nmcli's terse output, with its escapes ("\:" and "\\")
// undone.
std::vector<std::string> SplitTerseLine(const std::string& line);

struct TNetworkInterface {
    std::string Name{};
    int Index = 0;
    int HardwareType = 0; // ARPHRD_*: 1 is Ethernet
    bool Physical = false; // backed by a device, not a bridge, tunnel or veth
    bool Wireless = false;
    bool Carrier = false;
    // The IPv4 addresses it has now.
    std::vector<std::string> Addresses{};
    // Its hardware address as the kernel writes it ("00:e0:4c:68:00:01").
    std::string MacAddress{};
};

// What NetworkManager answered; nullopt where it did not. Profiles: UUID to the answer
// of NmcliProfileQuestion.
struct TNmcliAnswers {
    std::optional<std::string> Connections;
    std::optional<std::string> Devices;
    std::map<std::string, std::string> Profiles;
};

// One record per physical wired interface, by index: its profile (the one active on it,
// else the first bound to it by interface name, MAC address or both) gives the name,
// UUID and configured address; NetworkManager's device state, else the kernel's carrier,
// gives the link. A DHCP profile active on a port with link makes it a network in use
// only once it holds a lease. A port NetworkManager does not manage is the kernel's
// alone: no profile counts.
std::vector<TAdapterRecord> LinuxAdapterRecords(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers);

// Asks nmcli the questions above through launcher, each profile of wired type once.
TNmcliAnswers AskNetworkManager(TProgramLauncher& launcher);

// This computer's wired ports as records, through launcher for NetworkManager.
std::vector<TAdapterRecord> ListLinuxAdapters(TProgramLauncher& launcher);

// The kernel's interfaces, as /sys/class/net and getifaddrs show them.
std::vector<TNetworkInterface> ListNetworkInterfaces();

// The choice of port and way behind ProbeLinuxNetwork, from what it has read, with the
// players' profile's priority above every other profile that may come up on that port;
// the installed programs are left unset.
TLinuxNetworkFacts LinuxNetworkFactsFrom(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers);

} // namespace quarnel
