// How far a send transfer has got: the bytes the peer has acknowledged, counted once per
// block, and passed on now and then. It sits in the transfer loop's path, so a block costs
// an addition and a comparison with a time the loop has read anyway; the hand-over itself
// happens at most once per interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quarnel {

class TTransferProgressMeter {
public:
    using Clock = std::chrono::steady_clock;
    using TNow = Clock::time_point (*)();
    // Receives the bytes done so far. Called on the transfer's thread; it must not wait.
    using TReport = std::function<void(int64_t BytesDone)>;

    static constexpr Clock::duration Interval = std::chrono::milliseconds(100);

    // The first report comes no sooner than one interval after construction.
    explicit TTransferProgressMeter(TReport report, TNow now = &Clock::now);

    // Counts the block and reports when due, by the meter's own clock.
    void Acknowledged(int32_t bytes)
    {
        Count(bytes);
        ReportIfDue(now_());
    }

    // The two halves of Acknowledged, for a caller that reads the steady clock anyway: it
    // counts the block at once (so BytesDone is exact at every moment) and hands over the
    // time it reads next, a few microseconds on, instead of the meter reading its own.
    void Count(int32_t bytes) { bytesDone_ += bytes; }
    void ReportIfDue(Clock::time_point now)
    {
        if (now >= nextReport_) {
            nextReport_ = now + Interval;
            report_(bytesDone_);
        }
    }

    int64_t BytesDone() const { return bytesDone_; }

private:
    TReport report_;
    TNow now_;
    Clock::time_point nextReport_;
    int64_t bytesDone_ = 0;
};

} // namespace quarnel
