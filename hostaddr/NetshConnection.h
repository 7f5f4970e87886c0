// Which connection the network shell is told to change. Windows XP and 7 call the wired
// connection "Подключение по локальной сети"; Windows 10 and 11 call it "Ethernet" (or
// "Ethernet 2", or whatever the owner renamed it to), and netsh fails on a name that does
// not exist, even for an administrator.
#pragma once

#include "hostaddr/CommandLineQuoting.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The connection name that the network shell's command has always carried.
extern const char* const LocalAreaConnectionName;

// IANA's interface type of wired Ethernet (IF_TYPE_ETHERNET_CSMACD).
constexpr int EthernetInterfaceType = 6;

// The physical medium NDIS reports for an interface (NDIS_PHYSICAL_MEDIUM), with Windows'
// own values. Many adapters that are not a cable speak Ethernet to Windows: a Bluetooth
// PAN, a TAP or VPN adapter, a virtual switch. 802.3 is documented as a wired LAN only,
// never a device that emulates one; older and simpler drivers leave it unspecified.
enum class TPhysicalMedium : int {
    Unspecified = 0, // NdisPhysicalMediumUnspecified
    WirelessLan = 1, // NdisPhysicalMediumWirelessLan
    WirelessWan = 8, // NdisPhysicalMediumWirelessWan
    Native802_11 = 9, // NdisPhysicalMediumNative802_11
    Bluetooth = 10, // NdisPhysicalMediumBluetooth
    Ethernet802_3 = 14, // NdisPhysicalMedium802_3
};

// One network adapter as Windows lists it: the connection's name (FriendlyName, UTF-8),
// its interface type, whether it is up, the hardware flags and the physical medium
// Windows keeps per interface,
// its IPv4 addresses in use and those its stored TCP/IP settings hold (Windows keeps a
// static address there while the cable has no link), whether its address comes from
// DHCP and a real lease is held, and its gateways, in use or stored.
struct TNetworkAdapter {
    std::string Name;
    int InterfaceType = 0;
    bool Up = false;
    bool HardwareInterface = false;
    bool ConnectorPresent = false;
    TPhysicalMedium PhysicalMedium = TPhysicalMedium::Unspecified;
    std::vector<std::string> Addresses;
    bool Dhcp = false;
    bool Leased = false;
    std::vector<std::string> Gateways;
};

// The shared record: only Ethernet with a hardware connector, on an 802.3 medium or one
// its driver leaves unspecified, is a physical wired port;
// the gateway 192.168.1.1 beside a static players' address is the loader's own old one,
// not the mark of an office network.
TAdapterRecord ToAdapterRecord(const TNetworkAdapter& adapter);

// The network shell's parameters for the named connection: the players' address and
// mask, and no gateway ("gateway=none" also takes away the one earlier versions set):
// the player's cable leads nowhere beyond the player, and a gateway there would pull
// the PC's internet away from Wi-Fi or the office cable.
std::string NetshParametersFor(const std::string& connection);

#ifdef _WIN32
// This computer's adapters, in the order GetAdaptersAddresses gives them, down ones
// included; nullopt when they cannot be listed, which says nothing of the adapters.
std::optional<std::vector<TNetworkAdapter>> ReadNetworkAdapters();
// The same, empty when they cannot be listed.
std::vector<TNetworkAdapter> ListNetworkAdapters();
#endif

} // namespace quarnel
