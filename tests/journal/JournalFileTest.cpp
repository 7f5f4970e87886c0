// The journal's file on a real disk: a new file starts with its header, rows go at its
// end, a row left torn by an earlier run is cut off at the next append, a folder that
// cannot be written fails without touching anything, and writers at once never mix
// their rows. The file reads in Python's csv module as a spreadsheet would read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "JournalTestFolder.h"
#include "journal/JournalCsv.h"
#include "journal/JournalFile.h"

namespace quarnel {
namespace {

using testing::ReadFile;
using testing::TTestFolder;
using testing::WriteFile;

std::string Row(const std::string& name)
{
    TJournalRow row;
    row.PlayerAddress = "198.18.0.2";
    row.RequestedName = name;
    row.ImageName = "162-rus.rom";
    row.Ending = TJournalEnding::Whole;
    return JournalLine(row);
}

TEST(JournalFile, ANewFileStartsWithItsHeaderAndRowsFollowInOrder)
{
    TTestFolder folder;
    const auto file = folder.Path() / "month" / "quarnel-2027-01.csv";
    const TJournalAppend first = AppendToJournal(file, Row("a"), -1);
    ASSERT_EQ(first.Trouble, TJournalTrouble::None);
    const TJournalAppend second = AppendToJournal(file, Row("b") + Row("c"), first.End);
    ASSERT_EQ(second.Trouble, TJournalTrouble::None);
    EXPECT_FALSE(second.TornRowRemoved);
    const std::string expected = JournalFileStart() + Row("a") + Row("b") + Row("c");
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(second.End, static_cast<int64_t>(expected.size()));
}

TEST(JournalFile, NothingToAppendOnlyMakesTheFileReady)
{
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    ASSERT_EQ(AppendToJournal(file, "", -1).Trouble, TJournalTrouble::None);
    EXPECT_EQ(ReadFile(file), JournalFileStart());
    ASSERT_EQ(AppendToJournal(file, "", -1).Trouble, TJournalTrouble::None);
    EXPECT_EQ(ReadFile(file), JournalFileStart());
}

struct TTornCase {
    const char* name;
    std::string fragment;
};

class TornLastRow : public ::testing::TestWithParam<TTornCase> {};

// What a killed or unpowered writer may leave behind its last whole row.
TEST_P(TornLastRow, IsCutOffAtTheNextAppend)
{
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    const std::string whole = JournalFileStart() + Row("a");
    WriteFile(file, whole + GetParam().fragment);
    const TJournalAppend result = AppendToJournal(file, Row("b"), -1);
    ASSERT_EQ(result.Trouble, TJournalTrouble::None);
    EXPECT_TRUE(result.TornRowRemoved);
    EXPECT_EQ(ReadFile(file), whole + Row("b"));
}

INSTANTIATE_TEST_SUITE_P(Fragments, TornLastRow,
    ::testing::Values(TTornCase{"HalfARow", Row("half").substr(0, 30)},
        TTornCase{"AllButTheLineFeed", Row("half").substr(0, Row("half").size() - 1)},
        // Ends in a line break, but one inside the quoted name.
        TTornCase{"InsideAQuotedBreak", Row("two\r\nlines").substr(0, Row("two\r\nlines").find('\n') + 1)},
        TTornCase{"ZerosOfAPowerCut", std::string(40, '\0')}),
    [](const ::testing::TestParamInfo<TTornCase>& info) { return std::string(info.param.name); });

TEST(JournalFile, ATornHeaderIsWrittenAgain)
{
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    WriteFile(file, JournalFileStart().substr(0, 20));
    const TJournalAppend result = AppendToJournal(file, Row("a"), -1);
    ASSERT_EQ(result.Trouble, TJournalTrouble::None);
    EXPECT_TRUE(result.TornRowRemoved);
    EXPECT_EQ(ReadFile(file), JournalFileStart() + Row("a"));
}

// Another writer's rows since this writer's last append are looked at, not trusted.
TEST(JournalFile, AWriterThatKnowsAnOlderEndStillFindsATornRow)
{
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    const TJournalAppend first = AppendToJournal(file, Row("a"), -1);
    WriteFile(file, ReadFile(file) + Row("other") + "torn;");
    const TJournalAppend second = AppendToJournal(file, Row("b"), first.End);
    EXPECT_TRUE(second.TornRowRemoved);
    EXPECT_EQ(ReadFile(file), JournalFileStart() + Row("a") + Row("other") + Row("b"));
}

// Root may write anywhere, so the folder is made impossible for anyone: its place is
// taken by a file.
TEST(JournalFile, AFolderThatCannotBeMadeFailsAndLeavesNothing)
{
    TTestFolder folder;
    WriteFile(folder.Path() / "not-a-folder", "x");
    const auto file = folder.Path() / "not-a-folder" / "quarnel" / "quarnel-2027-01.csv";
    EXPECT_EQ(AppendToJournal(file, Row("a"), -1).Trouble, TJournalTrouble::Refused);
    EXPECT_EQ(ReadFile(folder.Path() / "not-a-folder"), "x");
}

#ifndef _WIN32
TEST(JournalFile, AFolderWithoutTheRightToWriteFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes a folder whatever its rights; the folder taken by a file covers it";
    TTestFolder folder;
    const auto locked = folder.Path() / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(AppendToJournal(locked / "quarnel-2027-01.csv", Row("a"), -1).Trouble, TJournalTrouble::Refused);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}
#endif

// Each writer appends rows whose names say who wrote them and which they are; the file
// must hold every one of them whole, each writer's in its own order.
void ExpectEveryRowWhole(const std::string& content, int writers, int rows)
{
    ASSERT_EQ(content.substr(0, JournalFileStart().size()), JournalFileStart());
    std::vector<int> next(static_cast<size_t>(writers), 0);
    size_t at = JournalFileStart().size();
    while (at < content.size()) {
        bool matched = false;
        for (int w = 0; w < writers && !matched; ++w) {
            const std::string expected = Row("writer " + std::to_string(w) + " row " + std::to_string(next[w]) + std::string(300, 'x'));
            if (content.compare(at, expected.size(), expected) == 0) {
                at += expected.size();
                ++next[static_cast<size_t>(w)];
                matched = true;
            }
        }
        ASSERT_TRUE(matched) << "no whole row at byte " << at;
    }
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(next[static_cast<size_t>(w)], rows) << "writer " << w;
}

void WriteRows(const std::filesystem::path& file, int writer, int rows)
{
    int64_t known = -1;
    for (int r = 0; r < rows; ++r) {
        const auto result
            = AppendToJournal(file, Row("writer " + std::to_string(writer) + " row " + std::to_string(r) + std::string(300, 'x')), known);
        known = result.Trouble == TJournalTrouble::None ? result.End : -1;
    }
}

TEST(JournalFile, WritersAtOnceNeverMixTheirRows)
{
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    constexpr int Writers = 4;
    constexpr int Rows = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] { WriteRows(file, w, Rows); });
    for (auto& thread : threads)
        thread.join();
    ExpectEveryRowWhole(ReadFile(file), Writers, Rows);
}

#ifndef _WIN32
// Two programs, not two threads: what keeps them apart is the lock and O_APPEND alone.
TEST(JournalFile, ProcessesAtOnceNeverMixTheirRows)
{
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    constexpr int Writers = 3;
    constexpr int Rows = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            WriteRows(file, w, Rows);
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectEveryRowWhole(ReadFile(file), Writers, Rows);
}

// Python's csv module, set to ';', reads every row with every column, the names with a
// separator, quotes and line breaks among them, byte for byte.
TEST(JournalFile, PythonsCsvReadsEveryRowAsWritten)
{
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    TTestFolder folder;
    const auto file = folder.Path() / "quarnel-2027-01.csv";
    const std::vector<std::string> names = {"plain.rom", "a;b", "say \"hi\"", "two\r\nlines", "=1+1", "прошивка"};
    std::string rows;
    for (const auto& name : names)
        rows += Row(name);
    ASSERT_EQ(AppendToJournal(file, rows, -1).Trouble, TJournalTrouble::None);
    const auto script = folder.Path() / "read.py";
    WriteFile(script,
        "import csv, sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    rows = list(csv.reader(f, delimiter=';'))\n"
        "assert rows[0][0] == 'Дата и время', rows[0]\n"
        "assert all(len(r) == 18 for r in rows), [len(r) for r in rows]\n"
        "names = [r[5] for r in rows[1:]]\n"
        "expected = ['plain.rom', 'a;b', 'say \"hi\"', 'two\\r\\nlines', \"'=1+1\", 'прошивка']\n"
        "assert names == expected, names\n");
    const std::string command = "python3 '" + script.string() + "' '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}
#endif

} // namespace
} // namespace quarnel
