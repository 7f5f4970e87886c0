// What the journal's thread adds to a row: the player's connection, while the table still
// names the same unit, and a raw image's digest, only while the file is as it was served.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "JournalTestFolder.h"
#include "journal/RowFacts.h"
#include "platform/Sha256.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;

TJournalRow PlayersRow()
{
    TJournalRow row;
    row.Asked = std::chrono::system_clock::now();
    row.PlayerAddress = "198.18.0.2";
    row.HardwareAddress = "02:00:00:00:00:02";
    return row;
}

TRowFactsSeams TableWith(std::optional<TNeighbour> entry, int* digests = nullptr)
{
    TRowFactsSeams seams = SystemRowFactsSeams();
    seams.NeighbourOf = [entry](const std::string&) { return entry; };
    if (digests) {
        auto real = seams.DigestOfFile;
        seams.DigestOfFile = [real, digests](const std::string& path) {
            ++*digests;
            return real(path);
        };
    }
    return seams;
}

TEST(RowFacts, TheConnectionIsTheEntrysWhenItNamesTheSameUnit)
{
    TRowFacts facts(TableWith(TNeighbour{"02:00:00:00:00:02", "enp3s0"}));
    TJournalRow row = PlayersRow();
    facts.Complete(row);
    EXPECT_EQ(row.Connection, "enp3s0");
}

TEST(RowFacts, AnEntryOfAnotherUnitOrNoneLeavesTheConnectionOut)
{
    for (const auto& entry : {std::optional<TNeighbour>(TNeighbour{"02:00:00:00:00:09", "enp3s0"}), std::optional<TNeighbour>()}) {
        TRowFacts facts(TableWith(entry));
        TJournalRow row = PlayersRow();
        facts.Complete(row);
        EXPECT_EQ(row.Connection, "");
    }
    // Without the player's own hardware address there is nothing to match.
    TRowFacts facts(TableWith(TNeighbour{"02:00:00:00:00:02", "enp3s0"}));
    TJournalRow row = PlayersRow();
    row.HardwareAddress.clear();
    facts.Complete(row);
    EXPECT_EQ(row.Connection, "");
}

TEST(RowFacts, ARawImageGetsTheDigestOfItsBytesWorkedOutOnce)
{
    testing::TTestFolder folder;
    const auto image = folder.Path() / "fw.bin";
    const std::string bytes(100000, 'q');
    testing::WriteFile(image, bytes);
    int digests = 0;
    TRowFacts facts(TableWith(std::nullopt, &digests));
    TSha256 sha;
    sha.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string expected = HexOf(sha.Finish());
    for (int i = 0; i < 3; ++i) {
        TJournalRow row = PlayersRow();
        row.Asked += 1h;
        row.ImageKind = "bin";
        row.ImagePath = image.string();
        facts.Complete(row);
        EXPECT_EQ(row.Sha256, expected);
    }
    EXPECT_EQ(digests, 1);
}

TEST(RowFacts, ARawImageWrittenSinceTheRequestGetsNoDigest)
{
    testing::TTestFolder folder;
    const auto image = folder.Path() / "fw.bin";
    testing::WriteFile(image, "bytes");
    TRowFacts facts(TableWith(std::nullopt));
    TJournalRow row = PlayersRow();
    row.Asked -= 1h;
    row.ImageKind = "bin";
    row.ImagePath = image.string();
    facts.Complete(row);
    EXPECT_EQ(row.Sha256, "");
}

TEST(RowFacts, ARomKeepsTheDigestItsCheckGaveAndAMissingFileGetsNone)
{
    TRowFacts facts(TableWith(std::nullopt));
    TJournalRow rom = PlayersRow();
    rom.ImageKind = "rom";
    rom.ImagePath = "/nowhere/fw.rom";
    rom.Sha256 = std::string(64, 'b');
    facts.Complete(rom);
    EXPECT_EQ(rom.Sha256, std::string(64, 'b'));
    TJournalRow gone = PlayersRow();
    gone.ImageKind = "bin";
    gone.ImagePath = "/nowhere/fw.bin";
    facts.Complete(gone);
    EXPECT_EQ(gone.Sha256, "");
}

} // namespace
} // namespace quarnel
