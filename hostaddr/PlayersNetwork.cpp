/*
 * Turns dotted IPv4 texts into 32-bit numbers, so that the range tests here are shifts and masks.
 * A text that does not parse belongs to no range.
 */
#include "hostaddr/PlayersNetwork.h"

#include <algorithm>
#include <charconv>

namespace quarnel {

const char* const RequiredLocalIP = "192.168.1.16";
const char* const SubnetMask = "255.255.255.0";
const char* const DefaultGateway = "192.168.1.1";

namespace {

std::optional<std::uint32_t> ParseOctet(const char* first, const char* last)
{
    // At most three digits are taken, so "0001" fails although its value would fit, while "010" is
    // read as decimal 10.
    if (first == last || last - first > 3)
        return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text)
{
    std::uint32_t address = 0;
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int octet = 0; octet < 4; ++octet) {
        const char* dot = std::find(cursor, end, '.');
        // The first three octets must end at a dot and the fourth at the end of the text: "1.2.3"
        // and "1.2.3.4.5" both fail.
        if ((octet < 3) == (dot == end))
            return std::nullopt;
        auto value = ParseOctet(cursor, dot);
        if (!value)
            return std::nullopt;
        address = (address << 8) | *value;
        cursor = dot == end ? end : dot + 1;
    }
    return address;
}

bool IsLoopbackIPv4(const std::string& text)
{
    auto address = ParseDottedIPv4(text);
    return address && (*address >> 24) == 127;
}

bool InPlayersNetwork(const std::string& address)
{
    const auto players = ParseDottedIPv4(RequiredLocalIP);
    const auto mask = ParseDottedIPv4(SubnetMask);
    const auto parsed = ParseDottedIPv4(address);
    return players && mask && parsed && (*parsed & *mask) == (*players & *mask);
}

bool IsSelfAssignedIPv4(const std::string& address)
{
    auto parsed = ParseDottedIPv4(address);
    return parsed && (*parsed >> 16) == ((169u << 8) | 254u);
}

} // namespace quarnel
