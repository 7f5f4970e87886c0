#include "firmware/SharedInflation.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "firmware/SpareCpus.h"

namespace quarnel {

TSharedInflation::TSharedInflation(std::unique_ptr<TStream> source, TSettings settings, int64_t skip)
    : source_(std::move(source))
    , pieceSize_(std::max<int32_t>(1, settings.PieceSize))
    , lead_(std::max(pieceSize_, settings.Lead))
    , patience_(settings.Patience)
    , toSkip_(std::max<int64_t>(0, skip))
    , leave_(settings.Threads)
{
    const int32_t pieces = std::max<int32_t>(1, (std::max<int32_t>(1, settings.Capacity) + pieceSize_ - 1) / pieceSize_);
    capacity_ = static_cast<int64_t>(pieces) * pieceSize_;
    ring_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity_));
    if (!leave_.Granted())
        return;
    try {
        producer_ = std::thread([this] { Produce(); });
    } catch (const std::system_error&) {
        // Without a thread the readers inflate for each other, as they always can.
    }
    if (!producer_.joinable())
        leave_.GiveBack();
}

TSharedInflation::~TSharedInflation()
{
    if (producer_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopRequested_ = true;
        }
        producerWakes_.notify_one();
        producer_.join();
    }
    // Only now: nothing reads the source any more.
    source_.reset();
}

TSharedInflation::TReader* TSharedInflation::Attach()
{
    bool wake = false;
    TReader* reader = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The piece being inflated may already be overwriting the first bytes.
        const int64_t claimed = produced_ + (inflating_ ? pieceSize_ : 0);
        if (failure_ || claimed > capacity_)
            return nullptr;
        readers_.push_back(std::make_unique<TReader>());
        reader = readers_.back().get();
        wake = producerWaits_ && ProducerHasWork();
        // Told once: the readers that come after it need not tell it again.
        producerWaits_ = producerWaits_ && !wake;
    }
    if (wake)
        producerWakes_.notify_one();
    return reader;
}

void TSharedInflation::Detach(TReader* reader)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(readers_, [reader](const std::unique_ptr<TReader>& held) { return held.get() == reader; });
        wake = producerWaits_ && ProducerHasWork();
        // Told once: the readers that come after it need not tell it again.
        producerWaits_ = producerWaits_ && !wake;
    }
    if (wake)
        producerWakes_.notify_one();
}

int32_t TSharedInflation::Read(TReader* reader, uint8_t* out, int32_t count)
{
    const int64_t capacity = capacity_;
    int32_t delivered = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (delivered < count) {
        if (reader->LetGo) {
            // What it took in this read stays counted in its position: nothing is lost.
            return delivered > 0 ? delivered : LetGo;
        }
        const int64_t available = produced_ - reader->Position;
        if (available > 0) {
            // Copied under the lock: a reader being copied for cannot be let go, so the
            // bytes it copies stay where they are.
            const auto take = static_cast<int32_t>(std::min<int64_t>(available, count - delivered));
            const int64_t from = reader->Position % capacity;
            const auto firstPart = static_cast<int32_t>(std::min<int64_t>(take, capacity - from));
            std::memcpy(out + delivered, ring_.get() + from, static_cast<size_t>(firstPart));
            std::memcpy(out + delivered + firstPart, ring_.get(), static_cast<size_t>(take - firstPart));
            reader->Position += take;
            delivered += take;
            WakeForRoom(lock);
            continue;
        }
        if (sourceEnded_) {
            // The read reaches the failure: it raises, as the source's own read did, and
            // so does every read after it. Bytes it had taken are not reported, as with
            // the source.
            if (failure_)
                std::rethrow_exception(failure_);
            break;
        }
        auto until = std::chrono::steady_clock::time_point::max();
        if (!producer_.joinable() && !inflating_) {
            // Nobody inflates for this reader: it inflates the next piece for everyone.
            if (HasRoom() || LetGoOfTheStill(until)) {
                InflatePiece(lock);
                continue;
            }
        }
        ++waitingReaders_;
        if (producerWaits_) {
            producerWaits_ = false;
            producerWakes_.notify_one();
        }
        dataArrived_.wait_until(lock, until);
        --waitingReaders_;
    }
    return delivered;
}

void TSharedInflation::WakeForRoom(std::unique_lock<std::mutex>& lock)
{
    // The thread, when it waits for what this reader has just made: room, or the need
    // for more. Without a thread, a reader waiting for data inflates once there is room.
    const bool wakeProducer = producerWaits_ && ProducerHasWork();
    producerWaits_ = producerWaits_ && !wakeProducer;
    const bool wakeReaders = !producer_.joinable() && waitingReaders_ > 0 && !inflating_ && HasRoom();
    if (!wakeProducer && !wakeReaders)
        return;
    lock.unlock();
    if (wakeProducer)
        producerWakes_.notify_one();
    if (wakeReaders)
        dataArrived_.notify_all();
    lock.lock();
}

void TSharedInflation::Produce() noexcept
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopRequested_ || sourceEnded_)
            return;
        auto until = std::chrono::steady_clock::time_point::max();
        if (WantsMore() && (HasRoom() || (waitingReaders_ > 0 && LetGoOfTheStill(until)))) {
            InflatePiece(lock);
            continue;
        }
        producerWaits_ = true;
        producerWakes_.wait_until(lock, until);
        producerWaits_ = false;
    }
}

void TSharedInflation::InflatePiece(std::unique_lock<std::mutex>& lock)
{
    const int64_t capacity = capacity_;
    uint8_t* const piece = ring_.get() + produced_ % capacity;
    inflating_ = true;
    lock.unlock();
    // The ring is a whole number of pieces and every piece but the last is whole, so the
    // piece is contiguous; no reader still needs its old bytes.
    int32_t got = 0;
    std::exception_ptr failure;
    try {
        if (toSkip_ > 0) {
            const int64_t from = source_->Position();
            if (source_->Seek(toSkip_, TSeekOrigin::soCurrent) - from < toSkip_)
                toSkip_ = -1; // the source ended before the payload: nothing to deliver
            else
                toSkip_ = 0;
        }
        while (toSkip_ == 0 && got < pieceSize_) {
            const int32_t n = source_->Read(piece + got, pieceSize_ - got);
            if (n <= 0)
                break;
            got += n;
        }
    } catch (...) {
        // Whatever the failed read had put into the piece was never reported by the
        // source: only the bytes of the reads that returned count.
        failure = std::current_exception();
    }
    lock.lock();
    inflating_ = false;
    produced_ += got;
    if (failure) {
        failure_ = failure;
        sourceEnded_ = true;
    } else if (got < pieceSize_) {
        sourceEnded_ = true;
    }
    // Readers waiting for the piece, and those waiting for whoever inflated it.
    if (waitingReaders_ > 0)
        dataArrived_.notify_all();
}

bool TSharedInflation::WantsMore() const
{
    return produced_ - Foremost() < lead_;
}

bool TSharedInflation::HasRoom() const
{
    return produced_ + pieceSize_ - OldestNeeded() <= capacity_;
}

bool TSharedInflation::ProducerHasWork() const
{
    // Woken once the lead is down to half, it inflates until the lead is whole again:
    // a few pieces per wake-up, not one.
    return !sourceEnded_ && produced_ - Foremost() < lead_ / 2 + pieceSize_ && HasRoom();
}

bool TSharedInflation::LetGoOfTheStill(std::chrono::steady_clock::time_point& until)
{
    TReader* last = nullptr;
    for (const auto& reader : readers_) {
        if (!reader->LetGo && reader->Position < produced_ && (!last || reader->Position < last->Position))
            last = reader.get();
    }
    if (!last)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (still_.Reader != last || still_.Position != last->Position) {
        // It moved since, or another is behind now: its patience starts over.
        still_ = {last, last->Position, now};
    }
    if (now - still_.Since < patience_) {
        until = still_.Since + patience_;
        return false;
    }
    last->LetGo = true;
    still_ = {};
    return HasRoom();
}

int64_t TSharedInflation::OldestNeeded() const
{
    int64_t oldest = produced_;
    for (const auto& reader : readers_) {
        if (!reader->LetGo)
            oldest = std::min(oldest, reader->Position);
    }
    return oldest;
}

int64_t TSharedInflation::Foremost() const
{
    int64_t foremost = 0;
    for (const auto& reader : readers_) {
        if (!reader->LetGo)
            foremost = std::max(foremost, reader->Position);
    }
    return foremost;
}

} // namespace quarnel
