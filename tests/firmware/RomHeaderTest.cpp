#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"
#include "firmware/RomHeader.h"
#include "firmware/RomPacker.h"
#include "firmware/RomReader.h"
#include "platform/Exceptions.h"

namespace quarnel {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Deflate;
using testing::SampleHeader;
using testing::SamplePayload;

// A header's bytes with one field's bytes written at an offset; everything else
// is filled with 0xEE so that a decoder reading past a field would show it.
Bytes HeaderBytesWith(int32_t offset, const std::string& fieldBytes)
{
    Bytes bytes(RomHeaderSize, 0xEE);
    std::memcpy(bytes.data() + offset, fieldBytes.data(), fieldBytes.size());
    return bytes;
}

struct TextCase {
    const char* name;
    int32_t offset;
    std::string fieldBytes; // the field's whole width
    std::string RomHeader::*field;
    std::string expected;
};

// Cases show by name in test listings.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class TextRule : public ::testing::TestWithParam<TextCase> { };

TEST_P(TextRule, ValueRunsToTheFirstNulOrTheFieldsEnd)
{
    const auto& c = GetParam();
    const RomHeader header = DecodeRomHeader(HeaderBytesWith(c.offset, c.fieldBytes).data());
    EXPECT_EQ(header.*c.field, c.expected);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(Table, TextRule,
    ::testing::Values(TextCase{"PackerNulThenAnyBytes", 0, "1.0\0\xFF\x7F"s, &RomHeader::PackerVersion, "1.0"},
        TextCase{"PackerBlanks", 0, "1.0   "s, &RomHeader::PackerVersion, "1.0   "},
        TextCase{"PackerEmpty", 0,
            "\0"
            "1.0\0\0"s,
            &RomHeader::PackerVersion, ""},
        TextCase{"FirmwareFullWidth", 6, "ABCDEFGHIJKLMN"s, &RomHeader::FirmwareVersion, "ABCDEFGHIJKLMN"},
        TextCase{"FirmwareNulInside", 6, "v1\0v2\0\0\0\0\0\0\0\0\0"s, &RomHeader::FirmwareVersion, "v1"},
        TextCase{"ModelFullWidth", 20, std::string(21, 'M'), &RomHeader::PlayerModel, std::string(21, 'M')},
        TextCase{"ModelCyrillicBytes", 20, "\xCF\xEB\xE5\xE5\xF0\0"s + std::string(15, 'x'), &RomHeader::PlayerModel,
            "\xCF\xEB\xE5\xE5\xF0"},
        TextCase{"DescriptionFullWidth", 136, std::string(5001, 'D'), &RomHeader::Description, std::string(5001, 'D')},
        TextCase{"DescriptionLineBreaks", 136, "a\r\nb\0"s + std::string(4996, 'z'), &RomHeader::Description, "a\r\nb"}),
    [](const auto& info) { return info.param.name; });

TEST(RomHeader, BuildDateIsLittleEndianDoubleAtOffset128)
{
    // 45000.5 is 0x40E5F91000000000.
    const Bytes bytes = HeaderBytesWith(128, "\x00\x00\x00\x00\x10\xF9\xE5\x40"s);
    EXPECT_EQ(DecodeRomHeader(bytes.data()).BuildDate, 45000.5);
}

struct ValidityCase {
    const char* name;
    int32_t delivered;
    std::string packerVersion;
    bool valid;
};

// Cases show by name in test listings.
void PrintTo(const ValidityCase& c, std::ostream* out)
{
    *out << c.name;
}

class Validity : public ::testing::TestWithParam<ValidityCase> { };

TEST_P(Validity, NeedsTheWholeHeaderAndPackerOneDotZero)
{
    RomHeader header;
    header.PackerVersion = GetParam().packerVersion;
    EXPECT_EQ(IsValidRomHeader(GetParam().delivered, header), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Table, Validity,
    ::testing::Values(ValidityCase{"Good", 5144, "1.0", true}, ValidityCase{"Short", 5143, "1.0", false},
        ValidityCase{"Nothing", 0, "1.0", false}, ValidityCase{"TrailingBlanks", 5144, "1.0   ", false},
        ValidityCase{"OnePointZeroZero", 5144, "1.00", false}, ValidityCase{"OnePointOne", 5144, "1.1", false},
        ValidityCase{"Empty", 5144, "", false}),
    [](const auto& info) { return info.param.name; });

TEST(RomHeader, EncodeThenDecodeKeepsEveryField)
{
    RomHeader header = SampleHeader();
    header.PlayerModel = std::string(21, 'P');
    header.Description = std::string(5001, 'd');
    const Bytes bytes = EncodeRomHeader(header);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(RomHeaderSize));
    const RomHeader back = DecodeRomHeader(bytes.data());
    EXPECT_EQ(back.PackerVersion, header.PackerVersion);
    EXPECT_EQ(back.FirmwareVersion, header.FirmwareVersion);
    EXPECT_EQ(back.PlayerModel, header.PlayerModel);
    EXPECT_EQ(back.BuildDate, header.BuildDate);
    EXPECT_EQ(back.Description, header.Description);
    // Reserved areas stay zero.
    EXPECT_TRUE(std::all_of(bytes.begin() + 41, bytes.begin() + 128, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 5137, bytes.end(), [](uint8_t b) { return b == 0; }));
}

struct RefusedField {
    const char* name;
    std::string RomHeader::*field;
    size_t width;
};

// Cases show by name in test listings.
void PrintTo(const RefusedField& c, std::ostream* out)
{
    *out << c.name;
}

class EncodeRefuses : public ::testing::TestWithParam<RefusedField> { };

TEST_P(EncodeRefuses, TextLongerThanItsFieldOrHoldingNul)
{
    const auto& c = GetParam();
    RomHeader header = SampleHeader();
    header.*c.field = std::string(c.width + 1, 'x');
    EXPECT_THROW(EncodeRomHeader(header), Exception);
    header.*c.field = "a\0b"s;
    EXPECT_THROW(EncodeRomHeader(header), Exception);
    header.*c.field = std::string(c.width, 'x');
    EXPECT_NO_THROW(EncodeRomHeader(header));
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeRefuses,
    ::testing::Values(RefusedField{"Packer", &RomHeader::PackerVersion, 6},
        RefusedField{"Firmware", &RomHeader::FirmwareVersion, 14}, RefusedField{"Model", &RomHeader::PlayerModel, 21},
        RefusedField{"Description", &RomHeader::Description, 5001}),
    [](const auto& info) { return info.param.name; });

// Reading the header through an inflating stream, from images whose inflated
// content is made byte by byte.
struct ImageCase {
    const char* name;
    Bytes inflatedContent;
    int32_t delivered;
    bool valid;
};

// Cases show by name in test listings.
void PrintTo(const ImageCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes ContentWithPacker(const std::string& packerBytes, size_t payloadSize = 0)
{
    return Concat(HeaderBytesWith(0, packerBytes), SamplePayload(payloadSize));
}

Bytes WithoutLastByte(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

class HeaderThroughStream : public ::testing::TestWithParam<ImageCase> { };

TEST_P(HeaderThroughStream, DeliveredCountAndValidity)
{
    const auto& c = GetParam();
    TMemoryStream source(Deflate(c.inflatedContent));
    TDecompressionStream stream(source);
    RomHeader header;
    EXPECT_EQ(ReadRomHeader(stream, header), c.delivered);
    EXPECT_EQ(IsValidRomHeader(c.delivered, header), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderThroughStream,
    ::testing::Values(ImageCase{"Exactly5144", ContentWithPacker("1.0\0\0\0"s), 5144, true},
        ImageCase{"Only5143", WithoutLastByte(ContentWithPacker("1.0\0\0\0"s)), 5143, false},
        ImageCase{"Empty", Bytes{}, 0, false},
        ImageCase{"PackerNulAnyTwoBytes", ContentWithPacker("1.0\0\xAB\xCD"s, 100), 5144, true},
        ImageCase{"PackerBlanks", ContentWithPacker("1.0   "s, 100), 5144, false},
        ImageCase{"PackerOnePointOne", ContentWithPacker("1.1\0\0\0"s, 100), 5144, false}),
    [](const auto& info) { return info.param.name; });

// The loader's reading: a source that ends inside the header is a short header, however
// few bytes it holds; damaged data is still a failure.
TEST(RomImage, ACutShortSourceIsAShortHeaderForTheLoader)
{
    TMemoryStream payloadStream(SamplePayload(50000, 33));
    TMemoryStream image;
    PackRomImage(payloadStream, image, SampleHeader(), 6);
    const Bytes whole = image.Bytes();
    for (const size_t kept : {size_t{0}, size_t{1}, size_t{2}, size_t{12}, size_t{20}}) {
        SCOPED_TRACE("bytes kept: " + std::to_string(kept));
        TMemoryStream source(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)));
        TDecompressionStream stream(source);
        RomHeader header;
        const int32_t delivered = ReadRomHeaderOfImage(stream, header);
        EXPECT_LT(delivered, RomHeaderSize);
        EXPECT_FALSE(IsValidRomHeader(delivered, header));
    }
    TMemoryStream damaged(SamplePayload(20000, 34));
    TDecompressionStream stream(damaged);
    RomHeader header;
    EXPECT_THROW(ReadRomHeaderOfImage(stream, header), EDecompressionError);
}

TEST(RomImage, PackedImageReadsBackHeaderThenExactPayload)
{
    const Bytes payload = SamplePayload(123457, 31);
    TMemoryStream payloadStream(payload);
    TMemoryStream image;
    PackRomImage(payloadStream, image, SampleHeader(), 6);
    image.SetPosition(0);

    TDecompressionStream stream(image);
    RomHeader header;
    ASSERT_EQ(ReadRomHeader(stream, header), RomHeaderSize);
    EXPECT_TRUE(IsValidRomHeader(RomHeaderSize, header));
    EXPECT_EQ(header.PlayerModel, "Velmora M3");
    EXPECT_EQ(stream.Position(), RomHeaderSize);

    Bytes got(payload.size() + 10);
    EXPECT_EQ(stream.Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(payload.size()));
    got.resize(payload.size());
    EXPECT_EQ(got, payload);
}

TEST(RomImage, EmptyPayloadLeavesTheStreamAtItsEnd)
{
    TMemoryStream payloadStream;
    TMemoryStream image;
    PackRomImage(payloadStream, image, SampleHeader(), 9);
    image.SetPosition(0);
    TDecompressionStream stream(image);
    RomHeader header;
    ASSERT_EQ(ReadRomHeader(stream, header), RomHeaderSize);
    uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
}

TEST(RomImage, PackRefusesBadLevelAndOverlongFieldsBeforeWriting)
{
    TMemoryStream payloadStream(SamplePayload(10));
    TMemoryStream image;
    EXPECT_THROW(PackRomImage(payloadStream, image, SampleHeader(), 10), Exception);
    RomHeader tooLong = SampleHeader();
    tooLong.FirmwareVersion = std::string(15, 'v');
    EXPECT_THROW(PackRomImage(payloadStream, image, tooLong, 6), Exception);
    EXPECT_EQ(image.Size(), 0);
}

TEST(RomImage, RawBytesAsRomConstructFineButFailOnTheHeaderRead)
{
    const auto path = std::filesystem::temp_directory_path() / ("quarnel-raw-" + std::to_string(std::random_device{}()) + ".rom");
    {
        TFileStream out(path, fmCreate);
        const Bytes raw = SamplePayload(20000, 37);
        out.WriteBuffer(raw.data(), static_cast<int32_t>(raw.size()));
    }
    std::string message;
    {
        TFileStream file(path, fmOpenRead | fmShareExclusive);
        std::unique_ptr<TDecompressionStream> stream;
        ASSERT_NO_THROW(stream = std::make_unique<TDecompressionStream>(file));
        RomHeader header;
        try {
            ReadRomHeader(*stream, header);
        } catch (const EDecompressionError& error) {
            message = error.Message();
        }
    }
    std::filesystem::remove(path);
    EXPECT_EQ(message, "Error");
}

} // namespace
} // namespace quarnel

namespace quarnel {
namespace {

// The one verdict that the loader and the ROM tool share: what is wrong comes first from
// the count, then from the packer version, compared exactly.
TEST(RomHeaderVerdict, TellsAnIncompleteHeaderFromAWrongPacker)
{
    struct Case {
        int32_t delivered;
        const char* packer;
        TRomHeaderVerdict verdict;
    };
    const Case cases[] = {
        {RomHeaderSize, "1.0", TRomHeaderVerdict::Valid},
        {RomHeaderSize, "1.1", TRomHeaderVerdict::WrongPacker},
        {RomHeaderSize, "1.0 ", TRomHeaderVerdict::WrongPacker},
        {RomHeaderSize, "", TRomHeaderVerdict::WrongPacker},
        {RomHeaderSize - 1, "1.0", TRomHeaderVerdict::Incomplete},
        {0, "1.1", TRomHeaderVerdict::Incomplete},
    };
    for (const auto& c : cases) {
        RomHeader header;
        header.PackerVersion = c.packer;
        EXPECT_EQ(JudgeRomHeader(c.delivered, header), c.verdict) << c.delivered << " " << c.packer;
        EXPECT_EQ(IsValidRomHeader(c.delivered, header), c.verdict == TRomHeaderVerdict::Valid);
    }
}

} // namespace
} // namespace quarnel
