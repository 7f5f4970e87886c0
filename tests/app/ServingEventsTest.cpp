// Serving as a subject of its own: a request's lines and answer, the hourglass and the
// ticker, and the events it tells those who follow it (the cable, a journal of flashes).
// No form: serving over a log, an image and a recording view, on a clock of the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "RecordingView.h"
#include "app/BusyCursor.h"
#include "app/FirmwareImage.h"
#include "app/FormSeams.h"
#include "app/LogBook.h"
#include "app/Serving.h"
#include "platform/Stream.h"

namespace quarnel::test {
namespace {

struct THeard : TServingListener {
    std::vector<std::string> Events;
    std::vector<TRequestRefused> Refusals;
    std::vector<TTransferEnded> Ends;
    std::optional<int64_t> BeganWith;
    void RequestArrived(const TRequestArrived& r) override
    {
        Events.push_back("arrived " + r.Peer.PeerAddress + " " + r.FileName + (r.TestMode ? " test" : ""));
    }
    void RequestRefused(const TRequestRefused& r) override
    {
        Events.push_back("refused");
        Refusals.push_back(r);
    }
    void TransferBegan(const TTransferBegan& b) override
    {
        Events.push_back("began");
        BeganWith = b.BytesTotal;
    }
    void TransferEnded(const TTransferEnded& e) override
    {
        Events.push_back(e.Whole ? "ended whole" : "ended broken");
        Ends.push_back(e);
    }
};

struct TServingBench {
    TRecordingView View;
    TLogBook Log{View};
    TBusyCursor Busy{[this](bool busy) { View.SetBusyCursor(busy); }};
    std::chrono::steady_clock::time_point Now{};
    TFirmwareImage Image{Log, Surroundings()};
    TServing Serving{View, Log, Busy, Image, [this] { return Now; }};
    THeard Heard;
    std::filesystem::path Folder
        = std::filesystem::temp_directory_path() / ("quarnel-serving-" + std::to_string(std::random_device()()));

    TServingBench()
    {
        std::filesystem::create_directories(Folder);
        Serving.Listen(Heard);
    }
    ~TServingBench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    TImageSurroundings Surroundings()
    {
        TImageSurroundings around;
        around.SetPanels = [this](const std::string& readiness, const std::string& selection) {
            View.SetPanelText(1, readiness);
            View.SetPanelText(2, selection);
        };
        around.StopServing = [] { };
        around.Serving = [] { return true; };
        around.ShortDateText = [](int, int, int) { return std::string(); };
        around.OpenImageToCheck = OpenImageFileToCheck;
        around.Afterwards = [](std::function<void()>) { };
        around.Guarded = [](const std::function<void()>& then) { then(); };
        return around;
    }
    std::string PathOf(const std::string& name) const { return PathToUtf8(Folder / name); }
};

const TPeerInfo kPlayer{"192.168.1.77", 3001};

TEST(ServingAlone, AWholeTransferIsToldFromItsRequestToItsEnd)
{
    TServingBench bench;
    const std::string image = bench.PathOf("fw.bin");
    WriteBytes(image, Payload(5000, 60));
    TRequestAnswer answer = bench.Serving.Request(kPlayer, "vmlinux.img", image, false, "192.168.1.16");
    ASSERT_TRUE(std::holds_alternative<TReadGrant>(answer));
    EXPECT_TRUE(bench.View.Busy);
    EXPECT_TRUE(bench.View.TickerRunning);
    EXPECT_EQ(bench.Heard.BeganWith, 5000);
    bench.Serving.Progress(kPlayer, 5000, 5000);
    bench.Now += std::chrono::milliseconds(2500);
    std::get<TReadGrant>(answer).Stream.reset();
    bench.Serving.Complete(kPlayer, true, image);

    EXPECT_EQ(bench.Heard.Events,
        (std::vector<std::string>{"arrived 192.168.1.77 vmlinux.img", "began", "ended whole"}));
    ASSERT_EQ(bench.Heard.Ends.size(), 1u);
    const TTransferEnded& ended = bench.Heard.Ends[0];
    EXPECT_EQ(ended.BytesDone, 5000);
    EXPECT_EQ(ended.BytesTotal, 5000);
    EXPECT_EQ(ended.Image, image);
    EXPECT_EQ(ended.Duration, std::chrono::milliseconds(2500));
    EXPECT_FALSE(bench.View.Busy);
    EXPECT_FALSE(bench.View.TickerRunning);
}

TEST(ServingAlone, ARefusedRequestSaysWhyAndRunsNoTicker)
{
    struct Case {
        const char* name;
        bool testMode;
        bool imageThere;
        TRefusalReason why;
        std::string lastLine;
    };
    const Case cases[] = {
        {"test mode", true, true, TRefusalReason::TestMode, "Плеер запросил файл: vmlinux.img"},
        {"image gone", false, false, TRefusalReason::ImageGone, "$gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TServingBench bench;
        const std::string image = bench.PathOf("fw.bin");
        if (c.imageThere)
            WriteBytes(image, Payload(100, 61));
        const TRequestAnswer answer = bench.Serving.Request(kPlayer, "vmlinux.img", image, c.testMode, "192.168.1.16");
        EXPECT_TRUE(std::holds_alternative<TRequestRefusal>(answer));
        EXPECT_FALSE(bench.View.Busy);
        EXPECT_FALSE(bench.View.TickerRunning);
        ASSERT_EQ(bench.Heard.Refusals.size(), 1u);
        EXPECT_EQ(bench.Heard.Refusals[0].Why, c.why);
        EXPECT_EQ(bench.Heard.Events.back(), "refused");
        const std::string last = c.lastLine == "$gone" ? bench.Heard.Refusals[0].Words : c.lastLine;
        ASSERT_FALSE(bench.View.Log.empty());
        EXPECT_EQ(bench.View.Log.back(), last);
        if (c.testMode) {
            EXPECT_EQ(bench.View.Log.front(), "РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 192.168.1.16");
        }
    }
}

TEST(ServingAlone, ABrokenTransferIsToldWithWhatEndedIt)
{
    TServingBench bench;
    const std::string image = bench.PathOf("fw.bin");
    WriteBytes(image, Payload(5000, 62));
    TRequestAnswer answer = bench.Serving.Request(kPlayer, "vmlinux.img", image, false, "");
    ASSERT_TRUE(std::holds_alternative<TReadGrant>(answer));
    bench.Serving.Progress(kPlayer, 1024, 5000);
    bench.Serving.Failure(kPlayer, std::make_exception_ptr(Exception("time-out")));
    bench.Serving.Complete(kPlayer, false, image);
    ASSERT_EQ(bench.Heard.Ends.size(), 1u);
    EXPECT_FALSE(bench.Heard.Ends[0].Whole);
    EXPECT_TRUE(bench.Heard.Ends[0].Failure);
    EXPECT_EQ(bench.Heard.Ends[0].BytesDone, 1024);
    EXPECT_EQ(bench.View.Log[bench.View.Log.size() - 2], "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!");
}

} // namespace
} // namespace quarnel::test
