#include "hostaddr/LocalAddress.h"

#include "hostaddr/StaticAddressCommand.h"

#include <algorithm>
#include <charconv>
#include <iterator>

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

void AppendNotLoopback(const std::vector<std::string>& addresses, std::vector<std::string>& candidates)
{
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(candidates),
        [](const std::string& address) { return ParseDottedIPv4(address) && !IsLoopbackIPv4(address); });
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

std::string ChooseLocalIP(const std::vector<std::string>& addresses)
{
    if (std::find(addresses.begin(), addresses.end(), RequiredLocalIP) != addresses.end())
        return RequiredLocalIP;
    return addresses.empty() ? std::string() : addresses.front();
}

std::vector<std::string> PosixCandidateAddresses(
    const std::vector<std::string>& hostEntryAddresses, const std::vector<std::string>& interfaceAddresses)
{
    std::vector<std::string> candidates;
    AppendNotLoopback(hostEntryAddresses, candidates);
    AppendNotLoopback(interfaceAddresses, candidates);
    return candidates;
}

std::vector<std::string> AddressesWaitingForLink(const std::vector<TAdapterRecord>& adapters)
{
    std::vector<std::string> addresses;
    for (const auto& adapter : adapters) {
        if (adapter.PhysicalWired && !adapter.LinkUp)
            addresses.insert(addresses.end(), adapter.Addresses.begin(), adapter.Addresses.end());
    }
    return addresses;
}

std::optional<std::string> PortWaitingForLink(const std::vector<TAdapterRecord>& adapters)
{
    for (const auto& adapter : adapters) {
        if (adapter.PhysicalWired && !adapter.LinkUp && HasPlayersAddress(adapter))
            return adapter.Name;
    }
    return std::nullopt;
}

} // namespace quarnel
