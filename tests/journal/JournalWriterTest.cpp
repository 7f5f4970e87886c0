// The journal's writer thread: a row handed over returns at once however slow the disk;
// a journal that cannot be written is told once, tried again with the next row and told
// again when it works, and no row queued meanwhile is lost; what is queued at the end is
// written before the writer goes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "JournalTestFolder.h"
#include "journal/JournalCsv.h"
#include "journal/JournalTexts.h"
#include "journal/JournalWriter.h"
#include "journal/UtcOffset.h"
#include "platform/Stream.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;
namespace J = JournalTexts;

// Runs a TJournalWriter against a fake disk and a list of told lines, both passed in as callbacks,
// and in the last tests against a real file. A test hands over rows, waits with WaitUntilTried
// until the writer has made its attempt, then looks at the bytes and the lines. The callbacks run
// on the writer's thread, so both fakes guard their state with a mutex and give out copies. Most
// tests first wait for the attempt the writer makes at start, so that it is not mistaken for a
// row's.
TJournalRow RowNamed(const std::string& name)
{
    TJournalRow row;
    row.Asked = std::chrono::system_clock::now();
    row.RequestedName = name;
    return row;
}

// What the operator is told, from the writer's thread.
class TToldLines {
public:
    void Tell(const std::string& line)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A disk that fails or succeeds as the test says, and that can be held up.
class TFakeDisk {
public:
    // Ignores the file and the known end, and gathers all text in one string. A failed attempt
    // stores nothing, so the writer has to bring the same lines again.
    TJournalAppend Append(const std::filesystem::path&, const std::string& lines, int64_t)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting releases the mutex, so the test can still call Fail, Hold and Written while an
        // append is stuck here.
        released_.wait(lock, [this] { return !held_; });
        // Failed attempts count too, but one that is held up counts only once it is let go.
        ++tries_;
        if (trouble_ != TJournalTrouble::None)
            return {trouble_, false, 0};
        written_ += lines;
        return {TJournalTrouble::None, false, static_cast<int64_t>(written_.size())};
    }
    void Fail(TJournalTrouble trouble)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        trouble_ = trouble;
    }
    void Hold(bool held)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            held_ = held;
        }
        // Called after the lock is released, so the woken writer can take the mutex at once.
        released_.notify_all();
    }
    std::string Written()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }
    int Tries()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return tries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    TJournalTrouble trouble_ = TJournalTrouble::None;
    std::string written_;
    int tries_ = 0;
};

// The writer stands last so that it is destroyed first: its thread calls into the disk and the
// told lines, which must still exist then. It is held by pointer so that a test can end it early
// with reset.
struct TWriterBench {
    TFakeDisk disk;
    TToldLines told;
    std::unique_ptr<TJournalWriter> writer = std::make_unique<TJournalWriter>(
        std::filesystem::path("journal-folder"), [this](const std::string& line) { told.Tell(line); },
        [this](const std::filesystem::path& file, const std::string& lines, int64_t known) { return disk.Append(file, lines, known); });
};

TEST(JournalWriter, ARowHandedOverReturnsWhileTheDiskIsHeldUp)
{
    TWriterBench bench;
    // The attempt at start must be over before the disk is held, or the hold could catch that one
    // instead of a row's.
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    bench.disk.Hold(true);
    // Were a hand-over to wait for the disk, the loop would never end while it is held.
    for (int i = 0; i < 100; ++i)
        bench.writer->Write(RowNamed("row " + std::to_string(i)));
    EXPECT_EQ(bench.disk.Written(), "");
    bench.disk.Hold(false);
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    // Rows carry their moment; compare the names in order instead.
    const std::string written = bench.disk.Written();
    size_t at = 0;
    for (int i = 0; i < 100; ++i) {
        // Each search begins where the last name was found, so a row out of order is missed and
        // fails. The semicolons keep "row 1" from matching "row 10".
        at = written.find(";row " + std::to_string(i) + ";", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
}

TEST(JournalWriter, AFailureIsToldOnceRetriedWithTheNextRowAndLosesNothing)
{
    TWriterBench bench;
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    bench.disk.Fail(TJournalTrouble::DiskFull);
    bench.writer->Write(RowNamed("first"));
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    const int triesAfterFirst = bench.disk.Tries();
    bench.writer->Write(RowNamed("second"));
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    // Asks for more attempts rather than an exact number, because how often the writer tries per
    // row is not part of the promise.
    EXPECT_GT(bench.disk.Tries(), triesAfterFirst);
    auto lines = bench.told.Lines();
    // Two rows have failed by now, and still there is one line.
    ASSERT_EQ(lines.size(), 1u);
    // A search backwards from position 0 can match at the very start alone, so this checks how the
    // line begins.
    EXPECT_EQ(lines[0].rfind(std::string(J::NotWrittenHead) + J::DiskFull + J::NotWrittenMiddle, 0), 0u) << lines[0];

    bench.disk.Fail(TJournalTrouble::None);
    // The disk works again, but it takes a new row to make the writer try; this one brings the two
    // waiting rows along.
    bench.writer->Write(RowNamed("third"));
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    const std::string written = bench.disk.Written();
    const size_t first = written.find(";first;");
    const size_t second = written.find(";second;");
    const size_t third = written.find(";third;");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    // The rows that failed earlier must come before the new one, in the order they were handed
    // over.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    lines = bench.told.Lines();
    // One line for the failure and one for the recovery, whatever the number of rows between.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind(J::WrittenAgain, 0), 0u) << lines[1];
}

TEST(JournalWriter, AFolderThatCannotBeWrittenIsToldAtStart)
{
    TFakeDisk disk;
    disk.Fail(TJournalTrouble::Refused);
    TToldLines told;
    // The disk and the told lines are declared before the writer, so they outlive its thread.
    TJournalWriter writer(
        std::filesystem::path("journal-folder"), [&](const std::string& line) { told.Tell(line); },
        [&](const std::filesystem::path& file, const std::string& lines, int64_t known) { return disk.Append(file, lines, known); });
    // No row has been handed over, so the line checked below can only come from the attempt at
    // start.
    ASSERT_TRUE(writer.WaitUntilTried(10s));
    const auto lines = told.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(J::FolderRefused), std::string::npos) << lines[0];
}

TEST(JournalWriter, WritesWhatIsQueuedBeforeItGoes)
{
    TWriterBench bench;
    ASSERT_TRUE(bench.writer->WaitUntilTried(10s));
    bench.disk.Hold(true);
    bench.writer->Write(RowNamed("last"));
    // The disk must be let go before reset: the writer finishes its queue before it is gone, and
    // with the disk still held that would never end.
    bench.disk.Hold(false);
    bench.writer.reset();
    EXPECT_NE(bench.disk.Written().find(";last;"), std::string::npos);
}

TEST(JournalWriter, WithoutAFolderEveryRowIsLetGoAndThatIsToldOnce)
{
    TToldLines told;
    TJournalWriter writer(std::nullopt, [&](const std::string& line) { told.Tell(line); });
    writer.Write(RowNamed("a"));
    writer.Write(RowNamed("b"));
    // The wait must succeed here too: rows that are let go count as dealt with, or a caller would
    // sit out the whole timeout.
    ASSERT_TRUE(writer.WaitUntilTried(10s));
    EXPECT_EQ(told.Lines().size(), 1u);
    EXPECT_FALSE(writer.FileFor(std::chrono::system_clock::now()));
}

// The real file behind the writer: the month's file, header once, rows in order.
TEST(JournalWriter, RowsReachTheMonthsFileOnDisk)
{
    testing::TTestFolder folder;
    TToldLines told;
    {
        // The inner block ends the writer before the told lines are checked, so a line told while
        // it closes is seen as well.
        TJournalWriter writer(folder.Path(), [&](const std::string& line) { told.Tell(line); });
        writer.Write(RowNamed("a"));
        writer.Write(RowNamed("b"));
        ASSERT_TRUE(writer.WaitUntilTried(10s));
        const auto file = writer.FileFor(std::chrono::system_clock::now());
        ASSERT_TRUE(file);
        const std::string content = testing::ReadFile(*file);
        EXPECT_EQ(content.rfind(JournalFileStart(), 0), 0u);
        EXPECT_LT(content.find(";a;"), content.find(";b;"));
    }
    EXPECT_TRUE(told.Lines().empty());
}

// A half row an earlier run left is set right at the start, and the operator told so.
TEST(JournalWriter, AHalfRowLeftByAnEarlierRunIsCutOffAtTheStartAndTold)
{
    testing::TTestFolder folder;
    // The name is worked out from the local month, as the writer does it, so that both mean the
    // same file.
    const auto file = folder.Path() / JournalFileNameFor(std::chrono::system_clock::now(),
                                          UtcOffsetAt(std::chrono::system_clock::now()));
    const std::string whole = JournalFileStart() + JournalLine(RowNamed("earlier"));
    // The fragment has an open quote and no line break, so the last whole row ends where it
    // begins.
    testing::WriteFile(file, whole + "2027-01-04 10:00:00+03:00;1,0;\"half a na");
    TToldLines told;
    {
        TJournalWriter writer(folder.Path(), [&](const std::string& line) { told.Tell(line); });
        ASSERT_TRUE(writer.WaitUntilTried(10s));
    }
    const auto now = std::chrono::system_clock::now();
    // If the month turned, the writer opened another file and left this one alone, so the checks
    // below would prove nothing.
    if (file.filename() != JournalFileNameFor(now, UtcOffsetAt(now)))
        GTEST_SKIP() << "a new month began while the test ran";
    // No row was written, so the cut was made by the attempt at start.
    EXPECT_EQ(testing::ReadFile(file), whole);
    const auto lines = told.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], J::TornRowRemoved + PathToUtf8(file));
}

} // namespace
} // namespace quarnel
