// The IP Helper's neighbour table (GetIpNetTable2) for IPv4: the whole table is read, as
// GetIpNetEntry2 would want the interface that the caller does not know yet. Nothing is
// sent: ResolveIpNetEntry2 would ask the network, and only what the table holds is told.
#include "hostaddr/NeighbourRows.h"
#include "hostaddr/NeighbourTable.h"
#include "platform/WideText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quarnel {

namespace {

TNeighbourState StateOf(NL_NEIGHBOR_STATE state)
{
    switch (state) {
    case NlnsIncomplete: return TNeighbourState::Incomplete;
    case NlnsProbe: return TNeighbourState::Probe;
    case NlnsDelay: return TNeighbourState::Delay;
    case NlnsStale: return TNeighbourState::Stale;
    case NlnsReachable: return TNeighbourState::Reachable;
    case NlnsPermanent: return TNeighbourState::Permanent;
    case NlnsUnreachable: return TNeighbourState::Failed;
    default: return TNeighbourState::Unknown;
    }
}

class TNeighbourTable {
public:
    TNeighbourTable()
    {
        if (GetIpNetTable2(AF_INET, &table_) != NO_ERROR)
            table_ = nullptr;
    }
    ~TNeighbourTable()
    {
        if (table_)
            FreeMibTable(table_);
    }
    TNeighbourTable(const TNeighbourTable&) = delete;
    TNeighbourTable& operator=(const TNeighbourTable&) = delete;
    const MIB_IPNET_TABLE2* Table() const { return table_; }

private:
    MIB_IPNET_TABLE2* table_ = nullptr;
};

std::string DottedOf(const IN_ADDR& address)
{
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!inet_ntop(AF_INET, &address, text.data(), text.size()))
        return {};
    return text.data();
}

std::string ConnectionNameOf(int32_t interfaceIndex)
{
    NET_LUID luid{};
    if (ConvertInterfaceIndexToLuid(static_cast<NET_IFINDEX>(interfaceIndex), &luid) != NO_ERROR)
        return {};
    std::array<wchar_t, NDIS_IF_MAX_STRING_SIZE + 1> alias{};
    if (ConvertInterfaceLuidToAlias(&luid, alias.data(), alias.size()) != NO_ERROR)
        return {};
    return WideToUtf8(alias.data());
}

} // namespace

std::optional<TNeighbour> NeighbourOf(const std::string& ipv4)
{
    const TNeighbourTable table;
    if (!table.Table())
        return std::nullopt;
    std::vector<TNeighbourRow> rows;
    for (ULONG i = 0; i < table.Table()->NumEntries; ++i) {
        const MIB_IPNET_ROW2& entry = table.Table()->Table[i];
        if (entry.Address.si_family != AF_INET)
            continue;
        TNeighbourRow row;
        row.Address = DottedOf(entry.Address.Ipv4.sin_addr);
        const ULONG length = std::min<ULONG>(entry.PhysicalAddressLength, IF_MAX_PHYS_ADDRESS_LENGTH);
        row.Hardware.assign(entry.PhysicalAddress, entry.PhysicalAddress + length);
        row.State = entry.IsUnreachable ? TNeighbourState::Failed : StateOf(entry.State);
        row.InterfaceIndex = static_cast<int32_t>(entry.InterfaceIndex);
        rows.push_back(std::move(row));
    }
    const auto row = TrustworthyRowFor(rows, ipv4);
    if (!row)
        return std::nullopt;
    return TNeighbour{HardwareAddressText(row->Hardware), ConnectionNameOf(row->InterfaceIndex)};
}

} // namespace quarnel
