/*
 * Serves a payload strictly front to back. A derived class calls StartFrom before the first read
 * and supplies the bytes through ReadOnward; Read adds what comes back to one running count, and
 * the position, a forward Seek and the remaining size are all worked out from that count.
 */
#include "firmware/ForwardOnlyStream.h"

#include <algorithm>

#include "firmware/DecompressionStream.h"

namespace quarnel {

namespace {

[[noreturn]] void RaiseInvalidOperation()
{
    throw EDecompressionError("Invalid stream operation");
}

} // namespace

void TForwardOnlyStream::StartFrom(TStream& source)
{
    startPosition_ = source.Position();
    try {
        knownRemainingAtStart_ = source.KnownRemainingSize();
    } catch (...) {
        // Not knowing the size is allowed; failing over it is not.
    }
}

int32_t TForwardOnlyStream::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    const int32_t got = ReadOnward(buffer, count);
    // Counted only after ReadOnward returns, so a read that raises leaves the position where it
    // was.
    delivered_ += got;
    return got;
}

int32_t TForwardOnlyStream::Write(const void* /*buffer*/, int32_t /*count*/)
{
    RaiseInvalidOperation();
}

int64_t TForwardOnlyStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t position = startPosition_ + delivered_;
    int64_t target = position;
    if (origin == TSeekOrigin::soCurrent) {
        target = position + offset;
    } else if (origin == TSeekOrigin::soBeginning) {
        target = offset;
    } else {
        RaiseInvalidOperation();
    }
    if (target < position)
        RaiseInvalidOperation();
    uint8_t scrap[4096];
    // From position 100, a Seek to 5000 drops 4096 bytes and then 804. If the payload ends first,
    // the position returned falls short of the target and nothing is raised.
    while (startPosition_ + delivered_ < target) {
        const auto step = static_cast<int32_t>(std::min<int64_t>(sizeof scrap, target - (startPosition_ + delivered_)));
        if (Read(scrap, step) < step)
            break;
    }
    return startPosition_ + delivered_;
}

int64_t TForwardOnlyStream::Size()
{
    RaiseInvalidOperation();
}

std::optional<int64_t> TForwardOnlyStream::KnownRemainingSize()
{
    if (!knownRemainingAtStart_)
        return std::nullopt;
    return std::max<int64_t>(0, *knownRemainingAtStart_ - delivered_);
}

} // namespace quarnel
