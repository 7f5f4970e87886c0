// This computer's own IPv4 address, as the operator and the players' network see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// This computer's first IPv4 address as dotted text, or the empty text on any failure.
// Windows: the first address of the host entry, whatever adapter it belongs to.
// Linux: the first host-entry address that is not loopback, else the first such
// interface address (many Linux systems list 127.0.1.1 first for their own name).
// Keeps no state; may be called on any thread.
std::string LookUpLocalIP();

// The four octets of a dotted-decimal IPv4 text ("a.b.c.d", each 0..255, no blanks).
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);

// 127.0.0.0/8. Texts that are not dotted IPv4 addresses are not loopback.
bool IsLoopbackIPv4(const std::string& text);

// The choice behind the Linux lookup: the host entry's first address that is not
// loopback; when there is none, the interfaces' first; else the empty text.
std::string ChooseLocalIP(const std::vector<std::string>& hostEntryAddresses, const std::vector<std::string>& interfaceAddresses);

} // namespace quarnel
