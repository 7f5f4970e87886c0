// Building ROM images: the header, then the payload, as one zlib stream.
#pragma once

#include "firmware/RomHeader.h"
#include "platform/Stream.h"

namespace quarnel {

// Deflates the encoded header followed by everything payload has from its position
// on into out, in constant memory. level is zlib's: 0..9, or -1 for its default.
// Raises Exception for a bad level or a header field that does not fit (before
// writing anything), EWriteError when out takes fewer bytes than given.
void PackRomImage(TStream& payload, TStream& out, const RomHeader& header, int level);

} // namespace quarnel
