#include "firmware/ImageCheck.h"

#include <algorithm>
#include <memory>

#include "firmware/DecompressionStream.h"
#include "firmware/RomHeader.h"

namespace quarnel {

namespace {

// Large enough that every read inflates straight into it, skipping the stream's own
// output buffer.
constexpr int32_t PieceSize = 4 * TDecompressionStream::DirectReadThreshold;

} // namespace

// Feeds the digest with what lies at or past the first served byte of the inflated content.
void DigestServedPart(TSha256& sha, int64_t pieceStart, const uint8_t* bytes, int32_t count)
{
    const int64_t skip = std::clamp<int64_t>(RomHeaderSize - pieceStart, 0, count);
    if (skip < count)
        sha.Update(bytes + skip, static_cast<size_t>(count - skip));
}

TImageCheckOutcome InflateToEnd(TStream& compressed, const std::function<bool()>& stopRequested,
    const std::function<void(const uint8_t* bytes, int32_t count)>& inflated, TServedDigest digest)
{
    TImageCheckOutcome outcome;
    TSha256 sha;
    const auto piece = std::make_unique<uint8_t[]>(static_cast<size_t>(PieceSize));
    try {
        TDecompressionStream inflating(compressed);
        for (;;) {
            if (stopRequested && stopRequested()) {
                outcome.Verdict = TImageCheckVerdict::Stopped;
                return outcome;
            }
            const int32_t got = inflating.Read(piece.get(), PieceSize);
            if (digest == TServedDigest::Work && got > 0)
                DigestServedPart(sha, outcome.InflatedBytes, piece.get(), got);
            outcome.InflatedBytes += got;
            if (inflated && got > 0)
                inflated(piece.get(), got);
            if (inflating.AtEndOfCompressedStream()) {
                outcome.Verdict = TImageCheckVerdict::Whole;
                if (digest == TServedDigest::Work)
                    outcome.ServedSha256 = sha.Finish();
                return outcome;
            }
            if (got <= 0) {
                // The stream neither ended nor failed: it cannot be taken for whole.
                outcome.Verdict = TImageCheckVerdict::Damaged;
                return outcome;
            }
        }
    } catch (const EDecompressionError& failure) {
        outcome.Verdict
            = failure.ZlibDetail() == TruncatedStreamDetail ? TImageCheckVerdict::CutShort : TImageCheckVerdict::Damaged;
    } catch (const Exception&) {
        outcome.Verdict = TImageCheckVerdict::Damaged;
    }
    return outcome;
}

TImageCheckOutcome ReadRawToEnd(TStream& raw, const std::function<bool()>& stopRequested)
{
    TImageCheckOutcome outcome;
    TSha256 sha;
    const auto piece = std::make_unique<uint8_t[]>(static_cast<size_t>(PieceSize));
    try {
        for (;;) {
            if (stopRequested && stopRequested()) {
                outcome.Verdict = TImageCheckVerdict::Stopped;
                return outcome;
            }
            const int32_t got = raw.Read(piece.get(), PieceSize);
            if (got <= 0)
                break;
            sha.Update(piece.get(), static_cast<size_t>(got));
            outcome.InflatedBytes += got;
        }
    } catch (const Exception&) {
        outcome.Verdict = TImageCheckVerdict::Damaged;
        return outcome;
    }
    outcome.Verdict = TImageCheckVerdict::Whole;
    outcome.ServedSha256 = sha.Finish();
    return outcome;
}

} // namespace quarnel
