// The 5144-byte record at the front of an inflated ROM image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel {

inline constexpr int32_t RomHeaderSize = 5144;

// Byte offsets and widths inside the record. The layout is fixed by these numbers,
// never by how a C++ struct happens to be laid out.
namespace RomHeaderLayout {
inline constexpr int32_t PackerVersionOffset = 0;
inline constexpr int32_t PackerVersionWidth = 6;
inline constexpr int32_t FirmwareVersionOffset = 6;
inline constexpr int32_t FirmwareVersionWidth = 14;
inline constexpr int32_t PlayerModelOffset = 20;
inline constexpr int32_t PlayerModelWidth = 21;
inline constexpr int32_t BuildDateOffset = 128;
inline constexpr int32_t BuildDateWidth = 8;
inline constexpr int32_t DescriptionOffset = 136;
inline constexpr int32_t DescriptionWidth = 5001;
} // namespace RomHeaderLayout

// The only packer version the loader accepts.
inline constexpr const char* RomPackerVersion = "1.0";

// Texts hold the raw Windows-1251 bytes of their field: up to the first NUL, at most
// the field's width. BuildDate counts days since 1899-12-30 (fraction = time of day).
struct RomHeader {
    std::string PackerVersion, FirmwareVersion, PlayerModel, Description;
    double BuildDate = 0;
};

// Decodes exactly RomHeaderSize bytes.
RomHeader DecodeRomHeader(const uint8_t* bytes);

// The one verdict on a header, for the loader and the ROM tool alike: valid when the whole
// header arrived and the packer version reads exactly RomPackerVersion.
enum class TRomHeaderVerdict { Valid, Incomplete, WrongPacker };
TRomHeaderVerdict JudgeRomHeader(int32_t bytesDelivered, const RomHeader& header);

bool IsValidRomHeader(int32_t bytesDelivered, const RomHeader& header);

// The RomHeaderSize bytes of a header, reserved bytes zero. Raises Exception when a text
// is longer than its field or holds a NUL byte (it would not read back the same).
std::vector<uint8_t> EncodeRomHeader(const RomHeader& header);

} // namespace quarnel
