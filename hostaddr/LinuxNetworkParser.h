// What this Linux computer's network set-up is, judged from what was read of it: nmcli's
// terse answers and the kernel's interfaces, as captured text and records. Pure: the
// reading is LinuxNetworkReader.h's.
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

// The fields of one line of nmcli's terse output, with its escapes ("\:" and "\\")
// undone.
std::vector<std::string> SplitTerseLine(const std::string& line);

// The UUIDs of the wired profiles that the answer to NmcliConnectionsQuestion lists, in
// its order.
std::vector<std::string> WiredProfileIds(const std::string& connections);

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

// Every other interface with an IPv4 address, loopback left out (Wi-Fi, a bridge, a
// virtual machine's or a container's network), by its own name: never a candidate for the
// player's port, but where else the players' address or network may sit.
std::vector<TAdapterRecord> LinuxOtherAdapterRecords(const std::vector<TNetworkInterface>& interfaces);

// The whole picture's adapters: the wired ports' records, then the others'.
std::vector<TAdapterRecord> LinuxBenchAdapters(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers);

// NetworkManager's word on each of the records' ports, by device, from what a look at
// the bench has read: whether it manages the port, and the players' profile's priority
// above every other profile that may come up there.
std::map<std::string, TLinuxPortFacts> LinuxPortFacts(
    const std::vector<TAdapterRecord>& records, const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers);

} // namespace quarnel
