#include "platform/Thread.h"

#include "platform/MainThread.h"

namespace quarnel {

TThread::TThread(bool createSuspended) : suspended_(true)
{
    if (!createSuspended) {
        Start();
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
            thread_.join();
        }
    }
}

void TThread::Start()
{
    if (!suspended_) {
        return;
    }
    suspended_ = false;
    if (FreeOnTerminate) {
        // Never stored: the object may be gone before this call returns.
        std::thread([this] { Run(); }).detach();
    } else {
        thread_ = std::thread([this] { Run(); });
    }
}

void TThread::WaitFor()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        // A body's escaped failure ends the thread; it has nobody to report to.
    }
    if (FreeOnTerminate) {
        delete this;
    }
}

void TThread::Synchronize(const std::function<void()>& routine)
{
    MainThread::Synchronize(routine);
}

}  // namespace quarnel
