// The hand-over to the main thread: who runs the routine, when the worker goes on,
// failures carried back, many workers at once, and a wake-up that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "UdpTestSupport.h"

namespace quarnel::testing {
namespace {

// Runs body on a worker thread while this (main) thread serves the hand-over; bounded.
template <class Body> bool RunWorkerServing(Body body)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    const bool finished = ServeUntil([&] { return done.load(); });
    worker.join(); // a worker still blocked here means the test has failed already
    return finished;
}

// Deliberately no SetMainThread first: the process's main thread holds the role from the
// start, even when a worker is the first to ask.
TEST(MainThread, IsTheProcessMainThreadWithoutBeingSet)
{
    bool workerIsMain = true;
    std::thread worker([&] { workerIsMain = MainThread::IsMainThread(); });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(MainThread::IsMainThread());
}

class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::SetMainThread(); }
    void TearDown() override { MainThread::SetWakeMainThread({}); }
};

TEST_F(MainThreadTest, ARoutineRunsOnTheMainThreadWhileTheWorkerWaits)
{
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    bool finishedBeforeReturn = false;
    bool routineFinished = false;
    ASSERT_TRUE(RunWorkerServing([&] {
        MainThread::Synchronize([&] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(20ms);
            routineFinished = true;
        });
        finishedBeforeReturn = routineFinished;
    }));
    EXPECT_EQ(ranOn, mainId);
    EXPECT_TRUE(finishedBeforeReturn);
}

TEST_F(MainThreadTest, OnTheMainThreadItselfARoutineRunsAtOnce)
{
    bool ran = false;
    MainThread::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(MainThreadTest, AFailureInTheRoutineIsRaisedInTheWorker)
{
    auto message = [](std::exception_ptr failure) -> std::string {
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort& abort) {
            return "EAbort:" + abort.Message();
        } catch (const std::exception& other) {
            return std::string("std:") + other.what();
        } catch (...) {
            return "other";
        }
    };
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { throw EAbort(); }, "EAbort:Operation aborted"},
        {[] { throw std::runtime_error("broken"); }, "std:broken"},
        {[] { throw 7; }, "other"},
    };
    for (const auto& [fail, expected] : cases) {
        std::string seen = "nothing raised";
        ASSERT_TRUE(RunWorkerServing([&] {
            try {
                MainThread::Synchronize(fail);
            } catch (...) {
                seen = message(std::current_exception());
            }
        }));
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(MainThreadTest, CheckSynchronizeWaitsForWorkOnlyAsLongAsAsked)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MainThread::CheckSynchronize(0));
    EXPECT_FALSE(MainThread::CheckSynchronize(100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);

    // A routine that arrives during the wait ends it early.
    std::thread worker([] {
        std::this_thread::sleep_for(50ms);
        MainThread::Synchronize([] {});
    });
    start = std::chrono::steady_clock::now();
    bool ran = false;
    for (int i = 0; i < 3 && !ran; ++i) {
        ran = MainThread::CheckSynchronize(10000);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(waited, 5s);
}

TEST_F(MainThreadTest, ManyWorkersAreServedOneAtATimeAndNoneIsLost)
{
    constexpr int Workers = 6;
    constexpr int CallsEach = 40;
    int counter = 0; // touched by routines only, so by the main thread only
    std::atomic<int> returned{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < Workers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < CallsEach; ++i) {
                MainThread::Synchronize([&] { ++counter; });
                ++returned;
            }
        });
    }
    const bool served = ServeUntil([&] { return returned.load() == Workers * CallsEach; }, 20s);
    for (auto& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(served);
    EXPECT_EQ(counter, Workers * CallsEach);
}

TEST_F(MainThreadTest, EveryQueuedRoutineWakesTheMainThreadAndAFailingWakeIsHarmless)
{
    std::atomic<int> wakes{0};
    MainThread::SetWakeMainThread([&] {
        ++wakes;
        throw std::runtime_error("event loop gone");
    });
    int ran = 0;
    ASSERT_TRUE(RunWorkerServing([&] {
        MainThread::Synchronize([&] { ++ran; });
        MainThread::Synchronize([&] { ++ran; });
    }));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(wakes.load(), 2);

    // Cleared: no more calls to the old wake.
    MainThread::SetWakeMainThread({});
    ASSERT_TRUE(RunWorkerServing([&] { MainThread::Synchronize([&] { ++ran; }); }));
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(ran, 3);
}

// Queued news: the worker goes on at once, even while the main thread serves nothing,
// and the routines run later on the main thread in the order they were queued, before
// a Synchronize queued after them; a failing one is dropped and the rest still run.
TEST_F(MainThreadTest, QueuedRoutinesDoNotHoldTheWorkerAndRunInOrder)
{
    std::atomic<int> wakes{0};
    MainThread::SetWakeMainThread([&] { ++wakes; });
    std::vector<int> order; // touched by routines only, on the main thread
    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i) {
            MainThread::Queue([&order, i] {
                EXPECT_TRUE(MainThread::IsMainThread());
                order.push_back(i);
                if (i == 2) {
                    throw std::runtime_error("dropped");
                }
            });
        }
    });
    // Joined before the main thread serves anything: Queue never waits for it.
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(wakes.load(), 3);
    int ranAfter = 0;
    ASSERT_TRUE(RunWorkerServing([&] { MainThread::Synchronize([&] { ranAfter = static_cast<int>(order.size()); }); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ranAfter, 3) << "queued news comes before a later hand-over";
}

} // namespace
} // namespace quarnel::testing
