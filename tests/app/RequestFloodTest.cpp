// The log under a flood of requests: what writes its own lines, what is counted, and the
// one line a second that counts it, against a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RequestFlood.h"
#include "tftp/Errors.h"

namespace quarnel::test {
namespace {

using namespace std::chrono_literals;
using Clock = TRequestFlood::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1000h;

std::string Address(int n)
{
    return "198.18.0." + std::to_string(n);
}

TEST(RequestFlood, RequestsAPersonCanReadKeepTheirLines)
{
    TRequestFlood flood;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(flood.Request(Address(1), T0 + i * 400ms)) << i;
        EXPECT_FALSE(flood.TakeSummary(T0 + i * 400ms + 1ms));
    }
    EXPECT_FALSE(flood.SummaryDue());
}

TEST(RequestFlood, ABurstIsCountedIntoOneLineAtTheEndOfItsSecond)
{
    TRequestFlood flood;
    std::vector<bool> written;
    for (int i = 0; i < 9; ++i) {
        written.push_back(flood.Request(Address(1 + i % 2), T0 + i * 10ms));
    }
    EXPECT_EQ(written, (std::vector<bool>{true, true, true, false, false, false, false, false, false}));
    ASSERT_EQ(flood.SummaryDue(), T0 + 1s);
    EXPECT_FALSE(flood.TakeSummary(T0 + 999ms)) << "not before its second has ended";
    EXPECT_EQ(flood.TakeSummary(T0 + 1s), "Поток запросов: за секунду пришло 6; откуда: 198.18.0.2, 198.18.0.1");
    EXPECT_FALSE(flood.TakeSummary(T0 + 1s)) << "once";
    EXPECT_FALSE(flood.SummaryDue());
}

TEST(RequestFlood, AFloodIsCountedWholeEverySecondUntilAQuietSecond)
{
    TRequestFlood flood;
    std::vector<std::string> summaries;
    int written = 0;
    // Five seconds of 100 requests a second, from three addresses.
    for (int i = 0; i < 500; ++i) {
        const auto now = T0 + i * 10ms;
        if (auto line = flood.TakeSummary(now))
            summaries.push_back(*line);
        written += flood.Request(Address(1 + i % 3), now) ? 1 : 0;
    }
    if (auto line = flood.TakeSummary(T0 + 5s))
        summaries.push_back(*line);
    EXPECT_EQ(written, 3) << "only the flood's first requests, before it could be told from a player's";
    ASSERT_EQ(summaries.size(), 5u);
    EXPECT_EQ(summaries[0], "Поток запросов: за секунду пришло 97; откуда: 198.18.0.1, 198.18.0.2, 198.18.0.3");
    for (size_t i = 1; i < summaries.size(); ++i)
        EXPECT_EQ(summaries[i].rfind("Поток запросов: за секунду пришло 100; откуда: ", 0), 0u) << summaries[i];

    // The second after a flood is still counted; a player asking after it is written.
    EXPECT_FALSE(flood.Request(Address(9), T0 + 5s + 100ms));
    EXPECT_EQ(flood.TakeSummary(T0 + 6s + 100ms), "Поток запросов: за секунду пришло 1; откуда: 198.18.0.9");
    EXPECT_TRUE(flood.Request(Address(9), T0 + 7s));
}

TEST(RequestFlood, AWholeSecondWithoutRequestsEndsAFlood)
{
    TRequestFlood flood;
    for (int i = 0; i < 50; ++i)
        flood.Request(Address(1), T0 + i * 10ms);
    EXPECT_TRUE(flood.TakeSummary(T0 + 1s));
    EXPECT_FALSE(flood.Request(Address(2), T0 + 1900ms)) << "within the second after the flood";
    EXPECT_TRUE(flood.TakeSummary(T0 + 2900ms));
    TRequestFlood quiet;
    for (int i = 0; i < 50; ++i)
        quiet.Request(Address(1), T0 + i * 10ms);
    EXPECT_TRUE(quiet.TakeSummary(T0 + 1s));
    EXPECT_TRUE(quiet.Request(Address(2), T0 + 2s)) << "a player asking a quiet second after the flood";
}

TEST(RequestFlood, EndsOfTransfersThatGaveWayAndRefusalsAreCountedToo)
{
    TRequestFlood flood;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(flood.Request(Address(1), T0 + i * 1ms));
    EXPECT_FALSE(flood.GaveWay(Address(1), T0 + 5ms));
    EXPECT_FALSE(flood.Request(Address(2), T0 + 6ms));
    EXPECT_FALSE(flood.GaveWay(Address(2), T0 + 7ms));
    EXPECT_TRUE(flood.Refused(Address(3), T0 + 8ms)) << "a full table is told";
    EXPECT_FALSE(flood.Refused(Address(3), T0 + 9ms)) << "once in a flood";
    EXPECT_EQ(flood.TakeSummary(T0 + 1s),
        "Поток запросов: за секунду пришло 1, прервано без ответа 2, отклонено 2; откуда: 198.18.0.1, 198.18.0.2, "
        "198.18.0.3");
    EXPECT_FALSE(flood.Refused(Address(3), T0 + 9s)) << "still the same flood";
    EXPECT_TRUE(flood.Refused(Address(3), T0 + 19s + 1ms)) << "told again after ten quiet seconds";
}

TEST(RequestFlood, ASummaryNamesFiveAddressesAndCountsTheRest)
{
    struct Case {
        const char* name;
        int addresses;
        std::string tail;
    };
    const Case cases[] = {
        {"five", 5, "; откуда: 198.18.0.1, 198.18.0.2, 198.18.0.3, 198.18.0.4, 198.18.0.5"},
        {"seven", 7, "; откуда: 198.18.0.1, 198.18.0.2, 198.18.0.3, 198.18.0.4, 198.18.0.5 и ещё 2"},
        {"beyond what is counted", 3000, "; откуда: 198.18.0.1, 198.18.0.2, 198.18.0.3, 198.18.0.4, 198.18.0.5 и ещё более 1019"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRequestFlood flood;
        for (int i = 0; i < 3; ++i)
            flood.Request("203.0.113.1", T0);
        for (int i = 1; i <= c.addresses; ++i)
            flood.Request(i <= 255 ? Address(i) : "198.19." + std::to_string(i / 256) + "." + std::to_string(i % 256), T0);
        const auto line = flood.TakeSummary(T0 + 1s);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "Поток запросов: за секунду пришло " + std::to_string(c.addresses) + c.tail);
    }
}

TEST(RequestFlood, AGivenWayEndIsToldFromATimedOutOne)
{
    EXPECT_TRUE(GaveWayToANewerRequest(std::make_exception_ptr(ETFTPGaveWay())));
    EXPECT_FALSE(GaveWayToANewerRequest(std::make_exception_ptr(ETFTPIllegalOperation("Timeout"))));
    EXPECT_FALSE(GaveWayToANewerRequest(std::make_exception_ptr(7)));
    EXPECT_FALSE(GaveWayToANewerRequest(nullptr));
}

} // namespace
} // namespace quarnel::test
