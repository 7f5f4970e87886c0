// The file through which the preloaded turnaround recorder hands its samples to the
// benchmark: created and sized by the benchmark, filled by the server process.
#pragma once

#include <atomic>
#include <cstdint>

namespace quarnel::bench {

inline constexpr uint64_t TurnaroundCapacity = 1u << 20; // more blocks than 64 MiB at 512 bytes, with room for resends

struct TurnaroundRecord {
    // CPU time of the last forked process that sent DATA (a server that serves each
    // transfer from a child of its own), taken at its last DATA; 0 when none forked.
    std::atomic<uint64_t> ForkedCpuNs;
    std::atomic<uint64_t> Count;
    uint32_t SamplesNs[TurnaroundCapacity];
};

} // namespace quarnel::bench
