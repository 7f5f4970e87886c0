/*
 * Collects a payload into a scratch file while the image is being inflated. Take is fed each piece
 * in order, strips the header and asks RoomFor before appending; Whole then hands the file over if
 * its size matches. An empty scratch_ means there is no copy, and nothing creates it again.
 */
#include "firmware/PayloadCopy.h"

#include <algorithm>

#include "firmware/RomHeader.h"
#include "platform/Exceptions.h"

namespace quarnel {

namespace {

std::shared_ptr<TScratchFile> ScratchOnDisk()
{
    return std::make_shared<TScratchFile>();
}

std::optional<TDiskRoom> RoomOnItsDisk(const TScratchFile& scratch)
{
    return scratch.Room();
}

} // namespace

int64_t TPayloadCopy::MarginOf(const TDiskRoom& room)
{
    // A disk of 5 GiB keeps 512 MiB free; from 10 GiB upwards the margin stays at 1 GiB.
    return std::min(int64_t{1} << 30, room.Total / 10);
}

TPayloadCopy::TPayloadCopy()
    : TPayloadCopy(ScratchOnDisk, RoomOnItsDisk)
{
}

TPayloadCopy::TPayloadCopy(TScratchMaker make, TRoomLook room)
    : room_(std::move(room))
{
    try {
        scratch_ = make();
    } catch (const Exception&) {
        // No copy: players are served as for an image no check vouches for.
    }
}

void TPayloadCopy::Take(const uint8_t* bytes, int32_t count) noexcept
{
    // Worked out before seen_ advances, as the header may span pieces: if 6 bytes of it were still
    // due, a piece of 10 would keep its last 4.
    const int64_t headerLeft = std::max<int64_t>(0, RomHeaderSize - seen_);
    seen_ += count;
    if (!scratch_ || count <= headerLeft)
        return;
    const auto kept = static_cast<int32_t>(count - headerLeft);
    if (!RoomFor(kept)) {
        scratch_.reset();
        return;
    }
    try {
        scratch_->Append(bytes + headerLeft, kept);
    } catch (const Exception&) {
        scratch_.reset();
    }
}

bool TPayloadCopy::RoomFor(int32_t count)
{
    const int64_t after = scratch_->Size() + count;
    if (after <= roomUpTo_)
        return true;
    const int64_t step = std::max<int64_t>(RoomStep, count);
    const std::optional<TDiskRoom> room = room_(*scratch_);
    // A disk that cannot say how full it is may be full.
    if (!room || room->Available - step < MarginOf(*room))
        return false;
    // One look at an empty copy covers growth up to 16 MiB, so most appends skip the disk query.
    roomUpTo_ = scratch_->Size() + step;
    return true;
}

std::shared_ptr<const TScratchFile> TPayloadCopy::Whole(int64_t payloadBytes)
{
    if (!scratch_ || scratch_->Size() != payloadBytes)
        return nullptr;
    // Ownership moves to the caller, so a second call returns empty.
    return std::move(scratch_);
}

} // namespace quarnel
