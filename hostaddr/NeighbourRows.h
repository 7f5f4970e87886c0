// The neighbour table as rows, read out of what the system hands over, and the rule that
// picks the row that may be believed. Pure: the system-facing halves feed it bytes or
// text, and the tests feed it fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

enum class TNeighbourState {
    Incomplete, // being resolved: no hardware address yet
    Reachable,
    // Not confirmed lately, but the address the neighbour last used. An entry learnt from
    // the neighbour's own resolution request (how a player's first request is preceded)
    // starts in this state.
    Stale,
    Delay,
    Probe,
    Failed, // resolution failed: what it still holds may be of another unit
    NoArp, // a link without resolution (loopback, point-to-point): no hardware address
    Permanent,
    Unknown,
};

struct TNeighbourRow {
    std::string Address; // dotted IPv4
    std::vector<uint8_t> Hardware;
    TNeighbourState State = TNeighbourState::Unknown;
    // The system's interface index, when the source gives one; else 0.
    int32_t InterfaceIndex = 0;
    // The interface's name, when the source gives it.
    std::string Interface;
};

// "02:00:00:00:00:02"; empty for no bytes.
std::string HardwareAddressText(const std::vector<uint8_t>& hardware);

// Whether a row's hardware address may be shown as the neighbour's: a state that holds a
// resolved address, and an address of six bytes that are not all zero.
bool RowIsTrustworthy(const TNeighbourRow& row);

// The trustworthy row for ipv4; a reachable one before a merely remembered one when the
// address is known on more than one interface.
std::optional<TNeighbourRow> TrustworthyRowFor(const std::vector<TNeighbourRow>& rows, const std::string& ipv4);

// /proc/net/arp as rows; lines that do not read are left out.
std::vector<TNeighbourRow> ParseProcNetArp(std::string_view text);

// One batch of an rtnetlink neighbour dump (RTM_NEWNEIGH messages, in the host's byte
// order), as rows of IPv4 neighbours. Never reads past count, whatever the bytes say.
struct TNeighbourDumpBatch {
    std::vector<TNeighbourRow> Rows;
    bool Done = false; // NLMSG_DONE came
    bool Failed = false; // NLMSG_ERROR with an error, or bytes that do not read
};
TNeighbourDumpBatch ParseNeighbourDump(const uint8_t* bytes, size_t count);

// The rtnetlink neighbour states (NUD_*) as ours.
TNeighbourState NeighbourStateOfNud(uint16_t nud);

} // namespace quarnel
