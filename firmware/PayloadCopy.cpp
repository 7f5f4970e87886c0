#include "firmware/PayloadCopy.h"

#include <algorithm>

#include "firmware/RomHeader.h"
#include "platform/Exceptions.h"

namespace quarnel {

TPayloadCopy::TPayloadCopy(int64_t maxBytes)
    : maxBytes_(maxBytes)
{
    try {
        scratch_ = std::make_shared<TScratchFile>();
    } catch (const Exception&) {
        // No copy: players are served by inflating the image, as they always could be.
    }
}

void TPayloadCopy::Take(const uint8_t* bytes, int32_t count) noexcept
{
    const int64_t headerLeft = std::max<int64_t>(0, RomHeaderSize - seen_);
    seen_ += count;
    if (!scratch_ || count <= headerLeft)
        return;
    if (scratch_->Size() + (count - headerLeft) > maxBytes_) {
        scratch_.reset();
        return;
    }
    try {
        scratch_->Append(bytes + headerLeft, static_cast<int32_t>(count - headerLeft));
    } catch (const Exception&) {
        scratch_.reset();
    }
}

std::shared_ptr<const TScratchFile> TPayloadCopy::Whole(int64_t payloadBytes)
{
    if (!scratch_ || scratch_->Size() != payloadBytes)
        return nullptr;
    return std::move(scratch_);
}

} // namespace quarnel
