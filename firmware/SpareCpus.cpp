/*
 * Counts the CPUs this process may use and hands out one place fewer than that to read-ahead
 * threads. The places taken are a process-wide atomic count, so each successful TakeSpareCpu needs
 * one ReleaseSpareCpu. TReadAheadLeave pairs the two for its owner.
 */
#include "firmware/SpareCpus.h"

#include <algorithm>
#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace quarnel {

namespace {

// The CPUs this process may run on.
int AvailableCpus()
{
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int count = 0;
    // Each round clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3.
    for (; process != 0; process &= process - 1)
        ++count;
    return std::max(1, count);
#elif defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&allowed));
#else
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#endif
}

std::atomic<int> threadsReadingAhead{0};

} // namespace

bool TakeSpareCpu()
{
    const int limit = AvailableCpus() - 1;
    int running = threadsReadingAhead.load();
    while (running < limit) {
        // A failed exchange reloads running, so the limit is tested again before the next try.
        if (threadsReadingAhead.compare_exchange_weak(running, running + 1))
            return true;
    }
    return false;
}

void ReleaseSpareCpu()
{
    --threadsReadingAhead;
}

TReadAheadLeave::TReadAheadLeave(TThreadPolicy policy)
{
    if (policy == TThreadPolicy::WhenACpuIsSpare)
        holdsSpareCpu_ = TakeSpareCpu();
    granted_ = policy == TThreadPolicy::Always || holdsSpareCpu_;
}

void TReadAheadLeave::GiveBack()
{
    // Under Always, leave is granted without a place, so granted_ can't decide this.
    if (holdsSpareCpu_)
        ReleaseSpareCpu();
    holdsSpareCpu_ = false;
    granted_ = false;
}

} // namespace quarnel
