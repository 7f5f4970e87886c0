#include "firmware/DecompressionStream.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

namespace {

constexpr const char* InflateFailureText = "Error";
constexpr const char* InvalidOperationText = "Invalid stream operation";

} // namespace

TCustomZlibStream::TCustomZlibStream(TStream& source)
    : source_(source)
{
}

// How filling ahead stays invisible. Inflating straight into each reader's buffer (the
// "direct" way, still used for large reads) decides where a failure surfaces by where
// the reads end: a read ending exactly at the last good byte fails only if zlib meets
// the damage without needing more input, and a file cut short fails at the first read
// that starts after its last byte was taken, even if zlib could still have made a few
// more bytes. To reproduce that exactly, every fill of the output buffer starts from a
// snapshot of zlib's state, and ends as soon as it has taken a new input chunk (the
// snapshot's chunk stays in the other input buffer); a used-up chunk is replaced at
// once, so a cut-short file is known before any byte of the fill is handed out. When a
// fill meets a failure, its output is dropped, zlib goes back to the snapshot (the
// state the direct way has at that byte), and from there on every read is inflated the
// direct way, so the failure surfaces at the same read. The state zlib stops in when
// its output room runs out does not depend on how the earlier output was split into
// calls, so both ways stand in the same state where a fill starts.

TDecompressionStream::TDecompressionStream(TStream& source)
    : TCustomZlibStream(source)
    , spareInput_(std::make_unique<Bytef[]>(InputBufferSize))
    , output_(std::make_unique<Bytef[]>(OutputBufferSize))
{
    zstream_.next_in = input_.data();
    zstream_.avail_in = 0;
    const int result = inflateInit2(&zstream_, MAX_WBITS);
    if (result != Z_OK) {
        throw EDecompressionError(InflateFailureText, zstream_.msg ? zstream_.msg : zError(result));
    }
}

TDecompressionStream::~TDecompressionStream()
{
    // The source outlives this stream and its next reader expects it to stand right
    // behind what inflation used; a failing seek must not escape a destructor.
    const int64_t unconsumed = live_->avail_in;
    if (unconsumed > 0) {
        try {
            source_.Seek(-unconsumed, TSeekOrigin::soCurrent);
        } catch (...) {
        }
    }
    if (zstreamHeld_) {
        inflateEnd(&zstream_);
    }
    if (snapshotHeld_) {
        inflateEnd(&snapshot_);
    }
}

bool TDecompressionStream::RefillInput()
{
    const int next = 1 - currentInput_;
    const int32_t got = source_.Read(InputBuffer(next), InputBufferSize);
    if (got <= 0) {
        return false;
    }
    sourceBytesRead_ += got;
    currentInput_ = next;
    live_->next_in = InputBuffer(next);
    live_->avail_in = static_cast<uInt>(got);
    return true;
}

int32_t TDecompressionStream::Read(void* buffer, int32_t count)
{
    if (failed_) {
        // zlib cannot go on after a failure; answering 0 now would look like a clean end.
        throw EDecompressionError(InflateFailureText, failureDetail_);
    }
    if (count <= 0 || ended_) {
        return 0;
    }
    const int32_t delivered = ReadAhead(static_cast<Bytef*>(buffer), count);
    position_ += delivered;
    // A read ending exactly at the last byte meets the end only when the call that made
    // that byte also met it; zlib never meets it later without another read asking for
    // more (a fill ends once it takes new input), so the end seen is the reader's end.
    ended_ = zlibEnded_ && outputBegin_ == outputEnd_;
    return delivered;
}

int32_t TDecompressionStream::ReadAhead(Bytef* out, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        if (outputBegin_ < outputEnd_) {
            const int32_t n = std::min(count - done, outputEnd_ - outputBegin_);
            std::memcpy(out + done, output_.get() + outputBegin_, static_cast<size_t>(n));
            outputBegin_ += n;
            done += n;
            continue;
        }
        if (zlibEnded_) {
            break;
        }
        if (direct_ || count >= DirectReadThreshold) {
            done += InflateDirect(out + done, count - done);
            break;
        }
        FillOutputBuffer();
    }
    return done;
}

// The direct way, the loop the stream has always had. zlib never stands without input
// where it takes over from the output buffer or a snapshot (a fill ends with a new chunk
// loaded, or with the end of the compressed stream), so taking a new chunk first
// whenever the current one is used up is right in the middle of a read too.
int32_t TDecompressionStream::InflateDirect(Bytef* out, int32_t count)
{
    live_->next_out = out;
    live_->avail_out = static_cast<uInt>(count);
    do {
        if (live_->avail_in == 0 && !RefillInput()) {
            // A complete stream always reaches its end before the source runs dry, so this
            // is a cut-short file. Ending quietly would pass a truncated firmware on as whole.
            Fail(TruncatedStreamDetail);
        }
        const int result = inflate(live_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // zlib would report the end again on every later pass without taking
            // input, so trailing bytes would spin this loop forever.
            zlibEnded_ = true;
            break;
        }
        if (result != Z_OK) {
            // Z_NEED_DICT is positive yet fatal: no dictionary is ever given, and inflate
            // would answer the same on every pass.
            Fail(live_->msg ? live_->msg : zError(result));
        }
    } while (live_->avail_out > 0);
    return count - static_cast<int32_t>(live_->avail_out);
}

void TDecompressionStream::FillOutputBuffer()
{
    outputBegin_ = outputEnd_ = 0;
    if (live_->avail_in == 0 && !RefillInput()) {
        // Nothing was inflated ahead yet: zlib stands where the direct way would.
        direct_ = true;
        return;
    }
    if (!TakeSnapshot()) {
        // Without a snapshot a failure could not be placed exactly; stay direct instead.
        direct_ = true;
        return;
    }
    const int snapshotInput = currentInput_;
    live_->next_out = output_.get();
    live_->avail_out = static_cast<uInt>(OutputBufferSize);
    try {
        for (;;) {
            const int result = inflate(live_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                zlibEnded_ = true;
                break;
            }
            if (result != Z_OK) {
                ResumeFromSnapshot(snapshotInput);
                return;
            }
            if (live_->avail_in == 0) {
                // Whether the source has more must be known before any of this output is
                // handed out: where a cut-short file fails depends on the reads since the
                // snapshot. The new chunk ends the fill, so the snapshot's chunk survives.
                if (!RefillInput()) {
                    ResumeFromSnapshot(snapshotInput);
                    return;
                }
                break;
            }
            if (live_->avail_out == 0) {
                break;
            }
        }
    } catch (...) {
        // The source failed to deliver; the direct way asks it again at the same point.
        ResumeFromSnapshot(snapshotInput);
        return;
    }
    outputEnd_ = OutputBufferSize - static_cast<int32_t>(live_->avail_out);
}

bool TDecompressionStream::TakeSnapshot()
{
    if (snapshotHeld_) {
        inflateEnd(&snapshot_);
        snapshotHeld_ = false;
    }
    snapshotHeld_ = inflateCopy(&snapshot_, &zstream_) == Z_OK;
    return snapshotHeld_;
}

void TDecompressionStream::ResumeFromSnapshot(int snapshotInput)
{
    inflateEnd(&zstream_);
    zstreamHeld_ = false;
    live_ = &snapshot_;
    currentInput_ = snapshotInput;
    outputBegin_ = outputEnd_ = 0;
    direct_ = true;
}

void TDecompressionStream::Fail(const char* detail)
{
    failed_ = true;
    failureDetail_ = detail;
    throw EDecompressionError(InflateFailureText, failureDetail_);
}

int32_t TDecompressionStream::Write(const void*, int32_t)
{
    throw EDecompressionError(InvalidOperationText);
}

int64_t TDecompressionStream::Size()
{
    throw EDecompressionError(InvalidOperationText);
}

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning:
        target = offset;
        break;
    case TSeekOrigin::soCurrent:
        target = position_ + offset;
        break;
    case TSeekOrigin::soEnd:
        throw EDecompressionError(InvalidOperationText);
    }
    if (target < position_) {
        throw EDecompressionError(InvalidOperationText);
    }
    SkipForward(target - position_);
    return position_;
}

void TDecompressionStream::SkipForward(int64_t count)
{
    std::array<Bytef, 8192> discard;
    while (count > 0) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(count, discard.size()));
        const int32_t got = Read(discard.data(), chunk);
        if (got <= 0) {
            return;
        }
        count -= got;
    }
}

} // namespace quarnel
