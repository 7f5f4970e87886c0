// Reading a whole image before any player gets a byte of it: a ROM image's compressed
// stream inflated to its end, its Adler-32 verified, the inflated bytes counted; and, when
// asked, the SHA-256 of what a player is sent, from the same pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Sha256.h"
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
    // Of the bytes a player is sent (a ROM image's payload behind its header, a raw
    // image's every byte): set only when asked for and the image is whole.
    std::optional<TSha256Digest> ServedSha256;
};

// Whether the check also works out the SHA-256 of what is served: it costs about as much
// again as inflating, so the check that holds a player up before its first byte skips it.
enum class TServedDigest { Skip, Work };

// Inflates everything in compressed exactly as the served stream does (so the same
// images pass and fail), holding only fixed buffers, whatever the size of the image.
// stopRequested is asked between pieces of about a quarter of a megabyte. Failures of
// the source other than its end (a read error) count as damage.
// inflated, when given, is handed every inflated piece in order as it comes; it must not
// raise.
TImageCheckOutcome InflateToEnd(TStream& compressed, const std::function<bool()>& stopRequested,
    const std::function<void(const uint8_t* bytes, int32_t count)>& inflated = {},
    TServedDigest digest = TServedDigest::Skip);

// A raw image read to its end, for its size and the SHA-256 of its bytes, which are what
// is served. Whole unless stopped or the file fails to read (Damaged).
TImageCheckOutcome ReadRawToEnd(TStream& raw, const std::function<bool()>& stopRequested);

} // namespace quarnel
