// The journal's rows as a spreadsheet and a CSV reader meet them: fields quoted by
// RFC 4180, formulas disarmed, the local time with its offset, the month's file name,
// and where a file's last whole row ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "journal/JournalCsv.h"

namespace quarnel {
namespace {

using namespace std::chrono;

// Gives the journal's text functions fixed input and compares their output byte for byte, with no
// disk and no real clock. Most checks are tables: a case struct holds the input, the expected
// result and a name that becomes part of the test's name, so names must be unique within a table
// and made of ASCII letters and digits. ServedRow builds one complete row, and RowCases alters
// copies of it for the other endings. The last table covers the reading side, where
// EndOfLastWholeRow finds how much of a damaged file can be kept.
struct TFieldCase {
    const char* name;
    std::string text;
    std::string field;
};

class CsvFields : public testing::TestWithParam<TFieldCase> {};

TEST_P(CsvFields, AreQuotedOnlyWhenTheyMustBe)
{
    EXPECT_EQ(CsvField(GetParam().text), GetParam().field);
}

// The separator, a quote or a line break puts a field in quotes, and quotes inside are doubled. A
// leading =, +, - or @ first gets an apostrophe, then the quoting follows: =HYPERLINK("x") becomes
// '=HYPERLINK("x") and, having quotes, is wrapped with them doubled. The first character alone
// decides, so a formula sign after a blank stays as it is.
INSTANTIATE_TEST_SUITE_P(Texts, CsvFields,
    testing::Values(TFieldCase{"Plain", "162-rus.rom", "162-rus.rom"}, TFieldCase{"Empty", "", ""},
        TFieldCase{"Cyrillic", "прошивка.rom", "прошивка.rom"},
        TFieldCase{"Separator", "a;b.rom", "\"a;b.rom\""},
        TFieldCase{"Quotes", "say \"hi\".rom", "\"say \"\"hi\"\".rom\""},
        TFieldCase{"LineBreak", "two\r\nlines", "\"two\r\nlines\""}, TFieldCase{"BareLf", "a\nb", "\"a\nb\""},
        // A comma is no separator here: a Russian spreadsheet's decimal mark.
        TFieldCase{"Comma", "a,b", "a,b"},
        TFieldCase{"Formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""}, TFieldCase{"Plus", "+1", "'+1"},
        TFieldCase{"Minus", "-x", "'-x"}, TFieldCase{"At", "@SUM(A1)", "'@SUM(A1)"},
        TFieldCase{"FormulaAfterABlankIsText", " =1", " =1"}),
    [](const testing::TestParamInfo<TFieldCase>& info) { return std::string(info.param.name); });

// Test moments are in UTC and the offset is passed separately, so the results do not depend on the
// time zone of the machine.
system_clock::time_point Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(JournalTime, IsTheLocalWallTimeWithItsOffset)
{
    // The milliseconds must be cut off, not rounded: 22.999 seconds print as 22.
    const auto at = Utc(2027, 1, 4, 6, 41, 22) + milliseconds(999);
    EXPECT_EQ(LocalTimeText(at, 3 * 3600), "2027-01-04 09:41:22+03:00");
    EXPECT_EQ(LocalTimeText(at, 0), "2027-01-04 06:41:22+00:00");
    // The sign stands once for hours and minutes together: -19800 seconds is -05:30, and 06:41
    // becomes 01:11.
    EXPECT_EQ(LocalTimeText(at, -(5 * 3600 + 30 * 60)), "2027-01-04 01:11:22-05:30");
    EXPECT_EQ(LocalTimeText(Utc(2026, 12, 31, 22, 0, 0), 3 * 3600), "2027-01-01 01:00:00+03:00");
}

TEST(JournalFileName, FollowsTheLocalMonth)
{
    EXPECT_EQ(JournalFileNameFor(Utc(2027, 1, 4, 6, 0, 0), 3 * 3600), "quarnel-2027-01.csv");
    // Still December in UTC, already January on the bench's clock.
    EXPECT_EQ(JournalFileNameFor(Utc(2026, 12, 31, 22, 0, 0), 3 * 3600), "quarnel-2027-01.csv");
    // The same moment as above with offset 0 belongs to December, so a row's file depends on the
    // offset as well as on the time.
    EXPECT_EQ(JournalFileNameFor(Utc(2026, 12, 31, 22, 0, 0), 0), "quarnel-2026-12.csv");
}

TEST(JournalFileStart, IsTheByteOrderMarkAndTheHeaderRow)
{
    const std::string start = JournalFileStart();
    // The UTF-8 byte order mark tells a spreadsheet the encoding; without it the Cyrillic header
    // may be read in a local code page.
    EXPECT_EQ(start.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(start.substr(3, start.find(';') - 3), "Дата и время");
    EXPECT_EQ(start.substr(start.size() - 2), "\r\n");
    // Seventeen separators make 18 columns, with none after the last. JournalLine must give the
    // same number, so a new column has to be added in both.
    EXPECT_EQ(std::count(start.begin(), start.end(), ';'), 17);
}

// A whole transfer with its details filled in, returned by value so that each case can alter its
// own copy. Mode and Why are left at their defaults, which the Whole case expects to read as a
// served transfer with an empty last field.
TJournalRow ServedRow()
{
    TJournalRow row;
    row.Asked = Utc(2027, 1, 4, 6, 41, 22);
    row.UtcOffsetSeconds = 3 * 3600;
    // In the row this is 83,4: seconds with one decimal behind a comma, which needs no quoting
    // because the separator is a semicolon.
    row.Duration = milliseconds(83449);
    row.PlayerAddress = "198.18.0.2";
    row.HardwareAddress = "02:00:00:00:00:02";
    row.Connection = "enp3s0";
    row.RequestedName = "vmlinux.bin";
    row.ImageName = "162-rus.rom";
    row.ImagePath = "/srv/fw/162-rus.rom";
    row.ImageKind = "rom";
    row.Model = "HD-700";
    row.FirmwareVersion = "162-rus";
    row.BuildDate = "14.03.2019";
    row.Sha256 = std::string(64, 'a');
    row.BytesSent = 70000;
    row.BytesTotal = 70000;
    row.Ending = TJournalEnding::Whole;
    return row;
}

struct TRowCase {
    const char* name;
    TJournalRow row;
    std::string line;
};

// The expected lines are spelled out rather than built with CsvField, so a moved or missing column
// shows. An optional value that is not set leaves its field empty, while a zero is written as 0: a
// refused row has "0;;" for bytes sent and total.
std::vector<TRowCase> RowCases()
{
    const std::string head = "2027-01-04 09:41:22+03:00;";
    const std::string who = "198.18.0.2;02:00:00:00:00:02;enp3s0;vmlinux.bin;";
    const std::string image = "162-rus.rom;/srv/fw/162-rus.rom;rom;HD-700;162-rus;14.03.2019;" + std::string(64, 'a') + ";";
    TJournalRow brokenOff = ServedRow();
    brokenOff.BytesSent = 35328;
    brokenOff.Ending = TJournalEnding::BrokenOff;
    brokenOff.Why = "плеер перестал отвечать";
    TJournalRow refused = ServedRow();
    refused.Duration.reset();
    refused.BytesSent = 0;
    refused.BytesTotal.reset();
    refused.Ending = TJournalEnding::Refused;
    refused.Why = "Заголовок rom файла неверен! Это не rom файл версии 1.0";
    // Copied from the refused row, so it keeps the empty duration, the 0 bytes sent and the empty
    // total.
    TJournalRow test = refused;
    test.Mode = TJournalMode::Test;
    test.Ending = TJournalEnding::SeenInTestMode;
    test.Why.clear();
    TJournalRow unknown = refused;
    unknown.HardwareAddress.clear();
    unknown.Connection.clear();
    unknown.PlayerAddress = "127.0.0.1";
    return {
        {"Whole", ServedRow(), head + "83,4;" + who + "загрузка;" + image + "70000;70000;целиком;\r\n"},
        {"BrokenOff", brokenOff, head + "83,4;" + who + "загрузка;" + image + "35328;70000;прервана;плеер перестал отвечать\r\n"},
        {"Refused", refused,
            head + ";" + who + "загрузка;" + image + "0;;отказ;Заголовок rom файла неверен! Это не rom файл версии 1.0\r\n"},
        {"SeenInTestMode", test, head + ";" + who + "тест;" + image + "0;;найден в режиме тест;\r\n"},
        {"NoHardwareAddressKnown", unknown,
            head + ";127.0.0.1;;;vmlinux.bin;загрузка;" + image + "0;;отказ;Заголовок rom файла неверен! Это не rom файл версии 1.0\r\n"},
    };
}

// GoogleTest registers this suite as Endings/JournalRows, so the plain test of the same suite name
// below does not clash with it.
class JournalRows : public testing::TestWithParam<TRowCase> {};

TEST_P(JournalRows, HoldEveryColumnInItsPlace)
{
    EXPECT_EQ(JournalLine(GetParam().row), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Endings, JournalRows, testing::ValuesIn(RowCases()),
    [](const testing::TestParamInfo<TRowCase>& info) { return std::string(info.param.name); });

TEST(JournalRows, ANameWithEveryTroubleStaysOneField)
{
    TJournalRow row = ServedRow();
    row.RequestedName = "a;\"b\"\r\nc";
    const std::string line = JournalLine(row);
    EXPECT_NE(line.find(";\"a;\"\"b\"\"\r\nc\";"), std::string::npos) << line;
    // The row spans two lines of text but is one record, so its end is the end of the string.
    EXPECT_EQ(EndOfLastWholeRow(line), line.size());
}

// The end is the number of bytes to keep, counted from the start of the file.
struct TTornCase {
    const char* name;
    std::string bytes;
    size_t end;
};

class TornRows : public testing::TestWithParam<TTornCase> {};

TEST_P(TornRows, EndAfterTheLastWholeRow)
{
    EXPECT_EQ(EndOfLastWholeRow(GetParam().bytes), GetParam().end);
}

// A row ends at a CR LF outside quotes. In WholeRows the header takes 3 bytes and the row 5, which
// gives 8. In DoubledQuotesStayInside three quotes precede the break, an odd number, so the field
// is still open and just the header's 3 bytes count. The zeros are built with a sized string
// because a literal would end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(Files, TornRows,
    testing::Values(TTornCase{"Nothing", "", 0}, TTornCase{"WholeRows", "h\r\na;b\r\n", 8},
        TTornCase{"CutInAField", "h\r\na;b\r\nc;d", 8}, TTornCase{"CutAfterTheCr", "h\r\na;b\r\nc;d\r", 8},
        // The break inside the quoted name is no row's end.
        TTornCase{"CutAfterAQuotedBreak", "h\r\na;\"x\r\n", 3},
        TTornCase{"QuotedBreakInAWholeRow", "h\r\na;\"x\r\ny\"\r\n", 13},
        TTornCase{"DoubledQuotesStayInside", "h\r\na;\"x\"\"\r\n", 3}, TTornCase{"TornHeader", "\xEF\xBB\xBFh;", 0},
        TTornCase{"ZerosAfterAPowerCut", std::string("h\r\n") + std::string(5, '\0'), 3}),
    [](const testing::TestParamInfo<TTornCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quarnel
