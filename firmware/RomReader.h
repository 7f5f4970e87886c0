// Reading the header at the front of an inflated ROM image.
#pragma once

#include <cstdint>

#include "firmware/RomHeader.h"
#include "platform/Stream.h"

namespace quarnel {

// Reads the header's RomHeaderSize bytes in one Read request (so an image whose whole
// content is shorter shows as a short count, not as a failure) and decodes them into
// header; bytes that did not arrive decode as zeros. Returns the count delivered; IsValidRomHeader tells
// whether the image may be served. Inflation failures pass through.
int32_t ReadRomHeader(TStream& inflating, RomHeader& header);

// The same, for the loader: a source that ends inside the header (a .rom cut short,
// an empty file) is an image whose header is short, and gives the count of bytes that
// could be taken before the cut. Damaged data still raises.
int32_t ReadRomHeaderOfImage(TStream& inflating, RomHeader& header);

} // namespace quarnel
