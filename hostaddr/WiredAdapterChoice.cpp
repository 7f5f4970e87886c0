#include "hostaddr/WiredAdapterChoice.h"

#include "hostaddr/PlayersNetwork.h"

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

// An address that a player's cable would never give: a player hands out none, so a
// port's own address outside the players' network was set for some other network.
bool IsForeignAddress(const std::string& address)
{
    return ParseDottedIPv4(address) && !InPlayersNetwork(address) && !IsSelfAssignedIPv4(address);
}

TAdapterChoice Chose(TAdapterChoice choice, const TAdapterRecord& port, TChoiceReason why)
{
    choice.Chosen = port;
    choice.Why = why;
    return choice;
}

} // namespace

bool HasPlayersAddress(const TAdapterRecord& adapter)
{
    return std::find(adapter.Addresses.begin(), adapter.Addresses.end(), RequiredLocalIP) != adapter.Addresses.end();
}

bool IsSomeoneElsesNetwork(const TAdapterRecord& adapter)
{
    return adapter.LeaseOrGateway || std::any_of(adapter.Addresses.begin(), adapter.Addresses.end(), IsForeignAddress);
}

TAdapterChoice ChooseWiredAdapter(const std::vector<TAdapterRecord>& adapters)
{
    TAdapterChoice choice;
    const TRecords wired = Where(adapters, [](const TAdapterRecord& adapter) { return adapter.PhysicalWired; });
    for (const auto& adapter : wired) {
        choice.Candidates.push_back(adapter.Name);
        if (IsSomeoneElsesNetwork(adapter) && !HasPlayersAddress(adapter))
            choice.InUse.push_back(adapter.Name);
    }
    if (wired.empty())
        return choice;

    const TRecords free = Where(wired, [](const TAdapterRecord& adapter) { return !IsSomeoneElsesNetwork(adapter); });
    const auto hasLink = [](const TAdapterRecord& adapter) { return adapter.LinkUp; };
    const TRecords freeWithLink = Where(free, hasLink);
    const TRecords withAddress = Where(wired, HasPlayersAddress);
    // The address is in place where the player's cable is: on a port with link, or, while
    // no free port has link (the player is off), on the port that waits for it. An
    // address left on yesterday's port says nothing once the player's link is elsewhere.
    const TRecords inPlaceWithLink = Where(withAddress, hasLink);
    if (!inPlaceWithLink.empty() || (!withAddress.empty() && freeWithLink.empty())) {
        // Two ports with the same address is a set-up no choice can mend; the first one
        // is as good as any, and changing it changes nothing.
        choice.AddressInPlace = true;
        const TAdapterRecord& port = inPlaceWithLink.empty() ? withAddress.front() : inPlaceWithLink.front();
        return Chose(choice, port, TChoiceReason::AddressInPlace);
    }
    if (free.empty()) {
        choice.Why = TChoiceReason::AllSomeoneElses;
        return choice;
    }
    if (free.size() == 1)
        return Chose(choice, free.front(), TChoiceReason::OnlyFreePort);
    // The player is on and its cable is in: its port is the free one with link.
    if (freeWithLink.size() == 1)
        return Chose(choice, freeWithLink.front(), TChoiceReason::OnlyFreePortWithLink);
    choice.Why = TChoiceReason::EqualCandidates;
    return choice;
}

std::vector<TAdapterRecord> PortsLeftWithThePlayersAddress(
    const std::vector<TAdapterRecord>& adapters, const TAdapterChoice& choice)
{
    if (!choice.Chosen || choice.AddressInPlace)
        return {};
    return Where(adapters, [&](const TAdapterRecord& adapter) {
        return adapter.PhysicalWired && !adapter.LinkUp && HasPlayersAddress(adapter) && !IsSomeoneElsesNetwork(adapter)
            && adapter.Name != choice.Chosen->Name;
    });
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
