/*
 * Asks the operating system for the process's highest resident size, through one of two calls
 * picked at compile time.
 */
#include "PeakMemory.h"

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace quarnel::bench {

int64_t PeakResidentKiB()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    // Windows counts in bytes, hence the division.
    return static_cast<int64_t>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    return usage.ru_maxrss; // KiB on Linux
#endif
}

} // namespace quarnel::bench
