#include "firmware/CopiedPayloadStream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/Exceptions.h"

namespace quarnel {

namespace {

// Whether the held file's name now leads to another file or to none. The held opening
// shares nothing, so another opening of the same file fails where the name still leads
// to it.
bool NameLeadsElsewhere(const TFileStream& held)
{
    std::error_code failure;
    if (!std::filesystem::exists(held.FileName(), failure))
        return !failure;
    try {
        const TFileStream again(held.FileName(), fmOpenRead | fmShareDenyNone);
        return !again.IsSameFileAs(held);
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

TCopiedPayloadStream::TCopiedPayloadStream(std::shared_ptr<const TScratchFile> copy,
    std::unique_ptr<TOwningDecompressionStream> own, std::function<bool()> stillTheChecked)
    : copy_(std::move(copy))
    , own_(std::move(own))
    , stillTheChecked_(std::move(stillTheChecked))
{
    // The member is used because the parameter own has been moved from and is null by now.
    StartFrom(*own_);
}

int32_t TCopiedPayloadStream::ReadOnward(void* buffer, int32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t delivered = 0;
    while (delivered < count) {
        if (pieceUsed_ == pieceHeld_) {
            pieceAt_ += pieceHeld_;
            pieceUsed_ = pieceHeld_ = 0;
            if (pieceAt_ >= copy_->Size())
                break;
            piece_.resize(static_cast<size_t>(PieceSize));
            pieceHeld_ = copy_->ReadAt(pieceAt_, piece_.data(), PieceSize);
            if (pieceHeld_ == 0)
                throw EReadError("Cannot read scratch file. It ended early.");
        }
        const int32_t take = std::min(count - delivered, pieceHeld_ - pieceUsed_);
        std::memcpy(out + delivered, piece_.data() + pieceUsed_, static_cast<size_t>(take));
        pieceUsed_ += take;
        delivered += take;
    }
    // The read that reaches the end is the one whose bytes the player takes for the last:
    // they go only for the image that was checked.
    if (!endVouched_ && pieceAt_ + pieceUsed_ >= copy_->Size()) {
        if (stillTheChecked_ && !stillTheChecked_())
            throw EImageChanged(PathToUtf8(own_->File().FileName()), NameLeadsElsewhere(own_->File()));
        endVouched_ = true;
    }
    return delivered;
}

} // namespace quarnel
