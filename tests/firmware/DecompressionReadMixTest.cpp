// The stream fills an output buffer ahead of small reads. Whatever the mix of read
// sizes, a reader must see exactly what inflating straight into each of its buffers
// gives: the same bytes and counts, the same end, and a failure at the same read. The
// reference here is that straight way, written with plain zlib, checked in turn against
// one plain inflate of the whole image.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"

namespace quarnel {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Deflate;
using testing::SamplePayload;

// One plain inflate of the whole image: the bytes zlib can make before it stops, and
// whether it stopped at a correct end of the compressed stream.
struct PlainResult {
    Bytes content;
    bool complete = false;
};

PlainResult PlainInflate(const Bytes& image)
{
    PlainResult result;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        throw std::runtime_error("inflateInit failed");
    }
    z.next_in = const_cast<Bytef*>(image.data());
    z.avail_in = static_cast<uInt>(image.size());
    Bytes out(1 << 16);
    for (int pass = 0; pass < 100000; ++pass) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        result.content.insert(result.content.end(), out.begin(), out.end() - z.avail_out);
        if (code == Z_STREAM_END) {
            result.complete = true;
            break;
        }
        if (code != Z_OK || z.avail_out > 0) {
            break; // damage, or the input is used up before the end
        }
    }
    inflateEnd(&z);
    return result;
}

// Inflating straight into each reader's buffer, as the stream always did: 64 KiB of
// input at a time, a new chunk whenever the current one is used up, the end of the
// compressed stream ends it, a failure stays.
class StraightInflate {
public:
    explicit StraightInflate(const Bytes& image)
        : image_(image)
        , input_(TCustomZlibStream::InputBufferSize)
    {
        if (inflateInit(&z_) != Z_OK) {
            throw std::runtime_error("inflateInit failed");
        }
    }
    ~StraightInflate() { inflateEnd(&z_); }
    StraightInflate(const StraightInflate&) = delete;
    StraightInflate& operator=(const StraightInflate&) = delete;

    // The count delivered, or nothing when the read raises.
    std::optional<int32_t> Read(uint8_t* buffer, int32_t count)
    {
        if (failed_) {
            return std::nullopt;
        }
        if (count <= 0 || ended_) {
            return 0;
        }
        z_.next_out = buffer;
        z_.avail_out = static_cast<uInt>(count);
        do {
            if (z_.avail_in == 0 && !Refill()) {
                failed_ = true;
                return std::nullopt;
            }
            const int code = inflate(&z_, Z_NO_FLUSH);
            if (code == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (code != Z_OK) {
                failed_ = true;
                return std::nullopt;
            }
        } while (z_.avail_out > 0);
        return count - static_cast<int32_t>(z_.avail_out);
    }
    bool Ended() const { return ended_; }

private:
    bool Refill()
    {
        const size_t n = std::min(input_.size(), image_.size() - taken_);
        if (n == 0) {
            return false;
        }
        std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(taken_), n, input_.begin());
        taken_ += n;
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(n);
        return true;
    }

    const Bytes& image_;
    Bytes input_;
    size_t taken_ = 0;
    z_stream z_{};
    bool ended_ = false;
    bool failed_ = false;
};

// Read sizes: mostly small (the TFTP block sizes and odd ones), some 0, some large
// enough to go straight into the caller's buffer, some around the buffer's size.
int32_t RandomReadSize(std::mt19937& random)
{
    const uint32_t kind = random() % 100;
    if (kind < 5) {
        return 0;
    }
    if (kind < 30) {
        return 512;
    }
    if (kind < 75) {
        return static_cast<int32_t>(1 + random() % 1500);
    }
    if (kind < 85) {
        return TDecompressionStream::DirectReadThreshold - 1 + static_cast<int32_t>(random() % 3);
    }
    if (kind < 95) {
        return static_cast<int32_t>(1 + random() % 100000);
    }
    return TDecompressionStream::OutputBufferSize - 1 + static_cast<int32_t>(random() % 3);
}

// A mix of reads, some of them made to end exactly at an aim (the last byte zlib can
// make, or one either side of it), where the straight way decides by zlib's state.
struct ReadPlan {
    uint32_t seed;
    std::optional<int64_t> aim;
    // Small reads only, so that the output buffer is filled at known places.
    bool smallOnly = false;
};

std::string Describe(const ReadPlan& plan)
{
    return "seed " + std::to_string(plan.seed) + (plan.aim ? ", aim " + std::to_string(*plan.aim) : std::string())
        + (plan.smallOnly ? ", small reads" : "");
}

int32_t NextReadSize(std::mt19937& random, const ReadPlan& plan, int64_t position, bool& aimTaken)
{
    if (plan.aim && !aimTaken && position <= *plan.aim) {
        const int64_t gap = *plan.aim - position;
        if (gap <= 1500) {
            aimTaken = true;
            return static_cast<int32_t>(gap);
        }
        const int32_t size = plan.smallOnly ? static_cast<int32_t>(1 + random() % 1500) : RandomReadSize(random);
        return static_cast<int32_t>(std::min<int64_t>(size, gap - 1));
    }
    return RandomReadSize(random);
}

// An image, made from its content, with what a reader must meet in it.
struct ImageCase {
    const char* name;
    size_t contentSize;
    int level;
    Bytes (*make)(const Bytes& goodStream);
    // The size the good stream must have for the case to mean something (0: any).
    size_t goodSize = 0;
};

// Cases show by name in test listings.
void PrintTo(const ImageCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes Intact(const Bytes& good)
{
    return good;
}
Bytes FlippedInTheMiddle(const Bytes& good)
{
    Bytes bad = good;
    bad[bad.size() / 2] ^= 0x5A;
    return bad;
}
Bytes FlippedAtAChunkEnd(const Bytes& good)
{
    Bytes bad = good;
    bad[TCustomZlibStream::InputBufferSize - 1] ^= 0x81;
    return bad;
}
Bytes FlippedAfterAChunkStart(const Bytes& good)
{
    Bytes bad = good;
    bad[TCustomZlibStream::InputBufferSize + 1] ^= 0x24;
    return bad;
}
Bytes WrongAdler32(const Bytes& good)
{
    Bytes bad = good;
    bad.back() ^= 0x01;
    return bad;
}
Bytes CutInHalf(const Bytes& good)
{
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
}
Bytes CutAtAChunkEnd(const Bytes& good)
{
    return Bytes(good.begin(), good.begin() + TCustomZlibStream::InputBufferSize);
}
Bytes CutAtTwoChunks(const Bytes& good)
{
    return Bytes(good.begin(), good.begin() + 2 * TCustomZlibStream::InputBufferSize);
}
Bytes CutBeforeAdler32(const Bytes& good)
{
    return Bytes(good.begin(), good.end() - 4);
}
Bytes CutInsideAdler32(const Bytes& good)
{
    return Bytes(good.begin(), good.end() - 2);
}
Bytes CutJustBeforeTheEndOfTheData(const Bytes& good)
{
    return Bytes(good.begin(), good.end() - 6);
}
// Cut right behind what zlib takes to make one full output buffer: filling it ahead
// takes the file's last byte, and zlib holds bytes it could still make from it.
Bytes CutRightAfterAFullBuffer(const Bytes& good)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        throw std::runtime_error("inflateInit failed");
    }
    Bytes out(TDecompressionStream::OutputBufferSize);
    z.next_in = const_cast<Bytef*>(good.data());
    z.avail_in = static_cast<uInt>(good.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_NO_FLUSH);
    const auto taken = static_cast<std::ptrdiff_t>(z.total_in);
    inflateEnd(&z);
    return Bytes(good.begin(), good.begin() + taken);
}
Bytes TrailingGarbage(const Bytes& good)
{
    return Concat(good, SamplePayload(3000, 77));
}
Bytes TrailingSecondStream(const Bytes& good)
{
    return Concat(good, Deflate(SamplePayload(70000, 78)));
}

class ReadMix : public ::testing::TestWithParam<ImageCase> { };

// Runs one plan through the stream and through the straight way side by side.
void CompareOnePlan(const Bytes& image, const PlainResult& plain, const ReadPlan& plan)
{
    SCOPED_TRACE(Describe(plan));
    std::mt19937 random(plan.seed);
    TMemoryStream source(image);
    TDecompressionStream stream(source);
    StraightInflate reference(image);
    Bytes got(1 << 17); // larger than any read size drawn
    Bytes expected(got.size());
    int64_t position = 0;
    bool aimTaken = false;
    int zeroAnswers = 0;
    for (int i = 0; i < 20000; ++i) {
        const int32_t size = NextReadSize(random, plan, position, aimTaken);
        SCOPED_TRACE("read " + std::to_string(i) + " of " + std::to_string(size) + " at " + std::to_string(position));
        const std::optional<int32_t> want = reference.Read(expected.data(), size);
        std::optional<int32_t> have;
        try {
            have = stream.Read(got.data(), size);
        } catch (const EDecompressionError& error) {
            EXPECT_EQ(error.Message(), "Error");
        }
        ASSERT_EQ(have.has_value(), want.has_value())
            << (want ? "raised where the straight way reads on" : "read on where the straight way raises");
        if (!want) {
            // A failure stays, even for a read of nothing.
            EXPECT_THROW(stream.Read(got.data(), 512), EDecompressionError);
            EXPECT_THROW(stream.Read(got.data(), 0), EDecompressionError);
            EXPECT_FALSE(stream.AtEndOfCompressedStream());
            EXPECT_FALSE(plain.complete) << "an intact image failed";
            return;
        }
        ASSERT_EQ(*have, *want);
        ASSERT_LE(position + *have, static_cast<int64_t>(plain.content.size()));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + *have, plain.content.begin() + position));
        position += *have;
        ASSERT_EQ(stream.Position(), position);
        ASSERT_EQ(stream.AtEndOfCompressedStream(), reference.Ended());
        if (size > 0 && *have == 0 && ++zeroAnswers == 2) {
            EXPECT_TRUE(plain.complete);
            EXPECT_EQ(position, static_cast<int64_t>(plain.content.size()));
            return;
        }
    }
    FAIL() << "no end and no failure within the bounded reads";
}

TEST_P(ReadMix, MatchesInflatingStraightIntoEachRead)
{
    const ImageCase& image = GetParam();
    const Bytes content = SamplePayload(image.contentSize, 31);
    const Bytes good = Deflate(content, image.level);
    ASSERT_TRUE(image.goodSize == 0 || good.size() == image.goodSize) << good.size();
    // The cuts and flips at chunk borders need an image of more than two input chunks.
    ASSERT_TRUE(image.level != 1 || good.size() > 2u * TCustomZlibStream::InputBufferSize + 2) << good.size();
    const Bytes bytes = image.make(good);
    const PlainResult plain = PlainInflate(bytes);
    // A flipped byte may change bytes before zlib notices; the rest must be the content.
    if (plain.complete) {
        ASSERT_EQ(plain.content, content);
    }
    const auto last = static_cast<int64_t>(plain.content.size());

    std::vector<ReadPlan> plans;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        plans.push_back({seed, std::nullopt});
    }
    // Reads ending at, just before and just after the last byte zlib can make, and a
    // little further before it, where a cut-short file may lose a match's tail.
    // Also reads ending around the end of the first full output buffer.
    std::vector<int64_t> aims;
    for (const int64_t offset : {0, -1, 1, -2, -7, -40, -130, -258, -300}) {
        aims.push_back(last + offset);
    }
    for (const int64_t offset : {-1, 0, 1, 2, 3}) {
        aims.push_back(TDecompressionStream::OutputBufferSize + offset);
    }
    uint32_t seed = 100;
    for (const int64_t aim : aims) {
        if (aim >= 0 && aim <= last + 1) {
            plans.push_back({seed++, aim, false});
            plans.push_back({seed++, aim, true});
        }
    }
    for (const ReadPlan& plan : plans) {
        CompareOnePlan(bytes, plain, plan);
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadMix,
    ::testing::Values(ImageCase{"Intact", 300000, 6, Intact}, ImageCase{"IntactStored", 200000, 0, Intact},
        ImageCase{"IntactFastest", 400000, 1, Intact}, ImageCase{"Empty", 0, 6, Intact},
        ImageCase{"ExactBufferMultiple", 3 * 65536, 6, Intact}, ImageCase{"FlippedInTheMiddle", 300000, 6, FlippedInTheMiddle},
        ImageCase{"FlippedInTheMiddleStored", 200000, 0, FlippedInTheMiddle},
        ImageCase{"FlippedAtAChunkEnd", 400000, 1, FlippedAtAChunkEnd},
        ImageCase{"FlippedAfterAChunkStart", 400000, 1, FlippedAfterAChunkStart},
        ImageCase{"WrongAdler32", 300000, 6, WrongAdler32}, ImageCase{"WrongAdler32Stored", 100000, 0, WrongAdler32},
        ImageCase{"CutInHalf", 300000, 6, CutInHalf}, ImageCase{"CutInHalfStored", 200000, 0, CutInHalf},
        ImageCase{"CutAtAChunkEnd", 400000, 1, CutAtAChunkEnd}, ImageCase{"CutAtTwoChunks", 400000, 1, CutAtTwoChunks},
        ImageCase{"CutBeforeAdler32", 300000, 6, CutBeforeAdler32}, ImageCase{"CutInsideAdler32", 300000, 6, CutInsideAdler32},
        ImageCase{"CutJustBeforeTheEndOfTheData", 300000, 6, CutJustBeforeTheEndOfTheData},
        ImageCase{"CutRightAfterAFullBuffer", 300000, 6, CutRightAfterAFullBuffer},
        ImageCase{"CutRightAfterAFullBufferFastest", 400000, 1, CutRightAfterAFullBuffer},
        ImageCase{"CutRightAfterAFullBufferStored", 200000, 0, CutRightAfterAFullBuffer},
        // One stored block: the last two bytes of the Adler-32 are alone in a second input chunk.
        ImageCase{"Adler32AcrossChunks", 65527, 0, Intact, 65538},
        ImageCase{"WrongAdler32AcrossChunks", 65527, 0, WrongAdler32, 65538},
        ImageCase{"TrailingGarbage", 300000, 6, TrailingGarbage},
        ImageCase{"TrailingSecondStream", 300000, 6, TrailingSecondStream}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quarnel
