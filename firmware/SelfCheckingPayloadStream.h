// A ROM image's payload for an image that no finished check vouches for (chosen a moment
// ago, or changed on disk since its check): before its first byte goes out, the whole
// image is inflated to its end from the file this stream holds, and only a whole image
// is then served. A player thus gets all of an image or none of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "firmware/DecompressionStream.h"
#include "firmware/ReadAheadStream.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace quarnel {

// Raised by the first read when the image is cut short or damaged; nothing has been
// delivered then.
class EImageDamaged : public EReadError {
public:
    EImageDamaged()
        : EReadError("Firmware image is damaged")
    {
    }
};

class TSelfCheckingPayloadStream : public TStream, public TStoppableStream {
public:
    // Takes the image's file, open and held for reading, wherever it stands. Positions
    // are those of the inflated image, header included, as with the checked image's stream.
    // vouchedPayloadBytes: the payload's size, when a check of this very file found it;
    // told as the size known before the first read.
    explicit TSelfCheckingPayloadStream(
        std::unique_ptr<TFileStream> file, std::optional<int64_t> vouchedPayloadBytes = std::nullopt);
    ~TSelfCheckingPayloadStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Only before the first read: the stream is read once, front to back, by one reader.
    std::optional<int64_t> KnownRemainingSize() override;
    // A check given up on raises EAbort; nothing has been delivered then.
    void GiveUpWhen(const std::atomic<bool>* stopRequested) override { stopRequested_ = stopRequested; }

private:
    void CheckThenStandAtPayload();

    // Declared in this order so that the inflating stream goes before its file.
    std::unique_ptr<TFileStream> file_;
    std::unique_ptr<TDecompressionStream> inflating_;
    const std::optional<int64_t> vouchedPayloadBytes_;
    const std::atomic<bool>* stopRequested_ = nullptr;
};

} // namespace quarnel
