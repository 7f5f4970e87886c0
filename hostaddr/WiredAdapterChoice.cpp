#include "hostaddr/WiredAdapterChoice.h"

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

} // namespace

bool HasPlayersAddress(const TAdapterRecord& adapter)
{
    return std::find(adapter.Addresses.begin(), adapter.Addresses.end(), RequiredLocalIP) != adapter.Addresses.end();
}

TAdapterChoice ChooseWiredAdapter(const std::vector<TAdapterRecord>& adapters, const std::string& traditionalName)
{
    TAdapterChoice choice;
    const TRecords wired = Where(adapters, [](const TAdapterRecord& adapter) { return adapter.PhysicalWired; });
    for (const auto& adapter : wired)
        choice.Candidates.push_back(adapter.Name);
    if (wired.empty())
        return choice;

    const auto withAddress = Where(wired, HasPlayersAddress);
    if (!withAddress.empty()) {
        // Two ports with the same address is a set-up no choice can mend; the first one
        // is as good as any, and changing it changes nothing.
        choice.Chosen = withAddress.front();
        return choice;
    }
    if (auto named = OnlyOne(wired, [&](const TAdapterRecord& adapter) { return adapter.Name == traditionalName; })) {
        choice.Chosen = named;
        return choice;
    }
    if (wired.size() == 1) {
        choice.Chosen = wired.front();
        return choice;
    }
    // With the player off, its port is the one without link; with the player on, it is
    // the one that got no lease and has no gateway, since a player hands out neither.
    const TRecords withoutLink = Where(wired, [](const TAdapterRecord& adapter) { return !adapter.LinkUp; });
    const TRecords& field = withoutLink.empty() ? wired : withoutLink;
    if (field.size() == 1) {
        choice.Chosen = field.front();
        return choice;
    }
    choice.Chosen = OnlyOne(field, [](const TAdapterRecord& adapter) { return !adapter.LeaseOrGateway; });
    return choice;
}

} // namespace quarnel
