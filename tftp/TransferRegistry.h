// What a server and the transfers it started share. Transfers own themselves and may
// outlive their server; this small record, kept alive by whoever holds it last, is how
// a transfer learns that its server is gone and how the server waits for them to end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace quarnel {

class TTransferRegistry {
public:
    void Enter();
    void Leave();
    int Running();

    // Set once by the server's destructor; transfers look at it after every receive wait.
    std::atomic<bool> ServerGone{false};

    // Waits until no transfer runs or the time is up; on the main thread it keeps
    // serving the hand-over meanwhile, since every transfer ends with one.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

    // The peers (address text and port) whose transfers are still exchanging packets.
    // A request from one of them is that peer asking again for what it is being sent.
    void ClaimPeer(const std::string& address, int port);
    void ReleasePeer(const std::string& address, int port);
    bool IsPeerBusy(const std::string& address, int port);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    std::multiset<std::pair<std::string, int>> busyPeers_;
};

} // namespace quarnel
