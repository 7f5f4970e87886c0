#include "firmware/ReadAheadStream.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "firmware/DecompressionStream.h"
#include "firmware/SpareCpus.h"

namespace quarnel {

TReadAheadStream::TReadAheadStream(std::unique_ptr<TStream> source, int32_t capacity, int32_t pieceSize, TThreadPolicy policy)
    : source_(std::move(source))
    , pieceSize_(std::max<int32_t>(1, pieceSize))
    , leave_(policy)
{
    // Asked before the thread starts: from then on only the thread touches the source.
    StartFrom(*source_);
    if (!leave_.Granted())
        return;
    const int32_t pieces = std::max<int32_t>(1, (std::max<int32_t>(1, capacity) + pieceSize_ - 1) / pieceSize_);
    ring_.resize(static_cast<size_t>(pieces) * static_cast<size_t>(pieceSize_));
    if (auto* stoppable = dynamic_cast<TStoppableStream*>(source_.get())) {
        stoppable->GiveUpWhen(&stopRequested_);
    }
    try {
        producer_ = std::thread([this] { Produce(); });
    } catch (const std::system_error&) {
        // Without a thread the reader inflates for itself, as it always could.
        ring_ = {};
        leave_.GiveBack();
    }
}

TReadAheadStream::~TReadAheadStream()
{
    if (producer_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopRequested_ = true;
        }
        spaceFreed_.notify_one();
        producer_.join();
    }
    // The source goes only now, with everything it owns (an inflating stream before its
    // file): nothing reads it any more.
    source_.reset();
}

void TReadAheadStream::Produce() noexcept
{
    const auto capacity = static_cast<int64_t>(ring_.size());
    for (;;) {
        int64_t at = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The ring is a whole number of pieces, so a free piece is always contiguous.
            producerWaits_ = true;
            spaceFreed_.wait(lock, [&] { return stopRequested_ || capacity - (produced_ - consumed_) >= pieceSize_; });
            producerWaits_ = false;
            if (stopRequested_) {
                return;
            }
            at = produced_ % capacity;
        }
        // The piece is free: the reader reads only between consumed_ and produced_.
        uint8_t* const piece = ring_.data() + at;
        int32_t got = 0;
        std::exception_ptr failure;
        try {
            while (got < pieceSize_) {
                const int32_t n = source_->Read(piece + got, pieceSize_ - got);
                if (n <= 0) {
                    break;
                }
                got += n;
            }
        } catch (...) {
            // Whatever the failed read had put into the piece was never reported by the
            // source: only the bytes of the reads that returned count.
            failure = std::current_exception();
        }
        bool wakeReader = false;
        bool over = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            produced_ += got;
            if (failure) {
                failure_ = failure;
                sourceEnded_ = true;
            } else if (got < pieceSize_) {
                sourceEnded_ = true;
            }
            over = sourceEnded_;
            wakeReader = readerWaits_;
        }
        if (wakeReader) {
            dataArrived_.notify_one();
        }
        if (over) {
            return;
        }
    }
}

int32_t TReadAheadStream::ReadOnward(void* buffer, int32_t count)
{
    if (!producer_.joinable())
        return source_->Read(buffer, count);
    return ReadFromRing(static_cast<uint8_t*>(buffer), count);
}

int32_t TReadAheadStream::ReadFromRing(uint8_t* out, int32_t count)
{
    const auto capacity = static_cast<int64_t>(ring_.size());
    int32_t delivered = 0;
    while (delivered < count) {
        int64_t from = 0;
        int32_t take = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            readerWaits_ = true;
            dataArrived_.wait(lock, [&] { return produced_ > consumed_ || sourceEnded_; });
            readerWaits_ = false;
            const int64_t available = produced_ - consumed_;
            if (available == 0) {
                if (failure_) {
                    // The read reaches the failure: it raises, as the source's own read
                    // did, and so does every read after it. Bytes it had taken are not
                    // reported, as with the source.
                    std::rethrow_exception(failure_);
                }
                break; // the end of the source
            }
            take = static_cast<int32_t>(std::min<int64_t>(available, count - delivered));
            from = consumed_ % capacity;
        }
        // Copied outside the lock: the thread writes only where the reader has not yet
        // been allowed to read, or has finished.
        const auto firstPart = static_cast<int32_t>(std::min<int64_t>(take, capacity - from));
        std::memcpy(out + delivered, ring_.data() + from, static_cast<size_t>(firstPart));
        std::memcpy(out + delivered + firstPart, ring_.data(), static_cast<size_t>(take - firstPart));
        delivered += take;
        bool wakeProducer = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            consumed_ += take;
            wakeProducer = producerWaits_ && capacity - (produced_ - consumed_) >= pieceSize_;
        }
        if (wakeProducer) {
            spaceFreed_.notify_one();
        }
    }
    return delivered;
}

} // namespace quarnel
