// The process's peak resident memory so far.
#pragma once

#include <cstdint>

namespace quarnel::bench {

// In KiB; 0 where the system cannot tell.
int64_t PeakResidentKiB();

} // namespace quarnel::bench
