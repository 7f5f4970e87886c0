// A checked image's payload served from the copy its check kept (see PayloadCopy.h):
// read in pieces of 64 KiB, so that a transfer's blocks cost a copy, not a system call
// each. The transfer's own opening of the image stays held meanwhile, as with every
// image served, and the last bytes go out only while the image on disk is still the one
// checked: a file changed while it is served ends the transfer with a failure, never
// with the old image passed off as the new.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "firmware/ForwardOnlyStream.h"
#include "firmware/OwningDecompressionStream.h"
#include "platform/Exceptions.h"
#include "platform/ScratchFile.h"

namespace quarnel {

// Raised before the last bytes go out when the image on disk is no longer the one
// checked; the window tells it from other read failures. Replaced: its name now leads to
// another file, or to none (a newer copy renamed over it, the file moved away); else the
// file itself was written to while it was served.
class EImageChanged : public EReadError {
public:
    EImageChanged(const std::string& utf8FileName, bool replaced)
        : EReadError("Cannot read file \"" + utf8FileName + "\". The file was "
              + (replaced ? "replaced" : "changed") + " while it was being read.")
        , replaced_(replaced)
    {
    }
    bool Replaced() const { return replaced_; }

private:
    bool replaced_;
};

class TCopiedPayloadStream : public TForwardOnlyStream {
public:
    static constexpr int32_t PieceSize = 65536;

    // own: the transfer's opening of the image, standing at the payload; held, not read.
    // stillTheChecked: whether the image on disk is still the one the copy was made of.
    TCopiedPayloadStream(std::shared_ptr<const TScratchFile> copy, std::unique_ptr<TOwningDecompressionStream> own,
        std::function<bool()> stillTheChecked);

protected:
    int32_t ReadOnward(void* buffer, int32_t count) override;

private:
    std::shared_ptr<const TScratchFile> copy_;
    std::unique_ptr<TOwningDecompressionStream> own_;
    std::function<bool()> stillTheChecked_;
    std::vector<uint8_t> piece_;
    int64_t pieceAt_ = 0; // the copy's offset of piece_'s first byte
    int32_t pieceUsed_ = 0;
    int32_t pieceHeld_ = 0;
    bool endVouched_ = false;
};

} // namespace quarnel
