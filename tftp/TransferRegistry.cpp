#include "tftp/TransferRegistry.h"

#include <algorithm>
#include <utility>

#include "platform/MainThread.h"

namespace quarnel {

TSeatHold::TSeatHold(std::shared_ptr<TTransferRegistry> registry, std::shared_ptr<TTransferSeat> seat)
    : registry_(std::move(registry))
    , seat_(std::move(seat))
{
}

TSeatHold& TSeatHold::operator=(TSeatHold&& other) noexcept
{
    if (this != &other) {
        Release();
        registry_ = std::move(other.registry_);
        seat_ = std::move(other.seat_);
    }
    return *this;
}

TSeatHold::~TSeatHold()
{
    Release();
}

void TSeatHold::Release() noexcept
{
    if (seat_) {
        registry_->GiveBack(seat_);
        seat_.reset();
    }
}

TSeatHold TTransferRegistry::TakeSeat(const std::string& address, int port, int capacity, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (static_cast<int>(seats_.size()) < std::max(1, capacity)) {
            auto seat = std::make_shared<TTransferSeat>();
            seat->address_ = address;
            seat->port_ = port;
            seat->order_ = nextOrder_++;
            seats_.push_back(seat);
            return TSeatHold(shared_from_this(), std::move(seat));
        }
        // As many as must go for one place, counting those asked already.
        const auto leaving = std::count_if(seats_.begin(), seats_.end(), [](const auto& seat) { return seat->GiveWay.load(); });
        const auto needed = static_cast<std::ptrdiff_t>(seats_.size()) - std::max(1, capacity) + 1;
        bool displaced = leaving >= needed;
        for (auto i = leaving; i < needed; ++i) {
            displaced = DisplaceOldestSilent() || displaced;
        }
        if (!displaced && leaving == 0) {
            return {}; // every peer answers
        }
        // A transfer given way leaves without the main thread's help: this may wait on it.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout
            && static_cast<int>(seats_.size()) >= std::max(1, capacity)) {
            return {};
        }
    }
}

bool TTransferRegistry::DisplaceOldestSilent()
{
    TTransferSeat* oldest = nullptr;
    for (const auto& seat : seats_) {
        if (!seat->answered_ && !seat->GiveWay.load() && (!oldest || seat->order_ < oldest->order_)) {
            oldest = seat.get();
        }
    }
    if (!oldest) {
        return false;
    }
    oldest->GiveWay = true;
    if (oldest->localPort_ != 0) {
        Wake(oldest->localPort_);
    }
    // Without a port the transfer has not sent yet: it sees the flag when it first does.
    return true;
}

void TTransferRegistry::Wake(uint16_t localPort) noexcept
{
    const uint8_t nudge = 0;
    try {
        if (!waker_) {
            waker_ = std::make_unique<TUDPClient>();
        }
        waker_->SendTo("127.0.0.1", localPort, &nudge, 1);
    } catch (...) {
        // The transfer then sees its flag at the end of its current wait.
    }
}

void TTransferRegistry::WakeAll()
{
    std::lock_guard lock(mutex_);
    for (const auto& seat : seats_) {
        if (seat->localPort_ != 0 && !seat->answered_) {
            Wake(seat->localPort_);
        }
    }
}

bool TTransferRegistry::Listening(TTransferSeat& seat, uint16_t localPort)
{
    std::lock_guard lock(mutex_);
    seat.localPort_ = localPort;
    return !seat.GiveWay.load();
}

bool TTransferRegistry::Answered(TTransferSeat& seat)
{
    std::lock_guard lock(mutex_);
    if (seat.GiveWay.load()) {
        return false;
    }
    seat.answered_ = true;
    return true;
}

void TTransferRegistry::StopExchanging(TTransferSeat& seat)
{
    std::lock_guard lock(mutex_);
    seat.exchanging_ = false;
    seat.localPort_ = 0;
}

void TTransferRegistry::GiveBack(const std::shared_ptr<TTransferSeat>& seat) noexcept
{
    {
        std::lock_guard lock(mutex_);
        std::erase(seats_, seat);
    }
    changed_.notify_all();
}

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

int TTransferRegistry::Seated()
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(seats_.size());
}

bool TTransferRegistry::IsPeerBusy(const std::string& address, int port)
{
    std::lock_guard lock(mutex_);
    return std::any_of(seats_.begin(), seats_.end(),
        [&](const auto& seat) { return seat->exchanging_ && seat->port_ == port && seat->address_ == address; });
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
