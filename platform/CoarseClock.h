// The steady clock as of the system's last timer tick, for a hot path that needs the time
// only to a few milliseconds: on Linux it lags the steady clock by at most one tick and
// costs a fraction of a full reading (no time-stamp counter to read and scale); elsewhere
// it is the steady clock itself.
#pragma once

#include <chrono>

#ifdef __linux__
#include <time.h>
#endif

namespace quarnel {

inline std::chrono::steady_clock::time_point CoarseSteadyNow() noexcept
{
#if defined(__linux__) && defined(CLOCK_MONOTONIC_COARSE)
    // steady_clock reads CLOCK_MONOTONIC; its coarse twin counts from the same start.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
        return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    }
#endif
    return std::chrono::steady_clock::now();
}

} // namespace quarnel
