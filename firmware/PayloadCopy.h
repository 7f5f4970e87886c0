// The payload of an image as its check inflates it, kept in a scratch file as it comes:
// players are then served the very bytes the check vouched for, without the image being
// inflated again for each of them. Anything that goes wrong on the way (no temporary
// folder on disk, too little room left on it, a write that fails) only means that there
// is no copy, and the players are served as for an image no check vouches for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ScratchFile.h"

namespace quarnel {

class TPayloadCopy {
public:
    // The copy grows in steps of this many bytes, each one looked for on the disk first,
    // so that a disk that fills meanwhile (by the copy, or by any program) ends the copy
    // before the disk is full.
    static constexpr int64_t RoomStep = int64_t{16} << 20;

    // What the copy leaves free on its disk, at least: a disk that the system and the
    // other programs still have room on, whatever the size of the image. A GiB, as
    // Windows' page file and updates, and the browser and mail caches of a technician's
    // PC, grow by hundreds of MiB at a time; a tenth of a disk smaller than 10 GiB, on
    // which a whole GiB would leave no image room at all.
    static int64_t MarginOf(const TDiskRoom& room);

    using TRoomLook = std::function<std::optional<TDiskRoom>(const TScratchFile& scratch)>;
    using TScratchMaker = std::function<std::shared_ptr<TScratchFile>()>;

    TPayloadCopy();
    // For tests: where the copy goes, and what its disk is said to hold.
    TPayloadCopy(TScratchMaker make, TRoomLook room);

    // The image's next inflated bytes, its header included; the header is not kept.
    void Take(const uint8_t* bytes, int32_t count) noexcept;
    // The copy, when it holds exactly payloadBytes; empty otherwise.
    std::shared_ptr<const TScratchFile> Whole(int64_t payloadBytes);

private:
    // Whether the disk has room for count more bytes, looked at a step ahead.
    bool RoomFor(int32_t count);

    TRoomLook room_;
    std::shared_ptr<TScratchFile> scratch_;
    int64_t seen_ = 0;
    // The copy may grow up to here before the disk is looked at again.
    int64_t roomUpTo_ = 0;
};

} // namespace quarnel
