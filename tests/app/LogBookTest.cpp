// The log as a subject of its own: its lines, and the cap that keeps a flood from
// filling the log control without end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "app/LogBook.h"

namespace quarnel::test {
namespace {

TEST(LogBook, ALineWithBreaksCountsAsTheLinesItShows)
{
    struct Case {
        std::string text;
        int64_t lines;
    };
    const Case cases[] = {{"", 1}, {"one", 1}, {"a\r\nb", 2}, {"a\nb\rc", 3}, {"a\r\n", 2}, {"\r\r\n\n", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
}

TEST(LogBook, AtTheCeilingTheOldestLinesGoInOneEdit)
{
    TRecordingView view;
    TLogBook log(view);
    for (int i = 0; i < TLogBook::LineCeiling - 1; ++i)
        log.Append("line " + std::to_string(i));
    EXPECT_EQ(view.LogDrops, 0);
    log.Append("the last");
    EXPECT_EQ(view.LogDrops, 1);
    EXPECT_EQ(view.Log.size(), static_cast<size_t>(TLogBook::LineLimit));
    EXPECT_EQ(view.Log.back(), "the last");
    EXPECT_EQ(view.Log.front(), "line " + std::to_string(TLogBook::LineCeiling - TLogBook::LineLimit));
}

// Requests faster than a person reads: the first few write their lines, the rest are
// counted, and the second's line comes when it is over, even with nothing after it.
TEST(LogBook, AFloodOfRequestsIsCountedIntoOneLineASecond)
{
    TRecordingView view;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::pair<int, std::function<void()>>> waits;
    TLogBook log(view, [&] { return now; }, [&](int ms, std::function<void()> then) { waits.emplace_back(ms, std::move(then)); });
    for (int i = 0; i < 10; ++i) {
        const TLogBook::TRequestLines lines(log, "198.18.0." + std::to_string(2 + i % 2));
        log.Request("Адрес плеера: …");
        now += std::chrono::milliseconds(10);
    }
    EXPECT_EQ(view.Log.size(), static_cast<size_t>(TRequestFlood::ReadablePerSecond));
    log.Request("outside any request");
    EXPECT_EQ(view.Log.back(), "outside any request") << "only a request's own lines are counted";
    ASSERT_EQ(waits.size(), 1u) << "one wait for the second's line";
    now += std::chrono::milliseconds(waits[0].first);
    auto then = std::move(waits[0].second);
    then();
    EXPECT_EQ(view.Log.back(), "Поток запросов: за секунду пришло 7; откуда: 198.18.0.3, 198.18.0.2");
}

TEST(LogBook, WithoutAClockEveryRequestWritesItsLines)
{
    TRecordingView view;
    TLogBook log(view);
    for (int i = 0; i < 10; ++i) {
        const TLogBook::TRequestLines lines(log, "198.18.0.2");
        log.Request("line");
    }
    EXPECT_EQ(view.Log.size(), 10u);
    EXPECT_TRUE(log.GaveWay("198.18.0.2"));
}

} // namespace
} // namespace quarnel::test
