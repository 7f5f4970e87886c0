// One inflation of an image's payload, read by every transfer of that image that starts
// while the payload's beginning is still at hand. Players on one switch, switched on
// together, ask within moments of each other; inflating the whole image once more for
// each would cost the PC a CPU's worth of work per player, and that is what they would
// all wait for.
//
// The inflated bytes pass through a bounded ring (Capacity bytes, whatever the size of
// the image). The inflation runs at most Lead bytes ahead of the foremost reader, so the
// payload's beginning stays in the ring as long as it can for a player that asks a little
// later, and it overwrites a piece only once every reader has passed it: the foremost
// readers wait for the last, which on a busy PC leaves the CPUs to the ones behind. A
// reader that stands still (a player that pauses, or waits out a lost packet) while it
// holds back a reader waiting for data is let go after a short patience: its next read
// says so, and it goes on alone from its own opening of the image.
//
// Every reader gets the bytes and the failure exactly as the source delivered them, in
// order: everything read before a failure, then the failure itself (the same object) at
// the read that reaches it and at every read after. The source (and the file it owns) is
// touched by one thread at a time, and released by the destructor once nothing reads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "firmware/SpareCpus.h"
#include "platform/Stream.h"

namespace quarnel {

struct TSharedInflationSettings {
    int32_t Capacity = 2 * 1024 * 1024; // rounded up to a whole number of pieces
    int32_t PieceSize = 65536;
    int32_t Lead = 512 * 1024; // at least one piece
    // How long the reader furthest behind may stand still while it holds back a reader
    // waiting for data, before it is let go.
    std::chrono::milliseconds Patience{250};
    // WhenACpuIsSpare: a thread inflates ahead only where a CPU is spare for it (see
    // SpareCpus.h); otherwise the reader that finds the ring empty inflates the next
    // piece for everyone, while the others wait for it.
    TThreadPolicy Threads = TThreadPolicy::WhenACpuIsSpare;
};

class TSharedInflation {
public:
    // Returned by Read to a reader that has been let go.
    static constexpr int32_t LetGo = -1;

    using TSettings = TSharedInflationSettings;

    // Where one reader stands; owned by the inflation, handed out by Attach.
    struct TReader {
        int64_t Position = 0;
        bool LetGo = false;
    };

    // The payload starts skip bytes after where source stands: they are read and dropped
    // by whoever inflates the first piece, not by the caller.
    explicit TSharedInflation(std::unique_ptr<TStream> source, TSettings settings = {}, int64_t skip = 0);
    ~TSharedInflation();
    TSharedInflation(const TSharedInflation&) = delete;
    TSharedInflation& operator=(const TSharedInflation&) = delete;

    // A new reader at the payload's first byte; null when that byte has left the ring or
    // the source has failed.
    TReader* Attach();
    // The reader reads no more; it may have been let go.
    void Detach(TReader* reader);
    // Up to count bytes from where the reader stands; fewer only at the end of the
    // payload, 0 there; the source's failure once the reader reaches it; LetGo when the
    // reader has been let go, with its Position the number of bytes it has had.
    int32_t Read(TReader* reader, uint8_t* out, int32_t count);

    // Whether a thread of its own inflates ahead.
    bool ReadsAhead() const { return producer_.joinable(); }

private:
    void Produce() noexcept;
    // Inflates the next piece into the ring. Called with the lock held and room in the
    // ring; the lock is let go meanwhile, so that readers go on reading what is there.
    void InflatePiece(std::unique_lock<std::mutex>& lock);
    void WakeForRoom(std::unique_lock<std::mutex>& lock);
    bool WantsMore() const;
    bool HasRoom() const;
    bool ProducerHasWork() const;
    // With the ring full and a reader waiting for data: lets go of the reader furthest
    // behind once it has stood still for the patience, and says whether there is room
    // now. Otherwise returns false and sets until to when to look again.
    bool LetGoOfTheStill(std::chrono::steady_clock::time_point& until);
    int64_t OldestNeeded() const;
    int64_t Foremost() const;

    std::unique_ptr<TStream> source_;
    const int32_t pieceSize_;
    const int32_t lead_;
    const std::chrono::milliseconds patience_;
    int64_t toSkip_ = 0; // touched only by whoever inflates
    // Left as the system hands it over: the thread fills each piece before anyone reads
    // it, and the request that starts the inflation does not wait for 2 MiB of zeros.
    std::unique_ptr<uint8_t[]> ring_;
    int64_t capacity_ = 0;

    std::mutex mutex_;
    std::condition_variable dataArrived_;
    std::condition_variable producerWakes_;
    // Guarded by mutex_. The ring holds the payload's bytes from produced_ - capacity (or
    // 0) to produced_; a piece being inflated is not among them.
    std::vector<std::unique_ptr<TReader>> readers_;
    int64_t produced_ = 0;
    bool inflating_ = false;
    bool sourceEnded_ = false;
    std::exception_ptr failure_;
    int waitingReaders_ = 0;
    bool producerWaits_ = false;
    bool stopRequested_ = false;
    // The reader furthest behind, as last seen holding the ring full, and since when it
    // has stood there.
    struct TStillReader {
        const TReader* Reader = nullptr;
        int64_t Position = -1;
        std::chrono::steady_clock::time_point Since;
    } still_;

    TReadAheadLeave leave_;
    std::thread producer_;
};

} // namespace quarnel
