#include "firmware/DecompressionStream.h"

#include <algorithm>

namespace quarnel {

namespace {

constexpr const char* InflateFailureText = "Error";
constexpr const char* InvalidOperationText = "Invalid stream operation";

} // namespace

TCustomZlibStream::TCustomZlibStream(TStream& source)
    : source_(source)
{
}

TDecompressionStream::TDecompressionStream(TStream& source)
    : TCustomZlibStream(source)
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
    if (zstream_.avail_in > 0) {
        try {
            source_.Seek(-static_cast<int64_t>(zstream_.avail_in), TSeekOrigin::soCurrent);
        } catch (...) {
        }
    }
    inflateEnd(&zstream_);
}

bool TDecompressionStream::RefillInput()
{
    const int32_t got = source_.Read(input_.data(), InputBufferSize);
    if (got <= 0) {
        return false;
    }
    zstream_.next_in = input_.data();
    zstream_.avail_in = static_cast<uInt>(got);
    sourceBytesRead_ += got;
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
    zstream_.next_out = static_cast<Bytef*>(buffer);
    zstream_.avail_out = static_cast<uInt>(count);
    do {
        if (zstream_.avail_in == 0 && !RefillInput()) {
            // A complete stream always reaches its end before the source runs dry, so this
            // is a cut-short file. Ending quietly would pass a truncated firmware on as whole.
            Fail(TruncatedStreamDetail);
        }
        const int result = inflate(&zstream_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // zlib would report the end again on every later pass without taking
            // input, so trailing bytes would spin this loop forever.
            ended_ = true;
            break;
        }
        if (result != Z_OK) {
            // Z_NEED_DICT is positive yet fatal: no dictionary is ever given, and inflate
            // would answer the same on every pass.
            Fail(zstream_.msg ? zstream_.msg : zError(result));
        }
    } while (zstream_.avail_out > 0);
    const auto delivered = count - static_cast<int32_t>(zstream_.avail_out);
    position_ += delivered;
    return delivered;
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
