#include "hostaddr/WiredAdapterChoice.h"

#include "hostaddr/LocalAddress.h"
#include "hostaddr/StaticAddressCommand.h"

#include <algorithm>
#include <functional>

namespace quarnel {

namespace {

using TRecords = std::vector<TAdapterRecord>;

TRecords Where(const TRecords& adapters, const std::function<bool(const TAdapterRecord&)>& test)
{
    TRecords kept;
    std::copy_if(adapters.begin(), adapters.end(), std::back_inserter(kept), test);
    return kept;
}

// Narrows the field by test when that leaves exactly one, and says so.
std::optional<TAdapterRecord> OnlyOne(const TRecords& adapters, const std::function<bool(const TAdapterRecord&)>& test)
{
    TRecords kept = Where(adapters, test);
    if (kept.size() == 1)
        return kept.front();
    return std::nullopt;
}

bool InPlayersNetwork(const std::string& address)
{
    const auto players = ParseDottedIPv4(RequiredLocalIP);
    const auto mask = ParseDottedIPv4(SubnetMask);
    const auto parsed = ParseDottedIPv4(address);
    return players && mask && parsed && (*parsed & *mask) == (*players & *mask);
}

} // namespace

bool HasPlayersAddress(const TAdapterRecord& adapter)
{
    return std::find(adapter.Addresses.begin(), adapter.Addresses.end(), RequiredLocalIP) != adapter.Addresses.end();
}

bool IsNetworkInUse(const TAdapterRecord& adapter)
{
    return adapter.LinkUp && adapter.LeaseOrGateway;
}

TAdapterChoice ChooseWiredAdapter(const std::vector<TAdapterRecord>& adapters, const std::string& traditionalName)
{
    TAdapterChoice choice;
    const TRecords wired = Where(adapters, [](const TAdapterRecord& adapter) { return adapter.PhysicalWired; });
    for (const auto& adapter : wired) {
        choice.Candidates.push_back(adapter.Name);
        if (IsNetworkInUse(adapter))
            choice.InUse.push_back(adapter.Name);
    }

    const auto withAddress = Where(wired, HasPlayersAddress);
    if (!withAddress.empty()) {
        // Two ports with the same address is a set-up no choice can mend; the first one
        // is as good as any, and changing it changes nothing.
        choice.Chosen = withAddress.front();
        choice.AddressInPlace = true;
        return choice;
    }
    const TRecords free = Where(wired, [](const TAdapterRecord& adapter) { return !IsNetworkInUse(adapter); });
    if (free.size() == 1) {
        choice.Chosen = free.front();
        return choice;
    }
    // With the player off, its port is the one without link; with the player on, it is
    // the one that got no lease and has no gateway. The old connection name only breaks
    // a tie that link state leaves: on a Russian desktop with two ports it is as likely
    // the office's.
    const TRecords withoutLink = Where(free, [](const TAdapterRecord& adapter) { return !adapter.LinkUp; });
    const TRecords& field = withoutLink.empty() ? free : withoutLink;
    if (field.size() == 1) {
        choice.Chosen = field.front();
        return choice;
    }
    if (auto unleased = OnlyOne(field, [](const TAdapterRecord& adapter) { return !adapter.LeaseOrGateway; })) {
        choice.Chosen = unleased;
        return choice;
    }
    if (!traditionalName.empty())
        choice.Chosen = OnlyOne(field, [&](const TAdapterRecord& adapter) { return adapter.Name == traditionalName; });
    return choice;
}

std::vector<TStrayAddress> StrayPlayersNetworkAddresses(
    const std::vector<TAdapterRecord>& adapters, const std::optional<TAdapterRecord>& playersPort)
{
    std::vector<TStrayAddress> strays;
    for (const auto& adapter : adapters) {
        if (playersPort && adapter.Name == playersPort->Name)
            continue;
        std::vector<std::string> seen;
        for (const auto& address : adapter.Addresses) {
            // Windows lists a static address twice while its port has link: in use and stored.
            if (!InPlayersNetwork(address) || std::find(seen.begin(), seen.end(), address) != seen.end())
                continue;
            seen.push_back(address);
            strays.push_back({adapter.Name, address});
        }
    }
    return strays;
}

} // namespace quarnel
