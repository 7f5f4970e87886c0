// A thread object in the classic component style: created suspended or running, with
// an Execute body, an optional free-on-terminate, and the hand-over to the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace quarnel {

// A derived class that is not free-on-terminate must end its body in its own destructor
// (Terminate, then WaitFor): by the time ~TThread waits, the derived part is gone.
class TThread {
public:
    // createSuspended must be true (std::logic_error otherwise): the body cannot start
    // before the derived object is complete, so the creator calls Start.
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended; a second call does nothing. Raises EThread
    // "Thread creation error: %s" when the system cannot create a thread (the object
    // stays suspended).
    void Start();
    // Asks the body to stop; the body decides when it looks at Terminated().
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits until the body has returned; on the main thread it serves the hand-over
    // meanwhile, so a body that hands over to the main thread cannot leave both waiting.
    // Not for free-on-terminate threads.
    void WaitFor();

    // When set before Start, the object deletes itself on its own thread once Execute
    // has returned (its destructor runs there); nobody may touch it after Start.
    bool FreeOnTerminate = false;
    // The thread's stack, in bytes, where the system lets a program choose it (POSIX);
    // 0: the system's default (8 MiB of address space on Linux). Windows keeps the
    // executable's default reserve, of which only what is used is committed.
    size_t StackSize = 0;

protected:
    virtual void Execute() = 0;
    // Runs routine on the main thread and waits for it.
    static void Synchronize(const std::function<void()>& routine);

private:
    void Run(bool freeOnTerminate);

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool suspended_;
};

// Tests only: the next count calls of TThread::Start fail as they do when the system
// refuses a thread, so that what their callers do then can be seen without exhausting
// the system's threads.
void RefuseThreadStartsForTesting(int count);

// Runs body on a thread that nobody joins. The body starts only once its thread is
// detached: MinGW-w64's thread library loses track of a thread that is detached after
// it has already ended, and a later thread of the process may then never run at all.
// stackBytes as TThread::StackSize.
void RunDetached(std::function<void()> body, size_t stackBytes = 0);

} // namespace quarnel
