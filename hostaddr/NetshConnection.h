// Which connection the network shell is told to change. Windows XP and 7 call the wired
// connection "Подключение по локальной сети"; Windows 10 and 11 call it "Ethernet" (or
// "Ethernet 2", or whatever the owner renamed it to), and netsh fails on a name that does
// not exist, even for an administrator.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

// The connection name that the network shell's command has always carried.
extern const char* const LocalAreaConnectionName;

// IANA's interface type of wired Ethernet (IF_TYPE_ETHERNET_CSMACD).
constexpr int EthernetInterfaceType = 6;

// One network adapter as Windows lists it: the connection's name (FriendlyName, UTF-8),
// its interface type and whether it is up.
struct TNetworkAdapter {
    std::string Name;
    int InterfaceType = 0;
    bool Up = false;
};

// "Подключение по локальной сети" when an adapter of that name exists, whatever its
// state; else the first wired Ethernet adapter that is up; else, with nothing that fits,
// the old name, so that the command fails as it always has and the operator is sent to
// the network-connections window. A name with a double quote could not be passed inside
// the command's quotes and is never chosen.
std::string ChooseNetshConnection(const std::vector<TNetworkAdapter>& adapters);

// The network shell's parameters for the named connection: NetshParameters with the
// name in the old one's place, every other byte the same.
std::string NetshParametersFor(const std::string& connection);

#ifdef _WIN32
// This computer's adapters, in the order GetAdaptersAddresses gives them; empty when
// they cannot be listed.
std::vector<TNetworkAdapter> ListNetworkAdapters();
#endif

} // namespace quarnel
