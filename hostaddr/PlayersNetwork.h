// The players' network as the loader knows it: the address a player asks for, its mask,
// the gateway earlier versions set, and the dotted texts they are written in. The ground
// every other piece of the host address stands on; it includes nothing of theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

// The address that the players expect of this computer, compared as exact text.
extern const char* const RequiredLocalIP;
extern const char* const SubnetMask;
// The players' network's gateway, which the loader no longer gives the PC: a gateway on
// the player's cable would pull the PC's internet down it. Earlier versions set it.
extern const char* const DefaultGateway;

// The four octets of a dotted-decimal IPv4 text ("a.b.c.d", each 0..255, no blanks).
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);

// 127.0.0.0/8. Texts that are not dotted IPv4 addresses are not loopback.
bool IsLoopbackIPv4(const std::string& text);

// 192.168.1.0/24, the players' network.
bool InPlayersNetwork(const std::string& address);

// 169.254.0.0/16: what a port gives itself when no DHCP server answers, a player's
// cable among them. It marks no network of anyone's.
bool IsSelfAssignedIPv4(const std::string& address);

} // namespace quarnel
