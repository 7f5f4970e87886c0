// The forward-only inflating stream through which a ROM image is read.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace quarnel {

// ZlibDetail() of the failure raised when the source ends before the compressed stream does.
inline constexpr const char* TruncatedStreamDetail = "compressed data ends early";

class EZlibError : public Exception {
    using Exception::Exception;
};

// Message() is always one of the stream's own texts ("Error", "Invalid stream
// operation"); zlib's description of an inflate failure is kept aside for tools that
// want to explain it, so that the loader's texts never depend on the zlib release.
class EDecompressionError : public EZlibError {
public:
    explicit EDecompressionError(std::string message, std::string zlibDetail = {})
        : EZlibError(std::move(message))
        , zlibDetail_(std::move(zlibDetail))
    {
    }
    const std::string& ZlibDetail() const noexcept { return zlibDetail_; }

private:
    std::string zlibDetail_;
};

// What an inflating stream and its relatives share: the borrowed source, zlib's
// state and the input buffer, which lives inside the object so that the source is
// read in large pieces however small the reads are.
class TCustomZlibStream : public TStream {
public:
    static constexpr int32_t InputBufferSize = 65536;

protected:
    explicit TCustomZlibStream(TStream& source);

    TStream& source_;
    z_stream zstream_{};
    std::array<Bytef, InputBufferSize> input_;
};

// Inflates a zlib-format stream (15-bit window) read from a borrowed source, straight
// into the caller's buffer. Only forward reading is offered: Write, Size, a backward
// Seek or a Seek from the end raise EDecompressionError "Invalid stream operation".
//
// Reads return the count asked for, or fewer once the compressed stream has ended
// (its Adler-32 checked); from then on they return 0. Bytes after the end of the
// compressed stream are never inflated: the stream ends there. Damaged data, a failed
// header or Adler-32 check, a request for a preset dictionary, or a source that runs
// dry before the compressed stream ends (a cut-short file) raise EDecompressionError
// "Error", and so does every read after such a failure.
//
// Destruction gives unconsumed input back to the source (its position ends just behind
// the last compressed byte consumed), then frees zlib's memory; the source stays open.
class TDecompressionStream : public TCustomZlibStream {
public:
    explicit TDecompressionStream(TStream& source);
    ~TDecompressionStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // True once zlib has met the end of the compressed stream, its Adler-32 checked.
    bool AtEndOfCompressedStream() const noexcept { return ended_; }
    // Compressed bytes taken from the source and consumed by inflation so far.
    int64_t CompressedBytesConsumed() const noexcept { return sourceBytesRead_ - zstream_.avail_in; }

private:
    bool RefillInput();
    void SkipForward(int64_t count);
    [[noreturn]] void Fail(const char* detail);

    int64_t position_ = 0;
    int64_t sourceBytesRead_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::string failureDetail_;
};

} // namespace quarnel
