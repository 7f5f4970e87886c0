#include "hostaddr/LocalAddress.h"

#include <algorithm>
#include <charconv>

namespace quarnel {

namespace {

std::optional<std::uint32_t> ParseOctet(const char* first, const char* last)
{
    if (first == last || last - first > 3)
        return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value > 255)
        return std::nullopt;
    return value;
}

std::optional<std::string> FirstNotLoopback(const std::vector<std::string>& addresses)
{
    auto found = std::find_if(addresses.begin(), addresses.end(),
        [](const std::string& address) { return ParseDottedIPv4(address) && !IsLoopbackIPv4(address); });
    if (found == addresses.end())
        return std::nullopt;
    return *found;
}

} // namespace

std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text)
{
    std::uint32_t address = 0;
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int octet = 0; octet < 4; ++octet) {
        const char* dot = std::find(cursor, end, '.');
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

std::string ChooseLocalIP(const std::vector<std::string>& hostEntryAddresses, const std::vector<std::string>& interfaceAddresses)
{
    if (auto address = FirstNotLoopback(hostEntryAddresses))
        return *address;
    return FirstNotLoopback(interfaceAddresses).value_or(std::string());
}

} // namespace quarnel
