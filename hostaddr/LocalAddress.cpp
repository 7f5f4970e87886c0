#include "hostaddr/LocalAddress.h"

#include <algorithm>
#include <iterator>

namespace quarnel {

namespace {

void AppendNotLoopback(const std::vector<std::string>& addresses, std::vector<std::string>& candidates)
{
    // Text that does not parse is dropped as well; the rest is appended in its order, duplicates
    // included, so an address in both lists appears twice among the candidates.
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(candidates),
        [](const std::string& address) { return ParseDottedIPv4(address) && !IsLoopbackIPv4(address); });
}

} // namespace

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

} // namespace quarnel
