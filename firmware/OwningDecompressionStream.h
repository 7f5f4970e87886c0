// A ROM image's payload as one stream that owns everything it reads from: the open
// image file and the inflating stream over it. Whoever releases the stream releases the
// file with it, inflating stream first, so no file is ever closed under a reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "firmware/DecompressionStream.h"
#include "platform/Stream.h"

namespace quarnel {

class TOwningDecompressionStream : public TStream {
public:
    explicit TOwningDecompressionStream(std::unique_ptr<TFileStream> file);
    ~TOwningDecompressionStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // The payload's size is only known by inflating it to its end, which whoever checked
    // the whole image has done: it tells the stream how many bytes lie from the current
    // position to the end, and the stream counts down from there as it is read. Empty
    // forgets it.
    void SetKnownRemainingSize(std::optional<int64_t> remaining);
    std::optional<int64_t> KnownRemainingSize() override;

    TDecompressionStream& Inflating() { return *inflating_; }
    const TFileStream& File() const { return *file_; }

private:
    // Declared in this order so that the inflating stream goes before its file.
    std::unique_ptr<TFileStream> file_;
    std::unique_ptr<TDecompressionStream> inflating_;
    std::optional<int64_t> knownRemaining_;
    int64_t positionWhenKnown_ = 0;
};

} // namespace quarnel
