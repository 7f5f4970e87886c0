// A ROM image's payload inflated ahead of the transfer that sends it, on a thread of its
// own, into a bounded ring: the transfer's ACK is answered with a copy, never with an
// inflate. Each transfer has its own: a player that pauses or loses packets holds back
// nobody else, and a file changed on disk fails only the transfers that read it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "firmware/ForwardOnlyStream.h"
#include "firmware/SpareCpus.h"
#include "platform/Stream.h"

namespace quarnel {

// A stream whose long work (a whole-image check before the first byte) can be asked to
// give up when nobody will read it any more.
class TStoppableStream {
public:
    virtual ~TStoppableStream() = default;
    // Looked at during that work; once set, the work raises instead of finishing.
    virtual void GiveUpWhen(const std::atomic<bool>* stopRequested) = 0;
};

// Reads a source stream front to back ahead of its reader. Bytes and failures reach the
// reader exactly as the source delivered them, in order: everything read before a
// failure, then the failure itself (the same object, so the same class and text) at
// the read that reaches it and at every read after. A failure costs the reader at most
// the bytes the source had inflated into the piece it failed in, which it never reported.
//
// Memory is the ring alone (Capacity bytes), whatever the size of the source. The source
// (and whatever it owns, such as the image's file) is touched by the thread only, and is
// released by the destructor after the thread has stopped, on the destroying thread.
// A thread reads ahead only where a CPU is spare for it: at most one per CPU beside the
// first, for the whole process. Otherwise (one CPU, several players already read ahead
// for, or the system gives no thread) the reader reads the source itself, as a thread
// that can only take turns with the transfers slows them down.
class TReadAheadStream : public TForwardOnlyStream {
public:
    static constexpr int32_t DefaultCapacity = 1024 * 1024;
    // Large enough that an inflating source inflates straight into the ring.
    static constexpr int32_t DefaultPieceSize = 65536;

    using TThreadPolicy = quarnel::TThreadPolicy;

    // capacity is rounded up to a multiple of pieceSize.
    explicit TReadAheadStream(std::unique_ptr<TStream> source, int32_t capacity = DefaultCapacity,
        int32_t pieceSize = DefaultPieceSize, TThreadPolicy policy = TThreadPolicy::WhenACpuIsSpare);
    ~TReadAheadStream() override;

    // Whether the source is read on a thread of its own.
    bool ReadsAhead() const { return producer_.joinable(); }

protected:
    int32_t ReadOnward(void* buffer, int32_t count) override;

private:
    void Produce() noexcept;
    int32_t ReadFromRing(uint8_t* out, int32_t count);

    std::unique_ptr<TStream> source_;
    const int32_t pieceSize_;
    std::vector<uint8_t> ring_;

    std::mutex mutex_;
    std::condition_variable dataArrived_;
    std::condition_variable spaceFreed_;
    // Bytes put into the ring and taken out of it since the start; the ring holds the
    // bytes between them. Guarded by mutex_.
    int64_t produced_ = 0;
    int64_t consumed_ = 0;
    bool sourceEnded_ = false;
    std::exception_ptr failure_;
    bool readerWaits_ = false;
    bool producerWaits_ = false;
    std::atomic<bool> stopRequested_{false};

    TReadAheadLeave leave_;
    std::thread producer_;
};

} // namespace quarnel
