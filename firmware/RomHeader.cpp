#include "firmware/RomHeader.h"

#include <cstring>

#include "platform/Exceptions.h"

namespace quarnel {

namespace {

using namespace RomHeaderLayout;

std::string DecodeText(const uint8_t* field, int32_t width)
{
    const auto* begin = reinterpret_cast<const char*>(field);
    // The search stops at the field's width, as a text that fills its field has no NUL and is then
    // taken whole. "1.0" in the 6-byte packer field has its NUL at index 3, so the length is 3.
    const void* nul = std::memchr(begin, 0, static_cast<size_t>(width));
    const auto length = nul ? static_cast<const char*>(nul) - begin : width;
    return std::string(begin, static_cast<size_t>(length));
}

double DecodeLittleEndianDouble(const uint8_t* field)
{
    uint64_t bits = 0;
    // The last byte is the highest and goes in first: 00 00 00 00 00 00 F0 3F becomes
    // 0x3FF0000000000000, which is 1.0.
    for (int i = BuildDateWidth - 1; i >= 0; --i) {
        bits = (bits << 8) | field[i];
    }
    double value = 0;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void EncodeText(const std::string& text, const char* name, uint8_t* field, int32_t width)
{
    if (text.size() > static_cast<size_t>(width)) {
        throw Exception(std::string(name) + " is " + std::to_string(text.size()) + " bytes long; its field holds at most "
            + std::to_string(width));
    }
    if (text.find('\0') != std::string::npos) {
        throw Exception(std::string(name) + " contains a NUL byte, which would end the text early");
    }
    // No terminator is written: the rest of the field is zero only because EncodeRomHeader starts
    // from a zeroed buffer.
    std::memcpy(field, text.data(), text.size());
}

void EncodeLittleEndianDouble(double value, uint8_t* field)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < BuildDateWidth; ++i) {
        field[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

} // namespace

RomHeader DecodeRomHeader(const uint8_t* bytes)
{
    RomHeader header;
    header.PackerVersion = DecodeText(bytes + PackerVersionOffset, PackerVersionWidth);
    header.FirmwareVersion = DecodeText(bytes + FirmwareVersionOffset, FirmwareVersionWidth);
    header.PlayerModel = DecodeText(bytes + PlayerModelOffset, PlayerModelWidth);
    header.BuildDate = DecodeLittleEndianDouble(bytes + BuildDateOffset);
    header.Description = DecodeText(bytes + DescriptionOffset, DescriptionWidth);
    return header;
}

TRomHeaderVerdict JudgeRomHeader(int32_t bytesDelivered, const RomHeader& header)
{
    if (bytesDelivered < RomHeaderSize)
        return TRomHeaderVerdict::Incomplete;
    if (header.PackerVersion != RomPackerVersion)
        return TRomHeaderVerdict::WrongPacker;
    return TRomHeaderVerdict::Valid;
}

bool IsValidRomHeader(int32_t bytesDelivered, const RomHeader& header)
{
    return JudgeRomHeader(bytesDelivered, header) == TRomHeaderVerdict::Valid;
}

std::vector<uint8_t> EncodeRomHeader(const RomHeader& header)
{
    std::vector<uint8_t> bytes(RomHeaderSize, 0);
    EncodeText(header.PackerVersion, "Packer version", bytes.data() + PackerVersionOffset, PackerVersionWidth);
    EncodeText(header.FirmwareVersion, "Firmware version", bytes.data() + FirmwareVersionOffset, FirmwareVersionWidth);
    EncodeText(header.PlayerModel, "Player model", bytes.data() + PlayerModelOffset, PlayerModelWidth);
    EncodeLittleEndianDouble(header.BuildDate, bytes.data() + BuildDateOffset);
    EncodeText(header.Description, "Description", bytes.data() + DescriptionOffset, DescriptionWidth);
    return bytes;
}

} // namespace quarnel
