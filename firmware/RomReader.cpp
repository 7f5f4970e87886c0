#include "firmware/RomReader.h"

#include <array>

namespace quarnel {

int32_t ReadRomHeader(TStream& inflating, RomHeader& header)
{
    std::array<uint8_t, RomHeaderSize> bytes{};
    const int32_t delivered = inflating.Read(bytes.data(), RomHeaderSize);
    header = DecodeRomHeader(bytes.data());
    return delivered;
}

} // namespace quarnel
