#include "platform/Thread.h"

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/SystemThread.h"

namespace quarnel {

namespace {

// How long one round of serving hand-overs lasts while the main thread waits for a body.
constexpr int HandOverServeMs = 10;

} // namespace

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
        if (freeOnTerminate) {
            RunDetached([this] { Run(true); }, StackSize);
        } else {
            thread_ = NewSystemThread([this] { Run(false); });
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


void RunDetached(std::function<void()> body, size_t stackBytes)
{
    NewDetachedSystemThread(std::move(body), stackBytes);
}

} // namespace quarnel
