// The payload of an image as its check inflates it, kept in a scratch file as it comes:
// players are then served the very bytes the check vouched for, without the image being
// inflated again for each of them. Anything that goes wrong on the way (no temporary
// folder, a full disk) only means that there is no copy.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ScratchFile.h"

namespace quarnel {

class TPayloadCopy {
public:
    // Where the temporary folder is memory (a tmpfs), a copy takes as much of it: a payload
    // larger than this is served by inflating it as it goes instead.
    static constexpr int64_t DefaultMaxBytes = int64_t{256} << 20;

    explicit TPayloadCopy(int64_t maxBytes = DefaultMaxBytes);

    // The image's next inflated bytes, its header included; the header is not kept.
    void Take(const uint8_t* bytes, int32_t count) noexcept;
    // The copy, when it holds exactly payloadBytes; empty otherwise.
    std::shared_ptr<const TScratchFile> Whole(int64_t payloadBytes);

private:
    const int64_t maxBytes_;
    std::shared_ptr<TScratchFile> scratch_;
    int64_t seen_ = 0;
};

} // namespace quarnel
