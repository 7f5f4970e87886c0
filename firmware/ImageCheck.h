// Reading a whole ROM image before any player gets a byte of it: the compressed stream
// inflated to its end, its Adler-32 verified, the inflated bytes counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Stream.h"

namespace quarnel {

enum class TImageCheckVerdict {
    Whole, // the stream ends where it should, its check value holds
    CutShort, // the file ends before the compressed stream does
    Damaged, // inflation fails (bad data, a wrong check value, not a zlib stream at all)
    Stopped, // the caller asked to stop; nothing is known
};

struct TImageCheckOutcome {
    TImageCheckVerdict Verdict = TImageCheckVerdict::Stopped;
    // Inflated bytes delivered before the end, the failure or the stop.
    int64_t InflatedBytes = 0;
};

// Inflates everything in compressed exactly as the served stream does (so the same
// images pass and fail), holding only fixed buffers, whatever the size of the image.
// stopRequested is asked between pieces of about a quarter of a megabyte. Failures of
// the source other than its end (a read error) count as damage.
// inflated, when given, is handed every inflated piece in order as it comes; it must not
// raise.
TImageCheckOutcome InflateToEnd(TStream& compressed, const std::function<bool()>& stopRequested,
    const std::function<void(const uint8_t* bytes, int32_t count)>& inflated = {});

} // namespace quarnel
