// The journal as a listener of serving: one row for every request that reached the
// loader, with what the request, the image and the transfer's course told.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "journal/FlashJournal.h"

namespace quarnel {
namespace {

using namespace std::chrono;

// Drives a TFlashJournal by hand through the calls a server would make and checks the rows it
// gives back. The bench collects the rows in a vector and supplies both clocks from plain fields,
// so time moves when a test moves it. Granted opens a transfer, Progress and BrokenOffBecause add
// to it, and Ended turns it into a row; Refused and SeenInTestMode give their row at once. The
// clocks and the vector stand before the journal because its callbacks reach them through the
// bench, which must therefore stay where it was built.
struct TJournalBench {
    std::vector<TJournalRow> rows;
    system_clock::time_point wall = sys_days{year{2027} / 1 / 4} + hours(6);
    steady_clock::time_point steady{};
    TFlashJournal journal{[this](TJournalRow row) { rows.push_back(std::move(row)); },
        TJournalClock{[this] { return wall; }, [this] { return steady; }, [](system_clock::time_point) { return 3 * 3600; }}};
};

// The later calls name a transfer by this address and port, so a test must repeat both exactly.
// The image is filled by position: the fifth text is read back as FirmwareVersion and the seventh
// as Sha256.
TJournalRequest Request(int32_t port = 1234)
{
    TJournalRequest request;
    request.PlayerAddress = "198.18.0.2";
    request.PlayerPort = port;
    request.HardwareAddress = "02:00:00:00:00:02";
    request.Connection = "enp3s0";
    request.RequestedName = "vmlinux.bin";
    request.Image = {"/fw/162-rus.rom", "162-rus.rom", "rom", "HD-700", "162-rus", "14.03.2019", std::string(64, 'c')};
    return request;
}

TEST(FlashJournal, AWholeTransferIsOneRowAtItsEnd)
{
    TJournalBench bench;
    bench.journal.Granted(Request(), 70000);
    EXPECT_TRUE(bench.rows.empty());
    // Only the steady clock moves. The duration must come from it, while Asked comes from the wall
    // clock, which stays at 06:00 UTC.
    bench.steady += milliseconds(2500);
    bench.journal.Progress("198.18.0.2", 1234, 35000, 70000);
    // Progress tells the total so far, not an increment: 35000 and then 70000 make 70000 bytes
    // sent, not 105000.
    bench.journal.Progress("198.18.0.2", 1234, 70000, 70000);
    bench.journal.Ended("198.18.0.2", 1234, true);
    ASSERT_EQ(bench.rows.size(), 1u);
    const TJournalRow& row = bench.rows[0];
    EXPECT_EQ(row.Asked, bench.wall);
    EXPECT_EQ(row.UtcOffsetSeconds, 3 * 3600);
    EXPECT_EQ(row.Duration, milliseconds(2500));
    EXPECT_EQ(row.HardwareAddress, "02:00:00:00:00:02");
    EXPECT_EQ(row.Connection, "enp3s0");
    EXPECT_EQ(row.RequestedName, "vmlinux.bin");
    EXPECT_EQ(row.Mode, TJournalMode::Served);
    EXPECT_EQ(row.FirmwareVersion, "162-rus");
    EXPECT_EQ(row.Sha256, std::string(64, 'c'));
    EXPECT_EQ(row.BytesSent, 70000);
    EXPECT_EQ(row.BytesTotal, 70000);
    EXPECT_EQ(row.Ending, TJournalEnding::Whole);
    EXPECT_EQ(row.Why, "");
    EXPECT_EQ(bench.journal.Open(), 0u);
}

TEST(FlashJournal, AWholeTransferThatToldNothingSentItsTotal)
{
    TJournalBench bench;
    bench.journal.Granted(Request(), 70000);
    // With no Progress told, success itself stands for the whole size given to Granted, so 70000
    // bytes count as sent.
    bench.journal.Ended("198.18.0.2", 1234, true);
    ASSERT_EQ(bench.rows.size(), 1u);
    EXPECT_EQ(bench.rows[0].BytesSent, 70000);
}

TEST(FlashJournal, ABrokenOffTransferKeepsHowFarItGotAndWhy)
{
    TJournalBench bench;
    bench.journal.Granted(Request(), 70000);
    bench.journal.Progress("198.18.0.2", 1234, 35328, 70000);
    // The reason has to come before Ended, which makes the row and takes the reason along.
    bench.journal.BrokenOffBecause("198.18.0.2", 1234, "плеер перестал отвечать");
    bench.journal.Ended("198.18.0.2", 1234, false);
    ASSERT_EQ(bench.rows.size(), 1u);
    EXPECT_EQ(bench.rows[0].Ending, TJournalEnding::BrokenOff);
    EXPECT_EQ(bench.rows[0].BytesSent, 35328);
    EXPECT_EQ(bench.rows[0].Why, "плеер перестал отвечать");
}

TEST(FlashJournal, ABrokenOffTransferWithoutProgressSentNothingKnown)
{
    TJournalBench bench;
    bench.journal.Granted(Request(), 70000);
    bench.journal.Ended("198.18.0.2", 1234, false);
    ASSERT_EQ(bench.rows.size(), 1u);
    // An empty BytesSent means unknown. It is not the 0 of a refused request, where it is certain
    // that nothing went out.
    EXPECT_FALSE(bench.rows[0].BytesSent);
}

TEST(FlashJournal, ARefusedRequestIsARowAtOnce)
{
    TJournalBench bench;
    bench.journal.Refused(Request(), "Ощибка в заголовке файла прошивки, передача прервана!");
    ASSERT_EQ(bench.rows.size(), 1u);
    EXPECT_EQ(bench.rows[0].Ending, TJournalEnding::Refused);
    EXPECT_EQ(bench.rows[0].Mode, TJournalMode::Served);
    EXPECT_EQ(bench.rows[0].BytesSent, 0);
    // Nothing was granted, so there is no transfer to time, and the duration stays empty rather
    // than zero.
    EXPECT_FALSE(bench.rows[0].Duration);
    EXPECT_EQ(bench.rows[0].Why, "Ощибка в заголовке файла прошивки, передача прервана!");
    EXPECT_EQ(bench.journal.Open(), 0u);
}

TEST(FlashJournal, ARequestInTestModeIsARowAtOnce)
{
    TJournalBench bench;
    bench.journal.SeenInTestMode(Request());
    ASSERT_EQ(bench.rows.size(), 1u);
    EXPECT_EQ(bench.rows[0].Mode, TJournalMode::Test);
    EXPECT_EQ(bench.rows[0].Ending, TJournalEnding::SeenInTestMode);
}

TEST(FlashJournal, TwoTransfersOfOnePlayerEndEachWithItsOwnRow)
{
    TJournalBench bench;
    TJournalRequest other = Request(1234);
    other.Image.FirmwareVersion = "163-rus";
    bench.journal.Granted(Request(1234), 70000);
    // The same address and port are granted again while the first transfer is still open. The
    // second grant must not replace the first: the first Ended closes the older one (162-rus), the
    // next Ended for that port closes the newer (163-rus). Port 999 ends in between and must touch
    // neither.
    bench.journal.Granted(other, 80000);
    bench.journal.Granted(Request(999), 70000);
    bench.journal.Ended("198.18.0.2", 1234, false);
    bench.journal.Ended("198.18.0.2", 999, true);
    bench.journal.Ended("198.18.0.2", 1234, true);
    ASSERT_EQ(bench.rows.size(), 3u);
    EXPECT_EQ(bench.rows[0].FirmwareVersion, "162-rus");
    EXPECT_EQ(bench.rows[0].Ending, TJournalEnding::BrokenOff);
    EXPECT_EQ(bench.rows[2].FirmwareVersion, "163-rus");
    // The total belongs to the second grant; 70000 here would mean that the two transfers had been
    // mixed up.
    EXPECT_EQ(bench.rows[2].BytesSent, 80000);
}

TEST(FlashJournal, AnEndOfATransferNeverGrantedMakesNoRow)
{
    TJournalBench bench;
    // None of the three calls may open a transfer by itself, or the Ended below would turn it into
    // a row.
    bench.journal.Progress("198.18.0.9", 1, 10, 20);
    bench.journal.BrokenOffBecause("198.18.0.9", 1, "x");
    bench.journal.Ended("198.18.0.9", 1, false);
    EXPECT_TRUE(bench.rows.empty());
}

} // namespace
} // namespace quarnel
