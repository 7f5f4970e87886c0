#include "tftp/TransferRegistry.h"

#include "platform/MainThread.h"

namespace quarnel {

void TTransferRegistry::Enter()
{
    std::lock_guard lock(mutex_);
    ++running_;
}

void TTransferRegistry::Leave()
{
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    changed_.notify_all();
}

int TTransferRegistry::Running()
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool TTransferRegistry::WaitUntilIdle(std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    const bool mainThread = MainThread::IsMainThread();
    constexpr auto slice = std::chrono::milliseconds(20);
    const auto idle = [this] { return running_ == 0; };
    for (;;) {
        // Looked at first, so a server with nothing running comes apart at once.
        {
            std::unique_lock lock(mutex_);
            if (!mainThread) {
                return changed_.wait_until(lock, deadline, idle);
            }
            if (idle()) {
                return true;
            }
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        MainThread::CheckSynchronize(static_cast<int>(slice.count()));
    }
}

} // namespace quarnel
