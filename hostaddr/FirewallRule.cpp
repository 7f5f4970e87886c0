#include "hostaddr/FirewallRule.h"

#include "hostaddr/NetshConnection.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quarnel {

const char* const FirewallRuleName = "Загрузчик прошивок формата rom и bin";

std::vector<std::string> FirewallOpeningCommands(const std::string& programPath)
{
    if (!CanBeQuoted(programPath))
        return {};
    const std::string program = "program=\"" + programPath + "\"";
    return {
        "advfirewall firewall delete rule name=all dir=in " + program,
        "advfirewall firewall add rule name=\"" + std::string(FirewallRuleName) + "\" dir=in action=allow " + program
            + " protocol=UDP remoteip=localsubnet profile=any enable=yes",
    };
}

namespace {

using TAddressRange = std::pair<std::uint32_t, std::uint32_t>; // both ends held

constexpr TAddressRange PlayersSubnet{0xC0A80100u, 0xC0A801FFu}; // 192.168.1.0/24
constexpr TAddressRange PlayersAddress{0xC0A80110u, 0xC0A80110u}; // 192.168.1.16, the loader's
constexpr TAddressRange EveryAddress{0u, 0xFFFFFFFFu};
constexpr int TftpPort = 69;

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> ListItems(const std::string& list)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const auto end = comma == std::string::npos ? list.size() : comma;
        if (auto item = Trimmed(list.substr(start, end - start)); !item.empty())
            items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

bool IsAny(const std::string& list)
{
    const std::string trimmed = Trimmed(list);
    return trimmed.empty() || trimmed == "*";
}

std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t max)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char letter : text) {
        if (letter < '0' || letter > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(letter - '0');
    }
    if (value > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> ParseIPv4(const std::string& text)
{
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const auto dot = text.find('.', start);
        if ((octet < 3) != (dot != std::string::npos))
            return std::nullopt;
        const auto part = ParseNumber(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start), 255);
        if (!part)
            return std::nullopt;
        address = (address << 8) | *part;
        start = dot + 1;
    }
    return address;
}

// What a list item the reading cannot place stands for: nothing for an allow rule, which
// must plainly let the player in, and everything for a block rule, which counts unless it
// plainly leaves the player out.
enum class TUnplaced { HoldsNone, HoldsAll };

// The addresses an item names that never belong to a player: IPv6, and the keywords for
// the PC's own servers (DNS, DHCP, WINS, the default gateway), which are the office's.
bool PlainlyNoPlayer(const std::string& item)
{
    if (item.find(':') != std::string::npos)
        return true;
    for (const char* keyword : {"DNS", "DHCP", "WINS", "DefaultGateway"}) {
        if (EqualIgnoringCase(item, keyword))
            return true;
    }
    return false;
}

// One item of an address list as a range; nullopt for what it cannot place as an IPv4
// range (IPv6, DNS, DHCP, Internet and the other keywords, a malformed item).
std::optional<TAddressRange> AddressItemRange(const std::string& item)
{
    if (item == "*")
        return EveryAddress;
    // On the player's cable the local subnet is the players' own.
    if (EqualIgnoringCase(item, "LocalSubnet"))
        return PlayersSubnet;
    if (const auto dash = item.find('-'); dash != std::string::npos) {
        const auto low = ParseIPv4(item.substr(0, dash));
        const auto high = ParseIPv4(item.substr(dash + 1));
        if (!low || !high || *low > *high)
            return std::nullopt;
        return TAddressRange{*low, *high};
    }
    if (const auto slash = item.find('/'); slash != std::string::npos) {
        const auto network = ParseIPv4(item.substr(0, slash));
        const std::string maskText = item.substr(slash + 1);
        std::uint32_t mask = 0;
        if (auto dotted = ParseIPv4(maskText)) {
            mask = *dotted;
            if ((~mask & (~mask + 1)) != 0) // the host part must be one run of low bits
                return std::nullopt;
        } else if (auto bits = ParseNumber(maskText, 32)) {
            mask = *bits == 0 ? 0u : ~0u << (32 - *bits);
        } else {
            return std::nullopt;
        }
        if (!network)
            return std::nullopt;
        return TAddressRange{*network & mask, (*network & mask) | ~mask};
    }
    if (auto single = ParseIPv4(item))
        return TAddressRange{*single, *single};
    return std::nullopt;
}

std::vector<TAddressRange> AddressRanges(const std::string& list, TUnplaced unplaced)
{
    if (IsAny(list))
        return {EveryAddress};
    std::vector<TAddressRange> ranges;
    for (const auto& item : ListItems(list)) {
        if (auto range = AddressItemRange(item))
            ranges.push_back(*range);
        else if (unplaced == TUnplaced::HoldsAll && !PlainlyNoPlayer(item))
            ranges.push_back(EveryAddress);
    }
    return ranges;
}

// Whether the ranges together hold all of wanted: a list may split a subnet in pieces.
bool RangesHold(std::vector<TAddressRange> ranges, TAddressRange wanted)
{
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t next = wanted.first; // the lowest address still to be held
    for (const auto& [low, high] : ranges) {
        if (low > next)
            break;
        if (high >= next)
            next = static_cast<std::uint64_t>(high) + 1;
        if (next > wanted.second)
            return true;
    }
    return false;
}

bool RangesTouch(const std::vector<TAddressRange>& ranges, TAddressRange wanted)
{
    return std::any_of(ranges.begin(), ranges.end(),
        [&](const TAddressRange& range) { return range.first <= wanted.second && wanted.first <= range.second; });
}

// The port keywords the firewall knows; none of them means UDP port 69.
bool IsPortKeyword(const std::string& item)
{
    for (const char* keyword : {"RPC", "RPC-EPMap", "IPHTTPS", "IPHTTPSIn", "IPHTTPSOut", "Teredo", "Ply2Disc", "mDNS"}) {
        if (EqualIgnoringCase(item, keyword))
            return true;
    }
    return false;
}

// "*", numbers and ranges "a-b", and keywords such as RPC or IPHTTPS, which never mean
// port 69. An item of none of these holds the port only as unplaced says.
bool PortsHoldTftp(const std::string& list, TUnplaced unplaced)
{
    if (IsAny(list))
        return true;
    for (const auto& item : ListItems(list)) {
        if (IsPortKeyword(item))
            continue;
        const auto dash = item.find('-');
        const auto low = ParseNumber(item.substr(0, dash), 65535);
        const auto high = dash == std::string::npos ? low : ParseNumber(item.substr(dash + 1), 65535);
        if (!low || !high) {
            if (unplaced == TUnplaced::HoldsAll)
                return true;
            continue;
        }
        if (*low <= TftpPort && TftpPort <= *high)
            return true;
    }
    return false;
}

// "All" and "Lan" reach the player's cable, "Wireless" and "RemoteAccess" do not.
bool InterfaceTypesReachCable(const std::string& list, TUnplaced unplaced)
{
    if (IsAny(list))
        return true;
    const auto items = ListItems(list);
    return std::any_of(items.begin(), items.end(), [unplaced](const std::string& item) {
        if (EqualIgnoringCase(item, "All") || EqualIgnoringCase(item, "Lan"))
            return true;
        const bool otherKnownType = EqualIgnoringCase(item, "Wireless") || EqualIgnoringCase(item, "RemoteAccess");
        return !otherKnownType && unplaced == TUnplaced::HoldsAll;
    });
}

bool ProtocolCarriesTftp(int protocol)
{
    return protocol == UdpProtocol || protocol == AnyProtocol;
}

bool ReachesTftpOverLan(const TFirewallRuleFacts& rule, TUnplaced unplaced)
{
    return ProtocolCarriesTftp(rule.Protocol) && PortsHoldTftp(rule.LocalPorts, unplaced)
        && InterfaceTypesReachCable(rule.InterfaceTypes, unplaced);
}

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself,
// shifted out of the way of real letters.
std::vector<char32_t> CodePoints(const std::string& text)
{
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (int more = 1; valid && more < length; ++more) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(more)]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid) {
            points.push_back(0x110000 + lead);
            ++at;
            continue;
        }
        points.push_back(point);
        at += static_cast<std::size_t>(length);
    }
    return points;
}

char32_t UpperCase(char32_t point)
{
    if (point >= U'a' && point <= U'z')
        return point - 0x20;
    if ((point >= 0xE0 && point <= 0xFE && point != 0xF7) || (point >= 0x3B1 && point <= 0x3CB && point != 0x3C2)
        || (point >= 0x430 && point <= 0x44F))
        return point - 0x20;
    if (point == 0xFF)
        return 0x178;
    if (point == 0x3C2) // final sigma
        return 0x3A3;
    if (point >= 0x450 && point <= 0x45F) // ё and the other Cyrillic letters above я
        return point - 0x50;
    // Latin Extended-A and Cyrillic's extension pair each capital with the small letter after it.
    const bool evenPairs = (point >= 0x100 && point <= 0x137) || (point >= 0x14A && point <= 0x177)
        || (point >= 0x460 && point <= 0x481) || (point >= 0x48A && point <= 0x4BF) || (point >= 0x4D0 && point <= 0x52F);
    if (evenPairs && (point & 1) == 1)
        return point - 1;
    const bool oddPairs
        = (point >= 0x139 && point <= 0x148) || (point >= 0x179 && point <= 0x17E) || (point >= 0x4C1 && point <= 0x4CE);
    if (oddPairs && (point & 1) == 0)
        return point - 1;
    return point;
}

} // namespace

bool AddressListHoldsPlayersSubnet(const std::string& list)
{
    return RangesHold(AddressRanges(list, TUnplaced::HoldsNone), PlayersSubnet);
}

bool AddressListTouchesPlayersSubnet(const std::string& list)
{
    return RangesTouch(AddressRanges(list, TUnplaced::HoldsAll), PlayersSubnet);
}

bool ScopeLetsAllPlayersIn(const TFirewallRuleFacts& rule)
{
    return !rule.UnweighedCondition && ReachesTftpOverLan(rule, TUnplaced::HoldsNone) && IsAny(rule.RemotePorts)
        && RangesHold(AddressRanges(rule.LocalAddresses, TUnplaced::HoldsNone), PlayersAddress)
        && AddressListHoldsPlayersSubnet(rule.RemoteAddresses);
}

// Conditions the reading does not weigh never take a block rule off the player: it may
// well catch them.
bool ScopeTouchesPlayers(const TFirewallRuleFacts& rule)
{
    return ReachesTftpOverLan(rule, TUnplaced::HoldsAll)
        && RangesTouch(AddressRanges(rule.LocalAddresses, TUnplaced::HoldsAll), PlayersAddress)
        && AddressListTouchesPlayersSubnet(rule.RemoteAddresses);
}

bool HasUnweighedCondition(const TFirewallRuleConditions& conditions)
{
    const auto narrows = [](const std::optional<std::string>& text) { return !text || !text->empty(); };
    return conditions.NamedInterfaces != 0L || narrows(conditions.AppPackageId) || narrows(conditions.UserOwner)
        || narrows(conditions.LocalUsers) || narrows(conditions.RemoteUsers) || narrows(conditions.RemoteMachines)
        || conditions.SecureFlags != 0L;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    const auto left = CodePoints(a);
    const auto right = CodePoints(b);
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
        [](char32_t x, char32_t y) { return UpperCase(x) == UpperCase(y); });
}

bool SameProgramPath(const std::string& rulePath, const std::string& programPath, const TPathSpelling& spelling)
{
    // Only a '%' can be expanded, and every short name Windows makes holds a '~': paths
    // without them are left alone, so the firewall's few hundred rules cost no disk look-ups.
    const auto spelled = [&](const std::string& path) {
        std::string expanded
            = spelling.ExpandEnvironment && path.find('%') != std::string::npos ? spelling.ExpandEnvironment(path) : path;
        return spelling.LongName && expanded.find('~') != std::string::npos ? spelling.LongName(expanded) : expanded;
    };
    if (rulePath.empty() || programPath.empty())
        return false;
    return EqualIgnoringCase(rulePath, programPath) || EqualIgnoringCase(spelled(rulePath), spelled(programPath));
}

} // namespace quarnel
