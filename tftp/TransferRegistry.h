// What a server and the transfers it started share: the table of transfers. Transfers
// own themselves and may outlive their server; this record, kept alive by whoever holds
// it last, is how a transfer learns that its server is gone or that it must give way to
// a new request, and how the server waits for them to end.
//
// The table holds a bounded number of places, so that no flood of requests can take the
// loader's threads, sockets and memory: each place is one thread, one socket, its stream
// and three packet buffers. When every place is taken, a new request is worth more than
// a transfer whose peer has answered nothing yet (a player answers its first packet
// within milliseconds; a stranger that went silent never does): the oldest such transfer
// gives way. When every peer in the table answers, the new request is refused.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Udp.h"

namespace quarnel {

class TTransferRegistry;

// One place in the table, held by one transfer from its request to its end.
class TTransferSeat {
public:
    // Set when the transfer is to give way to a new request; the transfer looks at it
    // after every receive and ends as if its peer had timed out.
    std::atomic<bool> GiveWay{false};

private:
    friend class TTransferRegistry;
    std::string address_;
    int port_ = 0;
    uint64_t order_ = 0; // the order of the requests: the oldest silent one goes first
    bool exchanging_ = true; // the peer is still being sent to, or received from
    bool answered_ = false; // the peer has answered: it never gives way
    uint16_t localPort_ = 0; // where a request to give way reaches the transfer; 0: not yet
};

class TTransferRegistry;

// A place taken, given back when its holder goes (the request handling's, until the
// transfer's thread takes it over).
class TSeatHold {
public:
    TSeatHold() = default;
    TSeatHold(std::shared_ptr<TTransferRegistry> registry, std::shared_ptr<TTransferSeat> seat);
    TSeatHold(TSeatHold&& other) noexcept = default;
    TSeatHold& operator=(TSeatHold&& other) noexcept;
    ~TSeatHold();
    TSeatHold(const TSeatHold&) = delete;
    TSeatHold& operator=(const TSeatHold&) = delete;

    explicit operator bool() const { return seat_ != nullptr; }
    TTransferSeat& Seat() const { return *seat_; }
    TTransferRegistry& Registry() const { return *registry_; }
    void Release() noexcept;

private:
    std::shared_ptr<TTransferRegistry> registry_;
    std::shared_ptr<TTransferSeat> seat_;
};

class TTransferRegistry : public std::enable_shared_from_this<TTransferRegistry> {
public:
    // Enough for a rack of players at once, and far below any system's limits.
    static constexpr int DefaultCapacity = 64;

    // A place for a new transfer with this peer. With every one of capacity places
    // taken, the oldest transfer whose peer has answered nothing is asked to give way,
    // and this waits until it has gone, at most limit. Empty when every peer in the
    // table has answered, or when none went in time.
    TSeatHold TakeSeat(const std::string& address, int port, int capacity, std::chrono::milliseconds limit);

    // The transfer's socket has sent its first packet from localPort: a request to give
    // way reaches it there. False when it was asked to give way already.
    bool Listening(TTransferSeat& seat, uint16_t localPort);
    // The peer has answered: the transfer keeps its place to its end. False when it was
    // asked to give way already.
    bool Answered(TTransferSeat& seat);
    // The transfer exchanges nothing more with its peer: a request from that peer is a
    // new one now, and the socket is about to close.
    void StopExchanging(TTransferSeat& seat);

    // A transfer's thread has been made, and has ended: its last step, the report of its
    // end, comes after it has given its place back.
    void Enter();
    void Leave();
    // Transfer threads not yet ended.
    int Running();
    // Places taken.
    int Seated();
    // Whether a transfer is still exchanging packets with this peer (address text and
    // port). A request from it is that peer asking again for what it is being sent.
    bool IsPeerBusy(const std::string& address, int port);

    // Set once by the server's destructor; transfers look at it after every receive wait.
    std::atomic<bool> ServerGone{false};
    // Makes every transfer that can still be reached so (one whose peer has not answered)
    // look at its flags now rather than at the end of its current wait.
    void WakeAll();

    // Waits until no transfer thread runs or the time is up; on the main thread it keeps
    // serving the hand-over meanwhile, since every transfer ends with one.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

private:
    friend class TSeatHold;
    void GiveBack(const std::shared_ptr<TTransferSeat>& seat) noexcept;
    // Asks the oldest silent transfer to give way; false when there is none.
    bool DisplaceOldestSilent();
    // One datagram to the transfer's port, so that it looks at its flag at once instead
    // of at the end of its current wait. Under the lock.
    void Wake(uint16_t localPort) noexcept;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<TTransferSeat>> seats_;
    int running_ = 0;
    uint64_t nextOrder_ = 0;
    std::unique_ptr<TUDPClient> waker_; // opened at the first displacement
};

} // namespace quarnel
