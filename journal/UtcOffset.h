// The local zone's offset from UTC at a given moment, as the system's zone rules have it
// (summer time included), in seconds east of Greenwich.
#pragma once

#include <chrono>
#include <cstdint>

namespace quarnel {

int32_t UtcOffsetAt(std::chrono::system_clock::time_point at);

} // namespace quarnel
