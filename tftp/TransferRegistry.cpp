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
    while (Clock::now() < deadline) {
        if (mainThread) {
            MainThread::CheckSynchronize(static_cast<int>(slice.count()));
        }
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, mainThread ? std::chrono::milliseconds(0) : slice, [&] { return running_ == 0; })) {
            return true;
        }
    }
    return Running() == 0;
}

} // namespace quarnel
