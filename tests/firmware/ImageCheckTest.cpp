// The whole-image check: every way an image can be broken is caught before a player
// would meet it, a whole image passes with its exact inflated size, and the check
// agrees with what a transfer reading block by block would meet.
#include <gtest/gtest.h>

#include <functional>

#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"
#include "firmware/ImageCheck.h"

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

// A source that fails to deliver (a medium pulled out) is no proof of a whole image.
TEST(ImageCheck, ASourceThatFailsToReadCountsAsDamage)
{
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
    TFailingSource source(kImage);
    EXPECT_EQ(InflateToEnd(source, nullptr).Verdict, TImageCheckVerdict::Damaged);
}

} // namespace
} // namespace quarnel
