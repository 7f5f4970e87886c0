/*
 * Judges a compressed image by inflating it to its end in one reused buffer of 262144 bytes. Each
 * round asks for a stop, reads a piece, counts it and hands it on; the verdict comes from how the
 * loop ends, or from the exception that breaks it.
 */
#include "firmware/ImageCheck.h"

#include <memory>

#include "firmware/DecompressionStream.h"

namespace quarnel {

namespace {

// Large enough that every read inflates straight into it, skipping the stream's own
// output buffer.
constexpr int32_t PieceSize = 4 * TDecompressionStream::DirectReadThreshold;

} // namespace

TImageCheckOutcome InflateToEnd(TStream& compressed, const std::function<bool()>& stopRequested,
    const std::function<void(const uint8_t* bytes, int32_t count)>& inflated)
{
    // Lives outside the try, so the count of pieces already delivered survives a failure.
    TImageCheckOutcome outcome;
    const auto piece = std::make_unique<uint8_t[]>(static_cast<size_t>(PieceSize));
    try {
        TDecompressionStream inflating(compressed);
        for (;;) {
            if (stopRequested && stopRequested()) {
                outcome.Verdict = TImageCheckVerdict::Stopped;
                return outcome;
            }
            const int32_t got = inflating.Read(piece.get(), PieceSize);
            outcome.InflatedBytes += got;
            if (inflated && got > 0)
                inflated(piece.get(), got);
            // Tested before the empty read below, because the read that meets the end may itself
            // return 0, as with an empty payload.
            if (inflating.AtEndOfCompressedStream()) {
                outcome.Verdict = TImageCheckVerdict::Whole;
                return outcome;
            }
            if (got <= 0) {
                // The stream neither ended nor failed: it cannot be taken for whole.
                outcome.Verdict = TImageCheckVerdict::Damaged;
                return outcome;
            }
        }
    } catch (const EDecompressionError& failure) {
        // Both cases carry the same message, so only the detail text tells a cut-short file from a
        // damaged one.
        outcome.Verdict
            = failure.ZlibDetail() == TruncatedStreamDetail ? TImageCheckVerdict::CutShort : TImageCheckVerdict::Damaged;
    } catch (const Exception&) {
        outcome.Verdict = TImageCheckVerdict::Damaged;
    }
    return outcome;
}

} // namespace quarnel
