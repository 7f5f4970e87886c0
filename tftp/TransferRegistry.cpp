/*
 * Counts running transfers and records the peers they serve, all under one mutex; Leave signals
 * each drop in the count to WaitUntilIdle.
 */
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

void TTransferRegistry::ClaimPeer(const std::string& address, int port)
{
    std::lock_guard lock(mutex_);
    busyPeers_.emplace(address, port);
}

void TTransferRegistry::ReleasePeer(const std::string& address, int port)
{
    std::lock_guard lock(mutex_);
    const auto found = busyPeers_.find({address, port});
    if (found != busyPeers_.end()) {
        // Drops one entry at most; releasing a peer that holds no claim changes nothing.
        busyPeers_.erase(found);
    }
}

bool TTransferRegistry::IsPeerBusy(const std::string& address, int port)
{
    std::lock_guard lock(mutex_);
    return busyPeers_.count({address, port}) != 0;
}

bool TTransferRegistry::WaitUntilIdle(std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    if (!MainThread::IsMainThread()) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping too, so a Leave that came earlier is not missed.
        return changed_.wait_until(lock, deadline, [this] { return running_ == 0; });
    }
    // Looked at before any wait, so a server with nothing running comes apart at once.
    while (Running() != 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // Runs the calls other threads pass to MainThread::Synchronize; sleeping on changed_ here
        // could leave a transfer waiting for this thread while it waits for the transfer.
        MainThread::CheckSynchronize(20);
    }
    return true;
}

} // namespace quarnel
