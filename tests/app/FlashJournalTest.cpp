// The flash journal as the window keeps it: a row for each request, with what the log,
// the image's header and its check know, and the player's hardware address, which the
// log shows beside the player's address; the start-up line that names the file; a
// journal that cannot be written told once while serving goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "LoopbackFetch.h"
#include "app/FlashJournalFollower.h"
#include "app/Form1.h"
#include "journal/JournalCsv.h"
#include "journal/JournalTexts.h"
#include "platform/MainThread.h"
#include "platform/Sha256.h"
#include "platform/Stream.h"

namespace quarnel::test {
namespace {

namespace J = JournalTexts;

using TRecord = std::vector<std::string>;

// The file's records as a CSV reader with ';' reads them (RFC 4180), the header row first.
std::vector<TRecord> ReadJournal(const std::filesystem::path& file)
{
    // Binary mode keeps the CR LF pairs that end the records. A file that cannot be opened reads
    // as empty text and gives no records, which lets AwaitRows poll before the journal exists.
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The UTF-8 byte order mark would otherwise stick to the first header field and spoil its
    // comparison.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<TRecord> records;
    TRecord record;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. The extra step
            // skips the second quote, which would otherwise close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Semicolons and line breaks inside quotes land here as plain text and end neither
                // field nor record.
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            record.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR LF outside quotes ends a record. The last field has no semicolon after it,
            // so it is added here.
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CR LF is dropped, so a row that is only partly written is not counted
    // yet.
    return records;
}

// Positions of the columns in a record, in the file's order, so a new column must be added at the
// same place here. ColumnCount stays last: its value, 18, is the number of columns.
enum TColumn {
    When, Duration, Ip, Mac, Connection, Asked, Mode, Image, ImagePath, Kind, Model, Version, BuildDate, Sha256, Sent, Total,
    Ending, Why, ColumnCount
};

// A harness whose journal goes to a folder of the test's own and whose hardware addresses are made
// up. The constructor does not start the window, so a test can still change both before Start.
class TJournalBench {
public:
    TJournalBench()
    {
        // The optionals are nested: the inner one says whether there is a data folder at all, and
        // the last test leaves it empty.
        harness.JournalFolder = std::optional<std::filesystem::path>(Utf8ToPath(harness.PathOf("data")) / "quarnel");
        // Loopback gets a fixed address; for any other the lookup returns an empty string, meaning
        // unknown.
        harness.LookUpHardwareAddress = [](const std::string& ipv4) { return ipv4 == "127.0.0.1" ? "02:00:00:00:00:02" : ""; };
    }
    std::filesystem::path File() const
    {
        const auto folder = *(*harness.JournalFolder);
        std::filesystem::path found;
        std::error_code ignored;
        // With the error code a missing folder yields no entries instead of throwing, and the path
        // returned is empty. If there were several files, the last one listed would win, so the
        // tests count on a single journal.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            found = entry.path();
        return found;
    }
    // Serves the hand-over until the journal holds this many rows below its header.
    std::vector<TRecord> AwaitRows(size_t rows)
    {
        // Holds the latest reading and is returned even when the wait runs out, so callers assert
        // the number of records before indexing.
        std::vector<TRecord> records;
        PumpUntil(
            harness.View,
            [&] {
                records = ReadJournal(File());
                // One more than the rows asked for, because the header is a record too;
                // AwaitRows(0) waits for the header alone.
                return records.size() >= rows + 1;
            },
            10000);
        return records;
    }

    TFormHarness harness;
};

// The expected digest is reckoned from the bytes the test wrote, not from anything the window
// reports.
std::string Sha256Of(const std::vector<uint8_t>& bytes)
{
    TSha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return HexOf(sha.Finish());
}

TEST(FlashJournalInTheWindow, TheStartUpNamesTheFileAndItStartsWithItsHeader)
{
    TJournalBench bench;
    WriteRom(bench.harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 1));
    bench.harness.Start();
    const auto records = bench.AwaitRows(0);
    ASSERT_EQ(records.size(), 1u);
    // Ties the enum above to the file: a column added or dropped in only one of them fails here.
    ASSERT_EQ(records[0].size(), static_cast<size_t>(ColumnCount));
    EXPECT_EQ(records[0][When], "Дата и время");
    const auto& log = bench.harness.Log();
    // The whole line must match, label and full path together.
    EXPECT_NE(std::find(log.begin(), log.end(), J::JournalFileLabel + PathToUtf8(bench.File())), log.end());
    EXPECT_EQ(bench.File().filename().string().rfind("quarnel-", 0), 0u);
}

TEST(FlashJournalInTheWindow, AWholeFlashIsARowWithTheUnitTheImageAndItsDigest)
{
    TJournalBench bench;
    // The row's sizes and digest cover this payload alone: 100007 bytes, without the header
    // WriteRom puts before it.
    const std::vector<uint8_t> payload = Payload(100007, 24);
    const std::string path = bench.harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), payload);
    bench.harness.Start();
    const size_t before = bench.harness.Log().size();

    const TFetchResult fetch = FetchOverLoopback(bench.harness.View, bench.harness.ServerPort());
    ASSERT_TRUE(fetch.completed);

    const auto records = bench.AwaitRows(1);
    ASSERT_EQ(records.size(), 2u);
    const TRecord& row = records[1];
    ASSERT_EQ(row.size(), static_cast<size_t>(ColumnCount));
    EXPECT_EQ(row[Ip], "127.0.0.1");
    EXPECT_EQ(row[Mac], "02:00:00:00:00:02");
    // The name the player asked for is kept as it came, although the image served has another
    // name.
    EXPECT_EQ(row[Asked], "any-name-at-all.img");
    EXPECT_EQ(row[Mode], J::ModeServed);
    EXPECT_EQ(row[Image], "162-rus.rom");
    EXPECT_EQ(row[ImagePath], path);
    EXPECT_EQ(row[Kind], "rom");
    EXPECT_EQ(row[Model], "Велмора MX-410");
    EXPECT_EQ(row[Version], "2.17.3");
    EXPECT_EQ(row[BuildDate], "2026-11-20");
    EXPECT_EQ(row[Sha256], Sha256Of(payload));
    EXPECT_EQ(row[Sent], "100007");
    EXPECT_EQ(row[Total], "100007");
    EXPECT_EQ(row[Ending], J::EndingWhole);
    EXPECT_EQ(row[Why], "");
    // The duration differs from run to run, so only its decimal comma is checked.
    EXPECT_NE(row[Duration].find(','), std::string::npos) << row[Duration];
    const auto lines = bench.harness.LogSince(before);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Адрес плеера: 127.0.0.1 (MAC 02:00:00:00:00:02)"), lines.end());
}

TEST(FlashJournalInTheWindow, ARawImagesRowCarriesTheDigestOfItsBytes)
{
    TJournalBench bench;
    const std::vector<uint8_t> bytes = Payload(50001, 5);
    // The default image for the start; the raw one replaces it below, before the player asks.
    WriteRom(bench.harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 1));
    bench.harness.Start();
    const std::string path = bench.harness.PathOf("fw.bin");
    WriteBytes(path, bytes);
    bench.harness.ChooseFirmware(path);
    const TFetchResult fetch = FetchOverLoopback(bench.harness.View, bench.harness.ServerPort());
    ASSERT_TRUE(fetch.completed);
    const auto records = bench.AwaitRows(1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][Kind], "bin");
    // A raw image has no header to take a model from, and its digest covers the whole file.
    EXPECT_EQ(records[1][Model], "");
    EXPECT_EQ(records[1][Sha256], Sha256Of(bytes));
    EXPECT_EQ(records[1][Sent], "50001");
}

TEST(FlashJournalInTheWindow, AFlashBrokenOffKeepsHowFarItGotAndWhy)
{
    TJournalBench bench;
    WriteRom(bench.harness.PathOf("162-rus.rom"), GoodHeader(), Payload(200000, 26));
    bench.harness.Start();
    // The 20 makes the player give up early, well before the 200000 bytes are through.
    const TFetchResult fetch = FetchOverLoopback(bench.harness.View, bench.harness.ServerPort(), 20);
    ASSERT_FALSE(fetch.completed);
    const auto records = bench.AwaitRows(1);
    ASSERT_EQ(records.size(), 2u);
    const TRecord& row = records[1];
    EXPECT_EQ(row[Ending], J::EndingBrokenOff);
    EXPECT_EQ(row[Why], J::PlayerStopped);
    EXPECT_EQ(row[Total], "200000");
    // std::stoll throws on an empty string, so an empty field has to stop the test first.
    ASSERT_FALSE(row[Sent].empty());
    EXPECT_LT(std::stoll(row[Sent]), 200000);
}

TEST(FlashJournalInTheWindow, TestModeAndARefusalAreRowsAtOnce)
{
    TJournalBench bench;
    const std::string path = bench.harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), Payload(1000, 2));
    bench.harness.Start();
    // The first request is made in test mode and the second in normal mode with the image gone.
    // The fetch results are not checked, as the rows tell both outcomes.
    bench.harness.View.TestMode = true;
    FetchOverLoopback(bench.harness.View, bench.harness.ServerPort());
    bench.harness.View.TestMode = false;
    // Deleted only after the start, so the window has already accepted the image when the request
    // finds it missing.
    std::filesystem::remove(Utf8ToPath(path));
    FetchOverLoopback(bench.harness.View, bench.harness.ServerPort());
    const auto records = bench.AwaitRows(2);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1][Mode], J::ModeTest);
    EXPECT_EQ(records[1][Ending], J::EndingSeen);
    // Test mode reads the image's header too, so the version is known.
    EXPECT_EQ(records[1][Version], "2.17.3");
    EXPECT_EQ(records[2][Mode], J::ModeServed);
    EXPECT_EQ(records[2][Ending], J::EndingRefused);
    EXPECT_NE(records[2][Why].find("пропал"), std::string::npos) << records[2][Why];
    // Refused before its header was read: the header read last is not this request's.
    EXPECT_EQ(records[2][Version], "");
    EXPECT_EQ(records[2][Model], "");
    // A refusal writes a zero here, not an empty field.
    EXPECT_EQ(records[2][Sent], "0");
}

TEST(FlashJournalInTheWindow, AnUnknownHardwareAddressIsLeftOutOfTheLogAndTheRow)
{
    TJournalBench bench;
    bench.harness.LookUpHardwareAddress = [](const std::string&) { return std::string(); };
    WriteRom(bench.harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 3));
    bench.harness.Start();
    const size_t before = bench.harness.Log().size();
    ASSERT_TRUE(FetchOverLoopback(bench.harness.View, bench.harness.ServerPort()).completed);
    const auto records = bench.AwaitRows(1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][Mac], "");
    const auto lines = bench.harness.LogSince(before);
    // The line is compared whole, so a leftover "(MAC ...)" would fail.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Адрес плеера: 127.0.0.1"), lines.end());
}

// A file stands where the folder would be made, so that it fails for root as well.
TEST(FlashJournalInTheWindow, AFolderThatCannotBeWrittenIsToldOnceAndServingGoesOn)
{
    TJournalBench bench;
    WriteBytes(bench.harness.PathOf("data"), {1, 2, 3});
    WriteRom(bench.harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 4));
    bench.harness.Start();
    // Each flash adds a row that cannot be written, giving two more occasions for the notice after
    // the one at the start.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(FetchOverLoopback(bench.harness.View, bench.harness.ServerPort()).completed);
    // Counts by the beginning of the line, so whatever follows the head does not matter.
    const auto told = [&] {
        return std::count_if(bench.harness.Log().begin(), bench.harness.Log().end(),
            [](const std::string& line) { return line.rfind(J::NotWrittenHead, 0) == 0; });
    };
    ASSERT_TRUE(PumpUntil(bench.harness.View, [&] { return told() >= 1; }, 10000));
    // The two rows' tries after the start's are not told again.
    ASSERT_TRUE(bench.harness.Form().Journal()->WaitUntilWritten(std::chrono::seconds(10)));
    // Runs what the journal has queued for the main thread. Without it a second notice could still
    // be waiting unseen, and the count of one would prove nothing.
    MainThread::CheckSynchronize();
    EXPECT_EQ(told(), 1);
    EXPECT_TRUE(bench.harness.ServerActive());
}

TEST(FlashJournalInTheWindow, WithoutADataFolderTheStartUpSaysSo)
{
    TFormHarness harness;
    // Sets the outer optional and leaves the inner one empty: there is no data folder, as opposed
    // to one that cannot be written.
    harness.JournalFolder = std::optional<std::filesystem::path>();
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 5));
    harness.Start();
    ASSERT_TRUE(PumpUntil(
        harness.View,
        [&] {
            // The text is looked for anywhere in a line, and pumping goes on until it turns up,
            // since it need not be in the log when Start returns.
            return std::any_of(harness.Log().begin(), harness.Log().end(),
                [](const std::string& line) { return line.find(J::NoDataFolder) != std::string::npos; });
        },
        10000));
}

} // namespace
} // namespace quarnel::test
