/*
 * Joins an image file and the inflating stream over it into one object, forwarding reads and seeks
 * to the latter. The remaining size is told from outside and then counted down by position.
 */
#include "firmware/OwningDecompressionStream.h"

#include <algorithm>

namespace quarnel {

TOwningDecompressionStream::TOwningDecompressionStream(std::unique_ptr<TFileStream> file)
    : file_(std::move(file))
    , inflating_(std::make_unique<TDecompressionStream>(*file_))
{
}

TOwningDecompressionStream::~TOwningDecompressionStream()
{
    // Must go while the file is still open, since its destructor moves the file's position back
    // over unconsumed input.
    inflating_.reset();
}

int32_t TOwningDecompressionStream::Read(void* buffer, int32_t count)
{
    return inflating_->Read(buffer, count);
}

int32_t TOwningDecompressionStream::Write(const void* buffer, int32_t count)
{
    return inflating_->Write(buffer, count);
}

int64_t TOwningDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return inflating_->Seek(offset, origin);
}

int64_t TOwningDecompressionStream::Size()
{
    return inflating_->Size();
}

void TOwningDecompressionStream::SetKnownRemainingSize(std::optional<int64_t> remaining)
{
    knownRemaining_ = remaining;
    positionWhenKnown_ = inflating_->Position();
}

std::optional<int64_t> TOwningDecompressionStream::KnownRemainingSize()
{
    if (!knownRemaining_) {
        return std::nullopt;
    }
    // If 1000 bytes were known to remain at position 24, then at position 324 there are 700 left.
    const int64_t readSince = inflating_->Position() - positionWhenKnown_;
    return std::max<int64_t>(0, *knownRemaining_ - readSince);
}

} // namespace quarnel
