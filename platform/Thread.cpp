#include "platform/Thread.h"

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/MainThread.h"

#ifndef _WIN32
#include <limits.h>
#include <pthread.h>
#endif

namespace quarnel {

namespace {

// How long one round of serving hand-overs lasts while the main thread waits for a body.
constexpr int HandOverServeMs = 10;

std::atomic<int> refusalsForTesting{0};

// Raises what std::thread raises when the system has no thread to give.
void RefuseWhenATestAsks()
{
    int left = refusalsForTesting.load();
    while (left > 0) {
        if (refusalsForTesting.compare_exchange_weak(left, left - 1)) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
    }
}

} // namespace

void RefuseThreadStartsForTesting(int count)
{
    refusalsForTesting = count;
}

TThread::TThread(bool createSuspended)
    : suspended_(true)
{
    // Started here, the body would run while the derived object is still being built
    // (its Execute not there yet, its fields not set): a derived class calls Start at the
    // end of its own constructor instead.
    if (!createSuspended) {
        throw std::logic_error("TThread must be created suspended and started with Start()");
    }
}

TThread::~TThread()
{
    // A self-freeing thread was never stored: it is deleting itself on its own thread.
    if (thread_.joinable()) {
        Terminate();
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            WaitFor();
        }
    }
}

void TThread::Start()
{
    if (!suspended_) {
        return;
    }
    // Everything is read and written before the body runs: a self-freeing object may be
    // gone before std::thread's constructor has even returned.
    const bool freeOnTerminate = FreeOnTerminate;
    suspended_ = false;
    try {
        RefuseWhenATestAsks();
        if (freeOnTerminate) {
            RunDetached([this] { Run(true); }, StackSize);
        } else {
            thread_ = std::thread([this] { Run(false); });
        }
    } catch (const std::system_error& refusal) {
        // One of the loader's own failures, so that a caller that answers failures (the
        // request handling, with an ERROR packet) answers this one too.
        suspended_ = true;
        throw EThread("Thread creation error: " + refusal.code().message());
    } catch (...) {
        suspended_ = true;
        throw;
    }
}

void TThread::WaitFor()
{
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) {
        return;
    }
    if (MainThread::IsMainThread()) {
        while (!finished_) {
            MainThread::CheckSynchronize(HandOverServeMs);
        }
    }
    thread_.join();
}

void TThread::Run(bool freeOnTerminate)
{
    try {
        Execute();
    } catch (...) {
        // A body's escaped failure ends the thread; it has nobody to report to.
    }
    if (freeOnTerminate) {
        delete this;
    } else {
        finished_ = true;
    }
}

void TThread::Synchronize(const std::function<void()>& routine)
{
    MainThread::Synchronize(routine);
}

#ifndef _WIN32
namespace {

void* RunHeapBody(void* body) noexcept
{
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

// A thread with a stack of its own size, detached from its start.
void RunDetachedWithStack(std::function<void()> body, size_t stackBytes)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    const size_t least = PTHREAD_STACK_MIN;
    int result = pthread_attr_setstacksize(&attributes, std::max(stackBytes, least));
    if (result == 0) {
        result = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    if (result == 0) {
        result = pthread_create(&thread, &attributes, RunHeapBody, owned.get());
    }
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        throw std::system_error(result, std::generic_category());
    }
    owned.release(); // the thread's now
}

} // namespace
#endif

void RunDetached(std::function<void()> body, size_t stackBytes)
{
#ifndef _WIN32
    if (stackBytes > 0) {
        RunDetachedWithStack(std::move(body), stackBytes);
        return;
    }
#else
    (void)stackBytes;
#endif
    std::promise<void> detached;
    std::thread thread([body = std::move(body), released = detached.get_future()] {
        released.wait();
        body();
    });
    thread.detach();
    detached.set_value();
}

} // namespace quarnel
