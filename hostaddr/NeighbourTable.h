// Who a player is, beyond its address: the hardware (MAC) address that the system's
// neighbour table (ARP cache) holds for it. Every player of a bench carries the same IPv4
// address; the hardware address tells the units apart. A player asks for 192.168.1.16
// before its request, so the table has learnt it by the time the request arrives.
//
// It asks the system (rtnetlink, or /proc/net/arp, on Linux; the IP Helper on Windows):
// call it on a worker or the server's listener, never on the window's thread.
#pragma once

#include <optional>
#include <string>

namespace quarnel {

struct TNeighbour {
    // Lower-case hexadecimal pairs joined by colons: "02:00:00:00:00:02".
    std::string HardwareAddress;
    // The connection the neighbour is reached on, as the system names it: the kernel's
    // interface on Linux ("enp3s0"), the connection's name on Windows ("Ethernet").
    // Empty when the system does not say.
    std::string Connection;
};

// Empty when the table holds no entry for the address that it vouches for: a loopback
// client, an address being resolved, one that failed to resolve. Nothing false is said
// in place of nothing.
std::optional<TNeighbour> NeighbourOf(const std::string& ipv4);

// The hardware address alone; the empty text when there is none.
std::string HardwareAddressOf(const std::string& ipv4);

} // namespace quarnel
