#include "hostaddr/NeighbourRows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <sstream>

namespace quarnel {

namespace {

// The rtnetlink ABI, spelt out so that the rows can be read (and tested) on any system.
constexpr uint16_t NlmsgError = 2;
constexpr uint16_t NlmsgDone = 3;
constexpr uint16_t RtmNewNeigh = 28;
constexpr size_t NlmsgHeaderBytes = 16;
constexpr size_t NdmsgBytes = 12;
constexpr size_t RtattrHeaderBytes = 4;
constexpr uint16_t NdaDst = 1;
constexpr uint16_t NdaLladdr = 2;
constexpr uint8_t AfInet = 2;

constexpr size_t Aligned(size_t length)
{
    return (length + 3) & ~size_t{3};
}

template <typename T> T ReadAt(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string DottedOf(const uint8_t* bytes)
{
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "."
        + std::to_string(bytes[3]);
}

// One RTM_NEWNEIGH body; an IPv6 or attribute-less neighbour gives no row.
std::optional<TNeighbourRow> RowOfMessage(const uint8_t* body, size_t bytes)
{
    if (bytes < NdmsgBytes || body[0] != AfInet)
        return std::nullopt;
    TNeighbourRow row;
    row.InterfaceIndex = ReadAt<int32_t>(body + 4);
    row.State = NeighbourStateOfNud(ReadAt<uint16_t>(body + 8));
    bool haveAddress = false;
    for (size_t at = NdmsgBytes; at + RtattrHeaderBytes <= bytes;) {
        const uint16_t length = ReadAt<uint16_t>(body + at);
        const uint16_t type = ReadAt<uint16_t>(body + at + 2);
        if (length < RtattrHeaderBytes || length > bytes - at)
            break;
        const uint8_t* data = body + at + RtattrHeaderBytes;
        const size_t dataBytes = length - RtattrHeaderBytes;
        if (type == NdaDst && dataBytes == 4) {
            row.Address = DottedOf(data);
            haveAddress = true;
        } else if (type == NdaLladdr) {
            row.Hardware.assign(data, data + dataBytes);
        }
        at += Aligned(length);
    }
    if (!haveAddress)
        return std::nullopt;
    return row;
}

bool ReachableNow(TNeighbourState state)
{
    return state == TNeighbourState::Reachable || state == TNeighbourState::Permanent;
}

} // namespace

TNeighbourState NeighbourStateOfNud(uint16_t nud)
{
    switch (nud) {
    case 0x01: return TNeighbourState::Incomplete;
    case 0x02: return TNeighbourState::Reachable;
    case 0x04: return TNeighbourState::Stale;
    case 0x08: return TNeighbourState::Delay;
    case 0x10: return TNeighbourState::Probe;
    case 0x20: return TNeighbourState::Failed;
    case 0x40: return TNeighbourState::NoArp;
    case 0x80: return TNeighbourState::Permanent;
    default: return TNeighbourState::Unknown;
    }
}

std::string HardwareAddressText(const std::vector<uint8_t>& hardware)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : hardware) {
        if (!text.empty())
            text += ':';
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

bool RowIsTrustworthy(const TNeighbourRow& row)
{
    switch (row.State) {
    case TNeighbourState::Reachable:
    case TNeighbourState::Stale:
    case TNeighbourState::Delay:
    case TNeighbourState::Probe:
    case TNeighbourState::Permanent:
        break;
    default:
        return false;
    }
    return row.Hardware.size() == 6 && std::any_of(row.Hardware.begin(), row.Hardware.end(), [](uint8_t b) { return b != 0; });
}

std::optional<TNeighbourRow> TrustworthyRowFor(const std::vector<TNeighbourRow>& rows, const std::string& ipv4)
{
    const TNeighbourRow* best = nullptr;
    for (const auto& row : rows) {
        if (row.Address != ipv4 || !RowIsTrustworthy(row))
            continue;
        if (!best || (ReachableNow(row.State) && !ReachableNow(best->State)))
            best = &row;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

// "IP address  HW type  Flags  HW address  Mask  Device"; flag 0x2 marks a resolved entry,
// 0x4 a permanent one.
std::vector<TNeighbourRow> ParseProcNetArp(std::string_view text)
{
    std::vector<TNeighbourRow> rows;
    std::istringstream lines{std::string(text)};
    std::string line;
    bool heading = true;
    while (std::getline(lines, line)) {
        if (heading) {
            heading = false;
            continue;
        }
        std::istringstream fields(line);
        std::string address, hwType, flags, hardware, mask, device;
        if (!(fields >> address >> hwType >> flags >> hardware >> mask >> device))
            continue;
        TNeighbourRow row;
        row.Address = address;
        row.Interface = device;
        unsigned long flagBits = 0;
        try {
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        row.State = (flagBits & 0x4) ? TNeighbourState::Permanent
            : (flagBits & 0x2)       ? TNeighbourState::Stale
                                     : TNeighbourState::Incomplete;
        std::istringstream pairs(hardware);
        std::string pair;
        bool readable = true;
        while (std::getline(pairs, pair, ':')) {
            if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0]))
                || !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                readable = false;
                break;
            }
            row.Hardware.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        }
        if (!readable)
            row.Hardware.clear();
        rows.push_back(std::move(row));
    }
    return rows;
}

TNeighbourDumpBatch ParseNeighbourDump(const uint8_t* bytes, size_t count)
{
    TNeighbourDumpBatch batch;
    for (size_t at = 0; at + NlmsgHeaderBytes <= count;) {
        const uint32_t length = ReadAt<uint32_t>(bytes + at);
        const uint16_t type = ReadAt<uint16_t>(bytes + at + 4);
        if (length < NlmsgHeaderBytes || length > count - at) {
            batch.Failed = true;
            return batch;
        }
        const uint8_t* body = bytes + at + NlmsgHeaderBytes;
        const size_t bodyBytes = length - NlmsgHeaderBytes;
        if (type == NlmsgDone) {
            batch.Done = true;
            return batch;
        }
        if (type == NlmsgError) {
            // An acknowledgement carries error 0; anything else is a refusal.
            if (bodyBytes < 4 || ReadAt<int32_t>(body) != 0)
                batch.Failed = true;
            batch.Done = true;
            return batch;
        }
        if (type == RtmNewNeigh) {
            if (auto row = RowOfMessage(body, bodyBytes))
                batch.Rows.push_back(std::move(*row));
        }
        at += Aligned(length);
    }
    return batch;
}

} // namespace quarnel
