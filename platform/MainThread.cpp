#include "platform/MainThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace quarnel::MainThread {

namespace {

struct PendingCall {
    const std::function<void()>* routine = nullptr;
    // Set for a queued call nobody waits for: the call owns its routine and itself.
    std::function<void()> owned;
    bool detached = false;
    std::exception_ptr failure;
    bool done = false;
};

struct HandOver {
    std::mutex mutex;
    std::condition_variable queued; // main thread waits here for work
    std::condition_variable finished; // workers wait here for their call to be run
    std::deque<PendingCall*> calls;
    std::function<void()> wake;
    std::thread::id mainThread;
};

HandOver& State()
{
    // Never destroyed: a free-running worker may still hand over while the process ends.
    static HandOver* const state = new HandOver;
    return *state;
}

// Made during static initialisation, which runs on the process's main thread: a worker
// that hands over before anybody called SetMainThread must not take the role itself.
[[maybe_unused]] const bool mainThreadRecorded = [] {
    SetMainThread();
    return true;
}();

} // namespace

void SetMainThread()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.mainThread == std::this_thread::get_id();
}

namespace {

// Queues the call and wakes the main thread. A failed wake only delays the call.
void Enqueue(PendingCall* call)
{
    auto& state = State();
    std::function<void()> wake;
    {
        std::lock_guard lock(state.mutex);
        state.calls.push_back(call);
        wake = state.wake;
    }
    state.queued.notify_all();
    if (wake) {
        try {
            wake();
        } catch (...) {
        }
    }
}

} // namespace

void Queue(std::function<void()> routine)
{
    auto call = std::make_unique<PendingCall>();
    call->owned = std::move(routine);
    call->routine = &call->owned;
    call->detached = true;
    Enqueue(call.release());
}

void Synchronize(const std::function<void()>& routine)
{
    if (IsMainThread()) {
        routine();
        return;
    }
    auto& state = State();
    PendingCall call;
    call.routine = &routine;
    // The call is queued and refers to this frame: whatever the wake does, this frame
    // stays until the main thread has run it.
    Enqueue(&call);
    std::unique_lock lock(state.mutex);
    state.finished.wait(lock, [&] { return call.done; });
    if (call.failure) {
        std::rethrow_exception(call.failure);
    }
}

bool CheckSynchronize(int timeoutMs)
{
    auto& state = State();
    std::deque<PendingCall*> batch;
    {
        std::unique_lock lock(state.mutex);
        if (state.calls.empty() && timeoutMs > 0) {
            state.queued.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !state.calls.empty(); });
        }
        batch.swap(state.calls);
    }
    for (PendingCall* call : batch) {
        std::exception_ptr failure;
        try {
            (*call->routine)();
        } catch (...) {
            failure = std::current_exception();
        }
        if (call->detached) {
            delete call;
            continue;
        }
        std::lock_guard lock(state.mutex);
        call->failure = failure;
        call->done = true;
    }
    if (!batch.empty()) {
        state.finished.notify_all();
    }
    return !batch.empty();
}

void SetWakeMainThread(std::function<void()> wake)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.wake = std::move(wake);
}

} // namespace quarnel::MainThread
