/*
 * Takes the header with a single Read into a zeroed buffer and, for the loader, turns the
 * inflater's truncation error into a header of no bytes.
 */
#include "firmware/RomReader.h"

#include <array>

#include "firmware/DecompressionStream.h"

namespace quarnel {

int32_t ReadRomHeader(TStream& inflating, RomHeader& header)
{
    std::array<uint8_t, RomHeaderSize> bytes{};
    const int32_t delivered = inflating.Read(bytes.data(), RomHeaderSize);
    header = DecodeRomHeader(bytes.data());
    return delivered;
}

int32_t ReadRomHeaderOfImage(TStream& inflating, RomHeader& header)
{
    try {
        return ReadRomHeader(inflating, header);
    } catch (const EDecompressionError& failure) {
        if (failure.ZlibDetail() != TruncatedStreamDetail)
            throw;
        // The read threw before header was assigned; zeros give empty texts and date 0.
        header = DecodeRomHeader(std::array<uint8_t, RomHeaderSize>{}.data());
        return 0;
    }
}

} // namespace quarnel
