// The flash in sight: the running transfer's percentage in the title and on the taskbar
// button, the totals line after each transfer, the hourglass held while any transfer
// runs, and the name the player asked for, made safe for the log.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "FormHarness.h"
#include "LoopbackFetch.h"
#include "app/Figures.h"
#include "app/Form1.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

using Clock = std::chrono::steady_clock;

// The expected texts are spelled out here, so a changed wording in the window fails these tests
// until both agree.
const std::string kCaption = "Загрузчик прошивок формата rom и bin";
const std::string kFinished = "Прошивка залита в плеер, подождите 3-5 минут ...";
const std::string kKeepOn = "Не выключайте плеер, пока он не запустится.";
const std::string kInterrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";
// The fixture calls the form's handlers directly, so nothing is sent to this address. Progress and
// completion must name the same peer as the request, because that is how the window matches them
// to a running transfer.
const TPeerInfo kPlayer{"192.168.1.20", 40001};

// A window with a good default image and a clock the test moves.
class FlashInSight : public testing::Test {
protected:
    // The image is written and the clock replaced before Start, so the window finds both in place
    // when it comes up.
    void SetUp() override
    {
        WriteRom(harness_.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 41));
        // The lambda reads now_ at each call, so a test moves the window's time just by changing
        // that field.
        harness_.Now = [this] { return now_; };
        harness_.Start();
    }

    TForm1& Form() { return harness_.Form(); }

    // Plays the server's part in a read request and hands back the stream the window granted. The
    // caller holds it for as long as the transfer is meant to run.
    std::unique_ptr<TStream> Request(const TPeerInfo& peer, std::string fileName = "fw.bin")
    {
        auto stream = GrantedStreamOf(Form().TrivialFTPServer1ReadFile(*Form().TrivialFTPServer1, fileName, peer));
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value; the test goes on with a null stream.
        EXPECT_TRUE(stream);
        return stream;
    }
    // Both figures are bytes; an empty total means the event brings no size.
    void Progress(const TPeerInfo& peer, int64_t done, std::optional<int64_t> total)
    {
        Form().TrivialFTPServer1TransferProgress(*Form().TrivialFTPServer1, peer, done, total);
    }
    void Complete(const TPeerInfo& peer, bool success)
    {
        // The last argument is the write flag: false, since the player reads from the server.
        Form().TrivialFTPServer1TransferComplete(*Form().TrivialFTPServer1, success, peer, false);
    }
    // A no-break space stands before the percent sign. Titles are compared byte for byte, so an
    // ordinary space there would fail.
    std::string Title(int percent) const { return std::to_string(percent) + "\u00A0% — " + kCaption; }

    TFormHarness harness_;
    Clock::time_point now_ = Clock::now();
};

// One transfer from request to end. The lists progress and titles run in parallel and must be
// equally long, since the test indexes titles by the position in progress.
struct TransferCase {
    // Becomes part of the test's name, so it must be unique and keep to letters and digits.
    const char* name;
    bool success;
    std::vector<int64_t> progress; // each of 3 148 008 bytes
    std::vector<int> titles; // the percentage in the title after each
    // How far the clock moves between the last progress event and the end; the speed in the totals
    // line follows from it.
    double seconds;
    std::string totals;
    TTaskbarProgress lookAfter;
    // Compared only when lookAfter is not None.
    int percentAfter;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failures instead of
// dumping its bytes.
void PrintTo(const TransferCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlashInSightTransfers : public FlashInSight, public testing::WithParamInterface<TransferCase> { };

TEST_P(FlashInSightTransfers, TitleTaskbarAndTotalsFollowTheTransfer)
{
    const TransferCase& c = GetParam();
    const int64_t total = 3148008;
    auto stream = Request(kPlayer);
    for (size_t i = 0; i < c.progress.size(); ++i) {
        Progress(kPlayer, c.progress[i], total);
        EXPECT_EQ(harness_.View.Title, Title(c.titles[i])) << i;
        EXPECT_EQ(harness_.View.TaskbarLook, TTaskbarProgress::Normal);
        EXPECT_EQ(harness_.View.TaskbarPercent, c.titles[i]);
    }
    // The clock stands still until here, so the transfer lasts exactly this long for the window:
    // 2.7 s becomes 2700 ms.
    now_ += std::chrono::milliseconds(static_cast<int>(c.seconds * 1000));
    const size_t before = harness_.Log().size();
    // The stream is released first and the end reported after it; the other tests that end a
    // transfer keep the same order.
    stream.reset();
    Complete(kPlayer, c.success);
    // Whole vectors are compared, so an extra, missing or reordered line fails too: three lines
    // after success, two after a failure.
    const std::vector<std::string> expected
        = c.success ? std::vector<std::string>{kFinished, kKeepOn, c.totals} : std::vector<std::string>{kInterrupted, c.totals};
    EXPECT_EQ(harness_.LogSince(before), expected);
    EXPECT_EQ(harness_.View.Title, kCaption) << "nothing about progress once no transfer runs";
    EXPECT_EQ(harness_.View.TaskbarLook, c.lookAfter);
    if (c.lookAfter != TTaskbarProgress::None) {
        EXPECT_EQ(harness_.View.TaskbarPercent, c.percentAfter);
    }
}

// Percentages are cut, not rounded: 42 % of 3148008 is 1322163.36, so 1322163 bytes still show 41
// and 1322164 show 42, while one byte short of the end shows 99. The speed counts 1048576 bytes to
// the megabyte: 3148008 / 2.7 is about 1165929 bytes a second, or 1.11, where a million to the
// megabyte would give 1,2.
INSTANTIATE_TEST_SUITE_P(Transfers, FlashInSightTransfers,
    testing::Values(TransferCase{"Whole", true, {0, 1322163, 1322164, 3148007, 3148008}, {0, 41, 42, 99, 100}, 2.7,
                        "Плеер 192.168.1.20: передано 3\u00A0148\u00A0008\u00A0байт за 2,7\u00A0с (1,1\u00A0МБ/с)",
                        TTaskbarProgress::None, 0},
        TransferCase{"Failed", false, {512, 1200000}, {0, 38}, 1.0,
            "Плеер 192.168.1.20: передано 1\u00A0200\u00A0000 из 3\u00A0148\u00A0008\u00A0байт (38\u00A0%)",
            TTaskbarProgress::Error, 38},
        TransferCase{"FailedBeforeTheFirstBlock", false, {0}, {0}, 5.0,
            "Плеер 192.168.1.20: передано 0 из 3\u00A0148\u00A0008\u00A0байт (0\u00A0%)", TTaskbarProgress::Error, 0}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// Two players at once: the title shows the one further behind, and the hourglass and the
// ticker stay until the last transfer ends.
TEST_F(FlashInSight, TwoPlayersKeepTheHourglassUntilTheLastOneEnds)
{
    const TPeerInfo second{"192.168.1.21", 40002};
    auto first = Request(kPlayer);
    // The second player is served another image, chosen while the first is being sent.
    WriteRom(harness_.PathOf("other.rom"), GoodHeader(), Payload(3000, 43));
    // The first transfer's stream is still open here, so choosing another image must not disturb
    // it.
    harness_.ChooseFirmware(harness_.PathOf("other.rom"));
    auto other = Request(second);
    // With a total of 100 the bytes done are the percentage itself: of 80 and 30 the title takes
    // 30.
    Progress(kPlayer, 80, 100);
    Progress(second, 30, 100);
    EXPECT_EQ(harness_.View.Title, Title(30));
    // Ending the transfer that is ahead changes neither the title nor the hourglass, as the second
    // one still runs.
    first.reset();
    Complete(kPlayer, true);
    EXPECT_TRUE(harness_.View.Busy);
    EXPECT_TRUE(harness_.View.TickerRunning);
    EXPECT_EQ(harness_.View.Title, Title(30));
    Progress(second, 64, 100);
    EXPECT_EQ(harness_.View.Title, Title(64));
    other.reset();
    Complete(second, true);
    EXPECT_FALSE(harness_.View.Busy);
    EXPECT_FALSE(harness_.View.TickerRunning);
    EXPECT_EQ(harness_.Panel(3), "");
    EXPECT_EQ(harness_.View.Title, kCaption);
}

TEST_F(FlashInSight, WithoutAKnownSizeOrForAnUnknownTransferNoPercentShows)
{
    // An image changed since its check has no known size.
    const std::string path = harness_.PathOf("162-rus.rom");
    // Start has already checked the image with 5000 payload bytes; rewriting it with 6000 makes
    // the size found then out of date.
    WriteRom(path, GoodHeader(), Payload(6000, 44));
    auto stream = Request(kPlayer);
    EXPECT_EQ(harness_.View.Title, kCaption);
    Progress(kPlayer, 2000, std::nullopt);
    EXPECT_EQ(harness_.View.Title, kCaption);
    EXPECT_EQ(harness_.View.TaskbarLook, TTaskbarProgress::None);
    // The peer matches no request, so its 50 of 100 must not reach the title.
    Progress({"192.168.1.99", 1}, 50, 100);
    EXPECT_EQ(harness_.View.Title, kCaption) << "a transfer never begun here changes nothing";
    // A size the event brings counts as well.
    Progress(kPlayer, 3000, 6000);
    // 3000 of 6000 is 50 %, reckoned from the event's total although the request had none.
    EXPECT_EQ(harness_.View.Title, Title(50));
    stream.reset();
    Complete(kPlayer, true);
    EXPECT_EQ(harness_.View.Title, kCaption);
}

// A failed transfer leaves the error look on the taskbar button until the next one begins.
TEST_F(FlashInSight, TheNextTransferClearsTheErrorLook)
{
    auto stream = Request(kPlayer);
    Progress(kPlayer, 10, 100);
    stream.reset();
    Complete(kPlayer, false);
    // An ASSERT, because without the error look the checks below could not show that it was
    // cleared.
    ASSERT_EQ(harness_.View.TaskbarLook, TTaskbarProgress::Error);
    stream = Request(kPlayer);
    Progress(kPlayer, 5, 100);
    EXPECT_EQ(harness_.View.TaskbarLook, TTaskbarProgress::Normal);
    stream.reset();
    Complete(kPlayer, true);
    EXPECT_EQ(harness_.View.TaskbarLook, TTaskbarProgress::None);
}

// The name as raw bytes from the request, and the text expected after the label in the log.
struct NameCase {
    const char* name;
    std::string asked;
    std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestedName : public FlashInSight, public testing::WithParamInterface<NameCase> { };

TEST_P(RequestedName, TheLineAfterThePlayersAddressShowsItSafely)
{
    const NameCase& c = GetParam();
    const size_t before = harness_.Log().size();
    auto stream = Request(kPlayer, c.asked);
    const auto lines = harness_.LogSince(before);
    // Must stop the test on a mismatch, since the lines below index into the vector.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Адрес плеера: 192.168.1.20");
    EXPECT_EQ(lines[2], "Плеер запросил файл: " + c.shown);
}

INSTANTIATE_TEST_SUITE_P(Names, RequestedName,
    testing::Values(NameCase{"Plain", "fw.bin", "fw.bin"}, NameCase{"Empty", "", ""},
        NameCase{"Cyrillic", "прошивка.rom", "прошивка.rom"}, NameCase{"Path", "boot/fw-MX410.bin", "boot/fw-MX410.bin"},
        NameCase{"LineBreaksCannotFakeALine", "fw.bin\r\nПрошивка залита в плеер", "fw.bin\\x0D\\x0AПрошивка залита в плеер"},
        NameCase{"TabAndEscape", std::string("a\tb\x1b[2Jc"), "a\\x09b\\x1B[2Jc"},
        NameCase{"Delete", std::string("a\x7f"), "a\\x7F"},
        NameCase{"BackslashIsEscapedItself", "dir\\x41.bin", "dir\\\\x41.bin"},
        NameCase{"InvalidUtf8", std::string("fw\xff\xfe.bin"), "fw\\xFF\\xFE.bin"},
        NameCase{"OverlongSlash", std::string("a\xc0\xaf"), "a\\xC0\\xAF"},
        NameCase{"CutSequence", std::string("fw\xd0"), "fw\\xD0"},
        NameCase{"Surrogate", std::string("\xed\xa0\x80"), "\\xED\\xA0\\x80"},
        NameCase{"C1Control", std::string("a\xc2\x85z"), "a\\u{0085}z"},
        NameCase{"RightToLeftOverride", std::string("fw\xe2\x80\xaenib.exe"), "fw\\u{202E}nib.exe"},
        NameCase{"LineSeparator", std::string("a\xe2\x80\xa8z"), "a\\u{2028}z"},
        NameCase{"LongNameIsCut", std::string(300, 'x'), std::string(64, 'x') + "…"},
        NameCase{"LongCyrillicNameIsCutByCharacters", [] {
                     std::string name;
                     // Each letter takes two bytes in UTF-8, so this is 100 characters in 200
                     // bytes. The cut must leave 64 characters, which is 128 bytes, and never half
                     // a letter.
                     for (int i = 0; i < 100; ++i)
                         name += "ж";
                     return name;
                 }(),
            [] {
                std::string name;
                for (int i = 0; i < 64; ++i)
                    name += "ж";
                return name + "…";
            }()}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(Figures, CountsSecondsAndPercentagesReadAsTheOperatorExpects)
{
    struct CountCase {
        int64_t count;
        const char* text;
    };
    // Groups of three are counted from the right, so 999 gets no separator and 1000 gets one; the
    // minus sign stays outside the grouping.
    for (const CountCase& c : {CountCase{0, "0"}, CountCase{7, "7"}, CountCase{999, "999"}, CountCase{1000, "1\u00A0000"},
             CountCase{3148008, "3\u00A0148\u00A0008"}, CountCase{1073741824, "1\u00A0073\u00A0741\u00A0824"},
             CountCase{-1200, "-1\u00A0200"}})
        EXPECT_EQ(GroupedCount(c.count), c.text) << c.count;
    struct DecimalCase {
        double value;
        const char* text;
    };
    // The second decimal is rounded, not cut: 0.05 gives 0,1 and 12.96 carries over to 13,0.
    for (const DecimalCase& c : {DecimalCase{2.7, "2,7"}, DecimalCase{0.0, "0,0"}, DecimalCase{0.04, "0,0"},
             DecimalCase{0.05, "0,1"}, DecimalCase{1.11, "1,1"}, DecimalCase{12.96, "13,0"}})
        EXPECT_EQ(OneDecimal(c.value), c.text) << c.value;
    struct PercentCase {
        int64_t done, total;
        int percent;
    };
    // A total of zero gives 0 instead of a division by zero. With 2^62 bytes done, multiplying by
    // 100 in 64 bits would overflow, yet the answer must be 99.
    for (const PercentCase& c : {PercentCase{0, 100, 0}, PercentCase{1200000, 3148008, 38}, PercentCase{3148007, 3148008, 99},
             PercentCase{3148008, 3148008, 100}, PercentCase{5, 0, 0}, PercentCase{int64_t{1} << 62, (int64_t{1} << 62) + 1, 99}})
        EXPECT_EQ(PercentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// A slow player on loopback: the title shows how far it has got while the transfer runs,
// and only the caption once it has ended. The server raises the progress event.
TEST(FlashInSightOverLoopback, ASlowPlayersProgressIsReadFromTheTitle)
{
    TFormHarness harness;
    // 153700 bytes, or 301 blocks of up to 512, so the transfer lasts long enough for the title to
    // be read on the way.
    const std::vector<uint8_t> payload = Payload(512 * 300 + 100, 42);
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), payload);
    harness.Start();
    std::vector<int> seen;
    const std::regex percentTitle("^([0-9]+)\u00A0% — " + kCaption + "$");
    // The callback runs during the fetch: it slows the player by 5 ms a call and notes the
    // percentage, skipping titles that show only the caption.
    const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort(), 0, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::smatch match;
        if (std::regex_match(harness.View.Title, match, percentTitle))
            seen.push_back(std::stoi(match[1]));
    });
    ASSERT_TRUE(fetch.completed);
    EXPECT_EQ(fetch.bytes, payload);
    // The player can have its last byte before the window has handled the end, so the caption is
    // waited for, up to 10 seconds.
    EXPECT_TRUE(PumpUntil(harness.View, [&] { return harness.View.Title == kCaption; }, 10000)) << harness.View.Title;
    // An empty list would pass the sorted check below without proving anything.
    ASSERT_FALSE(seen.empty()) << "the title never showed a percentage";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Values of 0 and 100 alone would not show that progress was visible on the way.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
    EXPECT_FALSE(harness.View.Busy);
}

} // namespace
} // namespace quarnel::test
