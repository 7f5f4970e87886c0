// The neighbour table's rows from what the system hands over, and which row is believed:
// /proc/net/arp text and rtnetlink dump bytes as fixtures, in every state an entry can be.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostaddr/NeighbourRows.h"
#include "hostaddr/NeighbourTable.h"

namespace quarnel {
namespace {

// Flags decide the state: 0x2 is a resolved entry, 0x0 one still without an answer, and 0x6 adds
// the permanent bit to the resolved one. The column header and the last line must give no row,
// which leaves four rows out of six lines.
const char* const ProcNetArp
    = "IP address       HW type     Flags       HW address            Mask     Device\n"
      "198.18.0.2       0x1         0x2         02:00:00:00:00:02     *        enp3s0\n"
      "198.18.0.3       0x1         0x0         00:00:00:00:00:00     *        enp3s0\n"
      "198.18.0.4       0x1         0x6         0a:1b:2c:3d:4e:5f     *        eth1\n"
      "198.18.0.5       0x1         0x2         not-an-address        *        eth1\n"
      "a line that does not read\n";

TEST(ProcNetArp, ReadsEveryRowThatReads)
{
    const auto rows = ParseProcNetArp(ProcNetArp);
    // Stops the test on a wrong count, because the lines below index up to rows[3].
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Address, "198.18.0.2");
    EXPECT_EQ(HardwareAddressText(rows[0].Hardware), "02:00:00:00:00:02");
    EXPECT_EQ(rows[0].Interface, "enp3s0");
    EXPECT_EQ(rows[1].State, TNeighbourState::Incomplete);
    EXPECT_EQ(rows[2].State, TNeighbourState::Permanent);
    // Hardware text that cannot be read leaves the row in place with no bytes; refusing such a row
    // is left to TrustworthyRowFor.
    EXPECT_TRUE(rows[3].Hardware.empty());
}

struct TArpCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within the suite.
    const char* name;
    const char* address;
    const char* hardware; // empty: nothing is told
};

class ProcNetArpLookUp : public testing::TestWithParam<TArpCase> {};

TEST_P(ProcNetArpLookUp, TellsOnlyAResolvedAddress)
{
    const auto row = TrustworthyRowFor(ParseProcNetArp(ProcNetArp), GetParam().address);
    // A missing row is turned into empty text, so one comparison serves both the told and the
    // untold cases.
    EXPECT_EQ(row ? HardwareAddressText(row->Hardware) : "", GetParam().hardware);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcNetArpLookUp,
    testing::Values(TArpCase{"Resolved", "198.18.0.2", "02:00:00:00:00:02"},
        TArpCase{"BeingResolved", "198.18.0.3", ""}, TArpCase{"Permanent", "198.18.0.4", "0a:1b:2c:3d:4e:5f"},
        TArpCase{"UnreadableHardware", "198.18.0.5", ""}, TArpCase{"NotInTheTable", "198.18.0.9", ""},
        // A prefix of a listed address is another address.
        TArpCase{"APrefixIsNoMatch", "198.18.0.", ""}),
    [](const testing::TestParamInfo<TArpCase>& info) { return std::string(info.param.name); });

// An rtnetlink dump built as the kernel lays it out, in the host's byte order.
class TDump {
public:
    // Appends one neighbour message and returns the dump, so that calls can be chained in the
    // order the kernel would send them. An empty lladdr leaves the hardware attribute out
    // altogether, as for an entry still being resolved.
    TDump& Neighbour(uint8_t family, int32_t ifindex, uint16_t nud, std::vector<uint8_t> dst, std::vector<uint8_t> lladdr)
    {
        // The fixed part that precedes the attributes: family at byte 0, interface index at 4,
        // state at 8. Bytes not set here stay zero.
        std::vector<uint8_t> body(12, 0);
        body[0] = family;
        std::memcpy(body.data() + 4, &ifindex, 4);
        std::memcpy(body.data() + 8, &nud, 2);
        Attribute(body, 1, dst);
        if (!lladdr.empty())
            Attribute(body, 2, lladdr);
        return Message(28, body);
    }
    TDump& Done() { return Message(3, std::vector<uint8_t>(4, 0)); }
    // A negative number reports a refusal, while 0 is an acknowledgement; both travel in the same
    // message type, so the reader has to look at the value.
    TDump& Error(int32_t error)
    {
        std::vector<uint8_t> body(20, 0);
        std::memcpy(body.data(), &error, 4);
        return Message(2, body);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    static void Attribute(std::vector<uint8_t>& body, uint16_t type, const std::vector<uint8_t>& data)
    {
        // The stored length counts the 4-byte header and the data but not the padding. Six
        // hardware bytes give a length of 10, while (10 + 3) & ~3 makes the attribute occupy 12
        // bytes.
        const uint16_t length = static_cast<uint16_t>(4 + data.size());
        const size_t at = body.size();
        body.resize(at + ((length + 3u) & ~3u), 0);
        // The pointer is taken after the resize, which may move the buffer; that is why the start
        // is remembered as an offset.
        std::memcpy(body.data() + at, &length, 2);
        std::memcpy(body.data() + at + 2, &type, 2);
        std::memcpy(body.data() + at + 4, data.data(), data.size());
    }
    // Adds the 16-byte header and the body at the end of the dump. Only length and type are filled
    // in; the other header fields stay zero. The start is rounded up to 4 bytes, so the next
    // message begins where the reader looks for it.
    TDump& Message(uint16_t type, const std::vector<uint8_t>& body)
    {
        const uint32_t length = static_cast<uint32_t>(16 + body.size());
        const size_t at = bytes_.size();
        bytes_.resize(at + ((length + 3u) & ~3u), 0);
        std::memcpy(bytes_.data() + at, &length, 4);
        std::memcpy(bytes_.data() + at + 4, &type, 2);
        std::memcpy(bytes_.data() + at + 16, body.data(), body.size());
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

const std::vector<uint8_t> FarMac = {0x02, 0, 0, 0, 0, 0x02};
const std::vector<uint8_t> OldMac = {0x02, 0, 0, 0, 0, 0x09};

TEST(NeighbourDump, ReadsIpv4NeighboursAndLeavesTheRestOut)
{
    TDump dump;
    // The second message is an IPv6 neighbour (family 10) placed between two IPv4 ones, so the
    // reader must step over it and carry on. Rows[1] is therefore the third message.
    dump.Neighbour(2, 7, 0x04, {198, 18, 0, 2}, FarMac)
        .Neighbour(10, 7, 0x02, std::vector<uint8_t>(16, 0xfe), FarMac)
        .Neighbour(2, 7, 0x01, {198, 18, 0, 3}, {})
        .Done();
    const auto batch = ParseNeighbourDump(dump.Bytes().data(), dump.Bytes().size());
    EXPECT_TRUE(batch.Done);
    EXPECT_FALSE(batch.Failed);
    ASSERT_EQ(batch.Rows.size(), 2u);
    EXPECT_EQ(batch.Rows[0].Address, "198.18.0.2");
    EXPECT_EQ(batch.Rows[0].InterfaceIndex, 7);
    EXPECT_EQ(batch.Rows[0].State, TNeighbourState::Stale);
    EXPECT_EQ(HardwareAddressText(batch.Rows[0].Hardware), "02:00:00:00:00:02");
    EXPECT_EQ(batch.Rows[1].State, TNeighbourState::Incomplete);
    EXPECT_TRUE(batch.Rows[1].Hardware.empty());
}

struct TStateCase {
    const char* name;
    uint16_t nud;
    bool told;
};

class NeighbourStates : public testing::TestWithParam<TStateCase> {};

// What a failed or resolving entry still holds may be another unit's (every player has
// the same address): only a resolved state is believed.
TEST_P(NeighbourStates, OnlyAResolvedStateIsBelieved)
{
    TDump dump;
    // The same valid hardware address is given in every case, so the state alone decides whether
    // the row is believed.
    dump.Neighbour(2, 3, GetParam().nud, {198, 18, 0, 2}, FarMac).Done();
    const auto batch = ParseNeighbourDump(dump.Bytes().data(), dump.Bytes().size());
    const auto row = TrustworthyRowFor(batch.Rows, "198.18.0.2");
    EXPECT_EQ(row.has_value(), GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(Nud, NeighbourStates,
    testing::Values(TStateCase{"Incomplete", 0x01, false}, TStateCase{"Reachable", 0x02, true},
        TStateCase{"Stale", 0x04, true}, TStateCase{"Delay", 0x08, true}, TStateCase{"Probe", 0x10, true},
        TStateCase{"Failed", 0x20, false}, TStateCase{"NoArp", 0x40, false}, TStateCase{"Permanent", 0x80, true},
        TStateCase{"Unknown", 0x00, false}),
    [](const testing::TestParamInfo<TStateCase>& info) { return std::string(info.param.name); });

TEST(NeighbourDump, AllZeroOrShortHardwareIsNotBelieved)
{
    TDump dump;
    // Both entries are in the reachable state 0x02, so only the hardware address can be the reason
    // for refusing them.
    dump.Neighbour(2, 3, 0x02, {198, 18, 0, 2}, std::vector<uint8_t>(6, 0))
        .Neighbour(2, 3, 0x02, {198, 18, 0, 3}, {1, 2, 3})
        .Done();
    const auto batch = ParseNeighbourDump(dump.Bytes().data(), dump.Bytes().size());
    // The parser still hands over both rows; it is TrustworthyRowFor that turns them down.
    ASSERT_EQ(batch.Rows.size(), 2u);
    EXPECT_FALSE(TrustworthyRowFor(batch.Rows, "198.18.0.2"));
    EXPECT_FALSE(TrustworthyRowFor(batch.Rows, "198.18.0.3"));
}

TEST(NeighbourDump, AReachableEntryComesBeforeARememberedOne)
{
    TDump dump;
    // The stale entry comes first and on another interface, so taking the first match would give
    // index 3 instead of 4.
    dump.Neighbour(2, 3, 0x04, {198, 18, 0, 2}, OldMac).Neighbour(2, 4, 0x02, {198, 18, 0, 2}, FarMac).Done();
    const auto batch = ParseNeighbourDump(dump.Bytes().data(), dump.Bytes().size());
    const auto row = TrustworthyRowFor(batch.Rows, "198.18.0.2");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->InterfaceIndex, 4);
}

// An error of -1 marks the batch as failed. An error of 0 ends it normally, so a caller waiting
// for the end does not take it for a refusal.
TEST(NeighbourDump, AnErrorOrAnAcknowledgementEndsTheDump)
{
    TDump refused;
    refused.Error(-1);
    const auto failed = ParseNeighbourDump(refused.Bytes().data(), refused.Bytes().size());
    EXPECT_TRUE(failed.Failed);
    TDump acknowledged;
    acknowledged.Error(0);
    const auto ended = ParseNeighbourDump(acknowledged.Bytes().data(), acknowledged.Bytes().size());
    EXPECT_TRUE(ended.Done);
    EXPECT_FALSE(ended.Failed);
}

// Cut anywhere, the bytes never lead the reader past their end (the sanitizer runs
// would tell), and a message cut short is a failure, not a row.
TEST(NeighbourDump, BytesCutAnywhereAreNeverReadPastTheirEnd)
{
    TDump dump;
    dump.Neighbour(2, 3, 0x02, {198, 18, 0, 2}, FarMac).Done();
    const std::vector<uint8_t>& whole = dump.Bytes();
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        // A copy of just the kept bytes lets a sanitizer notice a read past the end; in the full
        // buffer the same read would land on valid memory.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
        const auto batch = ParseNeighbourDump(cut.data(), cut.size());
        // The loop stops one byte short of the whole dump, so the closing message is never
        // complete and the batch must never count as done.
        EXPECT_FALSE(batch.Done) << keep;
        // The first message: its header, the neighbour's body, the address and the
        // hardware address attributes.
        const size_t firstMessage = 16 + 12 + 8 + 12;
        // The hardware attribute takes 12 bytes with padding, so the first message ends at 16 + 12
        // + 8 + 12 = 48. With 47 bytes there is no row, with 48 there is one, and cutting the
        // message after it does not take that row away.
        EXPECT_EQ(batch.Rows.size(), keep >= firstMessage ? 1u : 0u) << keep;
        // A header that can be read but promises more than is there.
        const bool headerCut = (keep >= 16 && keep < firstMessage) || keep >= firstMessage + 16;
        // The whole dump is 48 + 20 = 68 bytes. Keeping 0 to 15 or 48 to 63 leaves no complete
        // header to judge, so that is no failure; 16 to 47 and 64 to 67 show a header whose
        // message is cut, and that is.
        EXPECT_EQ(batch.Failed, headerCut) << keep;
    }
}

TEST(NeighbourTable, ALoopbackClientHasNoHardwareAddress)
{
    // This asks the running system's table, not a fixture. The two functions report the absence
    // differently: empty text here, no value from NeighbourOf.
    EXPECT_EQ(HardwareAddressOf("127.0.0.1"), "");
    EXPECT_FALSE(NeighbourOf("127.0.0.1"));
}

} // namespace
} // namespace quarnel
