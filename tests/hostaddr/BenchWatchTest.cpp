// The watcher of the bench: one worker reads, the main thread gets each new picture
// through the hand-over, never one that changes nothing, never one after the watch is gone.
#include <gtest/gtest.h>

#include "hostaddr/BenchWatch.h"
#include "hostaddr/PlayersNetwork.h"
#include "platform/MainThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

// Serves the hand-over until done() holds, 10 s at most.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        MainThread::CheckSynchronize(20);
    }
    return true;
}

TAdapterRecord Port(bool linkUp)
{
    TAdapterRecord port;
    port.Name = "Ethernet 2";
    port.PhysicalWired = true;
    port.LinkUp = linkUp;
    return port;
}

// A reading whose bench the test sets; counts the looks taken.
struct TTestBench {
    std::atomic<bool> LinkUp{false};
    std::atomic<int> Reads{0};
    std::atomic<bool> GiveEarly{true};
    TWakeNotice* Notice = nullptr;

    TBenchReading Reading()
    {
        TBenchReading reading;
        auto notice = std::make_unique<TWakeNotice>();
        Notice = notice.get();
        reading.Notice = std::move(notice);
        reading.RereadMs = 60000;
        reading.SettleMs = 1;
        reading.Read = [this](const std::function<void(const TBenchSnapshot&)>& early) {
            const bool up = LinkUp;
            if (GiveEarly)
                early(DrawBench({Port(up)}, {}, std::nullopt, false, {}));
            ++Reads;
            return DrawBench({Port(up)}, {}, TFirewallVerdict{}, true, {});
        };
        return reading;
    }
};

struct TReceived {
    std::vector<std::shared_ptr<const TBenchSnapshot>> Pictures;
    TBenchHandler Handler()
    {
        return [this](const TBenchNews& news) { Pictures.push_back(news.Picture); };
    }
};

TEST(BenchWatch, TheEarlyPictureComesFirstThenTheWholeOneThenOnlyChanges)
{
    TTestBench bench;
    TReceived received;
    auto watch = StartBenchWatch(bench.Reading(), received.Handler());
    ASSERT_TRUE(watch);
    ASSERT_TRUE(PumpUntil([&] { return received.Pictures.size() >= 2; }));
    EXPECT_FALSE(received.Pictures[0]->AdaptersWhole);
    EXPECT_FALSE(received.Pictures[0]->Firewall);
    EXPECT_TRUE(received.Pictures[1]->AdaptersWhole);
    EXPECT_TRUE(received.Pictures[1]->Firewall);

    // News that changes nothing: read again, handed over never.
    bench.Notice->Wake();
    ASSERT_TRUE(PumpUntil([&] { return bench.Reads >= 2; }));
    // A change: one picture, the whole one; the early one belongs to the start alone.
    bench.LinkUp = true;
    bench.Notice->Wake();
    ASSERT_TRUE(PumpUntil([&] { return received.Pictures.size() >= 3; }));
    MainThread::CheckSynchronize(50);
    ASSERT_EQ(received.Pictures.size(), 3u);
    EXPECT_TRUE(received.Pictures[2]->AdaptersWhole);
    ASSERT_TRUE(received.Pictures[2]->PlayersPort());
    EXPECT_TRUE(received.Pictures[2]->PlayersPort()->LinkUp);
}

TEST(BenchWatch, AFreshLookIsAnsweredEvenWhenNothingChanged)
{
    TTestBench bench;
    TReceived received;
    auto watch = StartBenchWatch(bench.Reading(), received.Handler());
    ASSERT_TRUE(PumpUntil([&] { return received.Pictures.size() >= 2; }));
    const int first = watch->LookAgain();
    const int second = watch->LookAgain();
    EXPECT_LT(first, second);
    ASSERT_TRUE(PumpUntil([&] { return !received.Pictures.empty() && received.Pictures.back()->Answers >= second; }));
    for (const auto& picture : received.Pictures)
        EXPECT_TRUE(picture->Answers == 0 || picture->AdaptersWhole) << "an early picture answers no look";
}

TEST(BenchWatch, NothingReachesTheHandlerOnceTheWatchIsGone)
{
    TTestBench bench;
    TReceived received;
    auto watch = StartBenchWatch(bench.Reading(), received.Handler());
    // Waited for without serving the hand-over, which would deliver them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bench.Reads < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(bench.Reads, 1);
    // Pictures are on their way, queued, when the watch goes.
    watch.reset();
    for (int round = 0; round < 5; ++round)
        MainThread::CheckSynchronize(10);
    EXPECT_TRUE(received.Pictures.empty());
}

TEST(BenchWatch, ItsBeginningAndEndRunOnTheWorker)
{
    TTestBench bench;
    TReceived received;
    TBenchReading reading = bench.Reading();
    std::mutex mutex;
    std::vector<std::thread::id> seen;
    std::thread::id reader;
    reading.ThreadBegins = [&] {
        std::lock_guard lock(mutex);
        seen.push_back(std::this_thread::get_id());
    };
    reading.ThreadEnds = [&] {
        std::lock_guard lock(mutex);
        seen.push_back(std::this_thread::get_id());
    };
    auto read = std::move(reading.Read);
    reading.Read = [&, read](const std::function<void(const TBenchSnapshot&)>& early) {
        {
            std::lock_guard lock(mutex);
            reader = std::this_thread::get_id();
        }
        return read(early);
    };
    auto watch = StartBenchWatch(std::move(reading), received.Handler());
    ASSERT_TRUE(PumpUntil([&] { return received.Pictures.size() >= 2; }));
    watch.reset();
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], reader);
    EXPECT_EQ(seen[1], reader);
    EXPECT_NE(reader, std::this_thread::get_id());
}

// A slow question (NetworkManager busy, a firewall with many rules) holds up the worker
// alone: the main thread goes on, and the look asked for meanwhile follows it at once.
TEST(BenchWatch, ASlowReadingHoldsUpOnlyTheWorker)
{
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> reads{0};
    TBenchReading reading;
    reading.RereadMs = 60000;
    reading.Read = [&](const std::function<void(const TBenchSnapshot&)>&) {
        std::unique_lock lock(mutex);
        ++reads;
        released.wait_for(lock, std::chrono::seconds(5), [&] { return open; });
        return DrawBench({Port(false)}, {}, TFirewallVerdict{}, true, {});
    };
    TReceived received;
    auto watch = StartBenchWatch(std::move(reading), received.Handler());
    ASSERT_TRUE(PumpUntil([&] { return reads >= 1; }));
    const int look = watch->LookAgain();
    MainThread::CheckSynchronize(10);
    EXPECT_TRUE(received.Pictures.empty()) << "the reading is still held";
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(PumpUntil([&] { return !received.Pictures.empty() && received.Pictures.back()->Answers >= look; }));
    EXPECT_GE(reads, 2);
}

// The watch being destroyed tells the reading first, so that a slow one gives up the
// questions still to come and the window closes without waiting for them.
TEST(BenchWatch, TheReadingIsToldToStopBeforeTheWatchWaitsForIt)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool told = false;
    TBenchReading slow;
    slow.RereadMs = 60000;
    slow.Read = [&](const std::function<void(const TBenchSnapshot&)>&) {
        std::unique_lock lock(mutex);
        reading = true;
        changed.notify_all();
        // One slow question after another, until told to stop (30 s at most).
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return told; });
        return TBenchSnapshot{};
    };
    slow.Stopping = [&] {
        std::lock_guard lock(mutex);
        told = true;
        changed.notify_all();
    };
    TReceived received;
    auto watch = StartBenchWatch(std::move(slow), received.Handler());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reading; }));
    }
    watch.reset();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(told);
}

TEST(StillBench, GivesItsPictureBeforeItIsReturnedAndAnswersEachLook)
{
    TReceived received;
    auto watch = HoldStillBench(DrawBench({Port(true)}, {"10.0.0.5"}, std::nullopt, true, {}), received.Handler());
    ASSERT_EQ(received.Pictures.size(), 1u);
    EXPECT_EQ(received.Pictures[0]->LocalIP, "10.0.0.5");
    const int look = watch->LookAgain();
    ASSERT_TRUE(PumpUntil([&] { return received.Pictures.size() == 2; }));
    EXPECT_EQ(received.Pictures[1]->Answers, look);
    watch->LookAgain();
    watch.reset();
    MainThread::CheckSynchronize(10);
    EXPECT_EQ(received.Pictures.size(), 2u);
}

// This computer's own bench: a whole picture comes, the address line's address is dotted
// or empty, and the watch stops when told.
TEST(ThisBench, GivesAWholePictureAndStops)
{
    TReceived received;
    auto watch = WatchThisBench(received.Handler());
    ASSERT_TRUE(watch);
    ASSERT_TRUE(PumpUntil([&] { return !received.Pictures.empty() && received.Pictures.back()->AdaptersWhole; }));
    const std::string& address = received.Pictures.back()->LocalIP;
    EXPECT_TRUE(address.empty() || ParseDottedIPv4(address)) << address;
    watch.reset();
}

} // namespace
} // namespace quarnel
