// The thread class: a body that sees Terminate, waiting for it, self-freeing threads
// whatever way their body ends, and the hand-over from a thread's body.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

#ifdef __linux__
#include <pthread.h>
#endif

#include "platform/Thread.h"
#include "tests/support/RefusedThreads.h"
#include "UdpTestSupport.h"

namespace quarnel::testing {
namespace {

struct Record {
    std::atomic<bool> executed{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedOnOwnThread{false};
    std::thread::id bodyThread;
    std::thread::id synchronizedOn;
};

enum class Ending { Returns, RaisesOurs, RaisesOther, HandsOverFirst };

class Worker : public TThread {
public:
    Worker(Record& record, Ending ending)
        : TThread(true)
        , record_(record)
        , ending_(ending)
    {
    }
    ~Worker() override
    {
        // A thread that frees itself must be destroyed on its own thread, after its body.
        record_.destroyedOnOwnThread = record_.executed && record_.bodyThread == std::this_thread::get_id();
        record_.destroyed = true;
    }

protected:
    void Execute() override
    {
        record_.bodyThread = std::this_thread::get_id();
        switch (ending_) {
        case Ending::Returns:
            break;
        case Ending::RaisesOurs:
            record_.executed = true;
            throw EAbort();
        case Ending::RaisesOther:
            record_.executed = true;
            throw std::runtime_error("body failed");
        case Ending::HandsOverFirst:
            Synchronize([this] { record_.synchronizedOn = std::this_thread::get_id(); });
            break;
        }
        record_.executed = true;
    }

private:
    Record& record_;
    Ending ending_;
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::SetMainThread(); }
};

TEST_F(ThreadTest, AFreeOnTerminateThreadDeletesItselfOnItsOwnThreadHoweverItsBodyEnds)
{
    for (const size_t stack : {size_t{0}, size_t{256 * 1024}})
    for (const Ending ending : {Ending::Returns, Ending::RaisesOurs, Ending::RaisesOther, Ending::HandsOverFirst}) {
        SCOPED_TRACE(static_cast<int>(ending));
        SCOPED_TRACE(stack);
        Record record;
        auto* worker = new Worker(record, ending);
        worker->FreeOnTerminate = true;
        worker->StackSize = stack;
        worker->Start();
        // Served: the hand-over case needs the main thread.
        ASSERT_TRUE(ServeUntil([&] { return record.destroyed.load(); }));
        EXPECT_TRUE(record.executed);
        EXPECT_TRUE(record.destroyedOnOwnThread);
        EXPECT_NE(record.bodyThread, std::this_thread::get_id());
        if (ending == Ending::HandsOverFirst) {
            EXPECT_EQ(record.synchronizedOn, std::this_thread::get_id());
        }
    }
}

#ifdef __linux__
// What its stack is, as the system reports it to the thread itself.
class StackLook : public TThread {
public:
    StackLook(std::atomic<size_t>& size, std::atomic<bool>& done)
        : TThread(true)
        , size_(size)
        , done_(done)
    {
    }

protected:
    void Execute() override
    {
        pthread_attr_t attributes;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
        }
        size_ = size;
        done_ = true;
    }

private:
    std::atomic<size_t>& size_;
    std::atomic<bool>& done_;
};

TEST_F(ThreadTest, ASelfFreeingThreadGetsTheStackItAsksFor)
{
    for (const size_t asked : {size_t{0}, size_t{256 * 1024}}) {
        SCOPED_TRACE(asked);
        std::atomic<size_t> size{0};
        std::atomic<bool> done{false};
        auto* look = new StackLook(size, done);
        look->FreeOnTerminate = true;
        look->StackSize = asked;
        look->Start();
        ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
        if (asked == 0) {
            EXPECT_GE(size.load(), size_t{1024 * 1024}) << "the system's default";
        } else {
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer raises a small stack to a floor of its own, below the default.
            EXPECT_GE(size.load(), asked);
            EXPECT_LT(size.load(), size_t{8 * 1024 * 1024});
#else
            EXPECT_EQ(size.load(), asked);
#endif
        }
    }
}
#endif

// Short bodies, one after another: each may be over before Start has returned, and every
// later thread must still run.
TEST_F(ThreadTest, SelfFreeingThreadsStartedOneAfterAnotherAllRun)
{
    for (int i = 0; i < 300; ++i) {
        Record record;
        auto* worker = new Worker(record, Ending::Returns);
        worker->FreeOnTerminate = true;
        worker->Start();
        ASSERT_TRUE(WaitUntil([&] { return record.destroyed.load(); })) << "thread " << i + 1 << " never ran";
    }
}

// Runs until asked to stop, with a bound of its own.
class Spinner : public TThread {
public:
    Spinner()
        : TThread(true)
    {
    }
    ~Spinner() override
    {
        Terminate();
        WaitFor();
    }
    std::atomic<bool> running{false};
    std::atomic<bool> sawTerminate{false};

protected:
    void Execute() override
    {
        running = true;
        const auto limit = std::chrono::steady_clock::now() + WaitLimit;
        while (!Terminated() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        sawTerminate = Terminated();
    }
};

TEST_F(ThreadTest, ASuspendedThreadRunsOnlyAfterStartAndStopsWhenTerminated)
{
    Spinner spinner;
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(spinner.running);
    spinner.Start();
    spinner.Start(); // a second start is no second thread
    ASSERT_TRUE(WaitUntil([&] { return spinner.running.load(); }));
    EXPECT_FALSE(spinner.Terminated());
    spinner.Terminate();
    spinner.WaitFor();
    EXPECT_TRUE(spinner.sawTerminate);
}

// Hands over to the main thread as its last act, whatever the main thread is doing.
class HandingOver : public TThread {
public:
    HandingOver()
        : TThread(true)
    {
    }
    ~HandingOver() override { WaitFor(); }
    std::atomic<bool> handedOver{false};

protected:
    void Execute() override
    {
        std::this_thread::sleep_for(20ms);
        Synchronize([this] { handedOver = true; });
    }
};

TEST_F(ThreadTest, WaitingOnTheMainThreadServesTheBodysHandOver)
{
    HandingOver thread;
    thread.Start();
    thread.WaitFor(); // would wait for ever if it only joined
    EXPECT_TRUE(thread.handedOver);
}

TEST_F(ThreadTest, ARefusedThreadIsOneOfOurFailuresAndStaysSuspended)
{
    // The refusal is the system's own answer (std::system_error from std::thread), made
    // to come on demand; what Start makes of it is what is checked here.
    Spinner spinner;
    RefuseThreadStarts(1);
    try {
        spinner.Start();
        ADD_FAILURE() << "the refused start passed";
    } catch (const EThread& failure) {
        EXPECT_EQ(failure.Message(),
            "Thread creation error: " + std::make_error_code(std::errc::resource_unavailable_try_again).message());
    }
    RefuseThreadStarts(0);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(spinner.running);
    spinner.Start(); // still suspended, so a later start runs it
    ASSERT_TRUE(WaitUntil([&] { return spinner.running.load(); }));
}

TEST_F(ThreadTest, AThreadCannotStartBeforeItsObjectIsComplete)
{
    class Eager : public TThread {
    public:
        Eager()
            : TThread(false)
        {
        }

    protected:
        void Execute() override { }
    };
    EXPECT_THROW(Eager(), std::logic_error);
}

} // namespace
} // namespace quarnel::testing
