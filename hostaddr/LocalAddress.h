// This computer's own IPv4 address, as the operator and the players' network see it.
#pragma once

#include "hostaddr/WiredAdapterChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// This computer's IPv4 address as dotted text, or the empty text on any failure: the
// players' address when any of its addresses is that one, else its first address.
// Windows: the addresses of the host entry, whatever adapters they belong to.
// Linux: the host entry's addresses that are not loopback, then the interfaces' ones
// (many Linux systems list 127.0.1.1 first for their own name).
// Both: then the addresses configured on physical wired ports without link, which the
// system does not list while the cable leads to a player that is still off.
// Keeps no state; may be called on any thread.
std::string LookUpLocalIP();

// The choice behind the lookup: "192.168.1.16" when the list holds it (exact text),
// else the list's first address, else the empty text. A laptop with Wi-Fi and a cable
// to the player lists the cable's address anywhere, often second.
std::string ChooseLocalIP(const std::vector<std::string>& addresses);

// The four octets of a dotted-decimal IPv4 text ("a.b.c.d", each 0..255, no blanks).
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);

// 127.0.0.0/8. Texts that are not dotted IPv4 addresses are not loopback.
bool IsLoopbackIPv4(const std::string& text);

// The addresses that the Linux lookup chooses from, in order: the host entry's dotted
// addresses that are not loopback, then the interfaces' ones.
std::vector<std::string> PosixCandidateAddresses(
    const std::vector<std::string>& hostEntryAddresses, const std::vector<std::string>& interfaceAddresses);

// The addresses configured on physical wired ports that have no link.
std::vector<std::string> AddressesWaitingForLink(const std::vector<TAdapterRecord>& adapters);

// The name of the physical wired connection that holds the players' address while it
// has no link, if one does.
std::optional<std::string> PortWaitingForLink(const std::vector<TAdapterRecord>& adapters);

// The same, for this computer's connections, looked at now.
std::optional<std::string> LookUpPortWaitingForLink();

// Where the players' address stands, as the start-up tells it: whether it sits on the
// player's wired port (unset where the adapters are not looked at, and the computer's
// address alone decides), and the lines on where else it or its network sits.
struct TAddressStanding {
    std::optional<bool> InPlace;
    std::vector<std::string> Notes;
};

// This computer's standing, looked at now: Windows lists its adapters; elsewhere
// nothing is claimed.
TAddressStanding LookUpAddressStanding();

} // namespace quarnel
