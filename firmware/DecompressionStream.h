// The forward-only inflating stream through which a ROM image is read.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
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

// Inflates a zlib-format stream (15-bit window) read from a borrowed source. Only
// forward reading is offered: Write, Size, a backward Seek or a Seek from the end raise
// EDecompressionError "Invalid stream operation".
//
// Reads return the count asked for, or fewer once the compressed stream has ended
// (its Adler-32 checked); from then on they return 0. Bytes after the end of the
// compressed stream are never inflated: the stream ends there. Damaged data, a failed
// header or Adler-32 check, a request for a preset dictionary, or a source that runs
// dry before the compressed stream ends (a cut-short file) raise EDecompressionError
// "Error", and so does every read after such a failure.
//
// Large reads are inflated straight into the caller's buffer. Small ones are served
// from an output buffer of the stream's own, filled ahead in large pieces: zlib's fast
// path needs room for a whole match, so inflating a few hundred bytes at a time would
// spend much of the time in its slow path. Filling ahead changes nothing a reader can
// see: every read returns the same bytes and raises at the same read as inflating
// straight into each reader's buffer would (see the .cpp for how a failure met ahead is
// handed to the reader).
//
// Destruction gives unconsumed input back to the source (its position ends just behind
// the last compressed byte consumed, by the reader's bytes or by filling ahead), then
// frees zlib's memory; the source stays open.
class TDecompressionStream : public TCustomZlibStream {
public:
    // Reads at least this long go straight into the caller's buffer. Measured with zlib
    // 1.2.13: inflating into 16 KiB at a time runs at 0.90 of a 64 KiB buffer copied out,
    // 32 KiB at 0.96, 64 KiB at 1.0.
    static constexpr int32_t DirectReadThreshold = 65536;
    static constexpr int32_t OutputBufferSize = 65536;

    explicit TDecompressionStream(TStream& source);
    ~TDecompressionStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // True once the reader has been handed the end of the compressed stream (its
    // Adler-32 checked), at the same read as inflating straight into each reader's
    // buffer would meet it.
    bool AtEndOfCompressedStream() const noexcept { return ended_; }
    // Compressed bytes taken from the source and consumed by inflation so far, including
    // inflation ahead of the reader.
    int64_t CompressedBytesConsumed() const noexcept { return sourceBytesRead_ - live_->avail_in; }

private:
    int32_t ReadAhead(Bytef* out, int32_t count);
    int32_t InflateDirect(Bytef* out, int32_t count);
    void FillOutputBuffer();
    bool TakeSnapshot();
    void ResumeFromSnapshot(int snapshotInput);
    Bytef* InputBuffer(int index) noexcept { return index == 0 ? input_.data() : spareInput_.get(); }
    bool RefillInput();
    void SkipForward(int64_t count);
    [[noreturn]] void Fail(const char* detail);

    // zlib's live state; after a failure met ahead it is the snapshot taken before it.
    z_stream* live_ = &zstream_;
    z_stream snapshot_{};
    bool snapshotHeld_ = false;
    bool zstreamHeld_ = true;

    // Two input buffers, so that the chunk a snapshot reads from survives one refill.
    std::unique_ptr<Bytef[]> spareInput_;
    int currentInput_ = 0;

    std::unique_ptr<Bytef[]> output_;
    int32_t outputBegin_ = 0;
    int32_t outputEnd_ = 0;
    // Once a failure has been met ahead, every read inflates straight into its buffer.
    bool direct_ = false;

    int64_t position_ = 0;
    int64_t sourceBytesRead_ = 0;
    bool zlibEnded_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::string failureDetail_;
};

} // namespace quarnel
