// The whole-image check: every way an image can be broken is caught before a player
// would meet it, a whole image passes with its exact inflated size, and the check
// agrees with what a transfer reading block by block would meet.
#include <gtest/gtest.h>

#include <functional>

#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"
#include "firmware/ImageCheck.h"
#include "firmware/RomHeader.h"
#include "platform/Sha256.h"

namespace quarnel {
namespace {

using testing::Bytes;

const Bytes kContent = testing::SamplePayload(3 * 1024 * 1024 + 4321, 7);
const Bytes kImage = testing::Deflate(kContent, 6);

Bytes Cut(Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

Bytes Flipped(Bytes bytes, size_t at)
{
    bytes[at] ^= 0x5A;
    return bytes;
}

// What a transfer meets when it reads the same bytes 512 at a time.
bool ReadsWholeBlockByBlock(const Bytes& image)
{
    TMemoryStream source(image);
    try {
        TDecompressionStream inflating(source);
        uint8_t block[512];
        for (size_t i = 0; i < kContent.size() / 512 + 10; ++i) {
            if (inflating.Read(block, sizeof block) < static_cast<int32_t>(sizeof block))
                return inflating.AtEndOfCompressedStream();
        }
        return false;
    } catch (const EDecompressionError&) {
        return false;
    }
}

struct CheckCase {
    const char* name;
    Bytes image;
    TImageCheckVerdict verdict;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<CheckCase> Cases()
{
    return {
        {"Whole", kImage, TImageCheckVerdict::Whole},
        // Bytes behind the compressed stream are never sent, so they do not spoil it.
        {"TrailingBytesAfterTheStream", testing::Concat(kImage, Bytes(100, 0xEE)), TImageCheckVerdict::Whole},
        {"CutAtSeventyPercent", Cut(kImage, kImage.size() * 7 / 10), TImageCheckVerdict::CutShort},
        {"CutOneByteShort", Cut(kImage, kImage.size() - 1), TImageCheckVerdict::CutShort},
        {"CutInsideTheCheckValue", Cut(kImage, kImage.size() - 3), TImageCheckVerdict::CutShort},
        {"OnlyTheZlibHeader", Cut(kImage, 2), TImageCheckVerdict::CutShort},
        {"Empty", Bytes{}, TImageCheckVerdict::CutShort},
        {"WrongCheckValue", Flipped(kImage, kImage.size() - 1), TImageCheckVerdict::Damaged},
        {"DamagedAtSeventyPercent", Flipped(kImage, kImage.size() * 7 / 10), TImageCheckVerdict::Damaged},
        {"DamagedRightAfterTheHeader", Flipped(kImage, 40), TImageCheckVerdict::Damaged},
        {"NotAZlibStream", Bytes(5000, 0x42), TImageCheckVerdict::Damaged},
    };
}

class ImageCheck : public ::testing::TestWithParam<CheckCase> { };

TEST_P(ImageCheck, TheVerdictFollowsTheImageAndAgreesWithATransfer)
{
    const CheckCase& c = GetParam();
    TMemoryStream source(c.image);
    const TImageCheckOutcome outcome = InflateToEnd(source, nullptr);
    EXPECT_EQ(outcome.Verdict, c.verdict);
    if (c.verdict == TImageCheckVerdict::Whole) {
        EXPECT_EQ(outcome.InflatedBytes, static_cast<int64_t>(kContent.size()));
    } else {
        EXPECT_LT(outcome.InflatedBytes, static_cast<int64_t>(kContent.size()));
    }
    EXPECT_EQ(ReadsWholeBlockByBlock(c.image), c.verdict == TImageCheckVerdict::Whole);
    // Unasked, the check leaves the digest out.
    EXPECT_FALSE(outcome.ServedSha256);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageCheck, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(ImageCheck, AStopRequestEndsTheCheckWithoutAVerdict)
{
    TMemoryStream source(kImage);
    int asked = 0;
    const TImageCheckOutcome outcome = InflateToEnd(source, [&] { return ++asked > 2; });
    EXPECT_EQ(outcome.Verdict, TImageCheckVerdict::Stopped);
    EXPECT_EQ(asked, 3);
    EXPECT_GT(outcome.InflatedBytes, 0);
    EXPECT_LT(outcome.InflatedBytes, static_cast<int64_t>(kContent.size()));
}

// A medium pulled out a little way into the file.
class TFailingSource : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int32_t Read(void* buffer, int32_t count) override
    {
        if (Position() > 100000)
            throw EReadError("Cannot read file");
        return TMemoryStream::Read(buffer, count);
    }
};

// A source that fails to deliver (a medium pulled out) is no proof of a whole image.
TEST(ImageCheck, ASourceThatFailsToReadCountsAsDamage)
{
    TFailingSource source(kImage);
    EXPECT_EQ(InflateToEnd(source, nullptr).Verdict, TImageCheckVerdict::Damaged);
}

std::string Sha256Of(const uint8_t* bytes, size_t count)
{
    TSha256 sha;
    sha.Update(bytes, count);
    return HexOf(sha.Finish());
}

// What a player is sent of a ROM image is its inflated content behind the header, so that
// is what the digest covers; a damaged image has none, since nothing of it is served.
TEST_P(ImageCheck, TheDigestIsOfThePayloadAndOnlyOfAWholeImage)
{
    const CheckCase& c = GetParam();
    TMemoryStream source(c.image);
    const TImageCheckOutcome outcome = InflateToEnd(source, nullptr, {}, TServedDigest::Work);
    EXPECT_EQ(outcome.Verdict, c.verdict);
    if (c.verdict != TImageCheckVerdict::Whole) {
        EXPECT_FALSE(outcome.ServedSha256);
        return;
    }
    ASSERT_TRUE(outcome.ServedSha256);
    EXPECT_EQ(HexOf(*outcome.ServedSha256), Sha256Of(kContent.data() + RomHeaderSize, kContent.size() - RomHeaderSize));
}

TEST(ImageCheck, AnImageNoLongerThanItsHeaderHasTheDigestOfNothing)
{
    const Bytes content = testing::SamplePayload(RomHeaderSize, 3);
    TMemoryStream source(testing::Deflate(content, 6));
    const TImageCheckOutcome outcome = InflateToEnd(source, nullptr, {}, TServedDigest::Work);
    ASSERT_TRUE(outcome.ServedSha256);
    EXPECT_EQ(HexOf(*outcome.ServedSha256), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(RawImageCheck, TheDigestAndSizeAreOfEveryByte)
{
    TMemoryStream source(kContent);
    const TImageCheckOutcome outcome = ReadRawToEnd(source, nullptr);
    EXPECT_EQ(outcome.Verdict, TImageCheckVerdict::Whole);
    EXPECT_EQ(outcome.InflatedBytes, static_cast<int64_t>(kContent.size()));
    ASSERT_TRUE(outcome.ServedSha256);
    EXPECT_EQ(HexOf(*outcome.ServedSha256), Sha256Of(kContent.data(), kContent.size()));
}

TEST(RawImageCheck, AStopOrAReadFailureGivesNoDigest)
{
    TMemoryStream stopped(kContent);
    int asked = 0;
    const TImageCheckOutcome outcome = ReadRawToEnd(stopped, [&] { return ++asked > 1; });
    EXPECT_EQ(outcome.Verdict, TImageCheckVerdict::Stopped);
    EXPECT_FALSE(outcome.ServedSha256);

    TFailingSource failing(kContent);
    const TImageCheckOutcome failed = ReadRawToEnd(failing, nullptr);
    EXPECT_EQ(failed.Verdict, TImageCheckVerdict::Damaged);
    EXPECT_FALSE(failed.ServedSha256);
}

} // namespace
} // namespace quarnel
