// A thread object in the classic component style: created suspended or running, with
// an Execute body, an optional free-on-terminate, and the hand-over to the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace quarnel {

class TThread {
public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended.
    void Start();
    // Asks the body to stop; the body decides when it looks at Terminated().
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits until the body has returned. Not for free-on-terminate threads.
    void WaitFor();

    // When set before Start, the object deletes itself on its own thread once Execute
    // has returned (its destructor runs there); nobody may touch it after Start.
    bool FreeOnTerminate = false;

protected:
    virtual void Execute() = 0;
    // Runs routine on the main thread and waits for it.
    static void Synchronize(const std::function<void()>& routine);

private:
    void Run();

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    bool suspended_;
};

}  // namespace quarnel
