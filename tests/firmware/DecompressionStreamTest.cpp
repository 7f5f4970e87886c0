#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"

namespace quarnel {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::CountingStream;
using testing::Deflate;
using testing::SamplePayload;

// Reads in pieces of readSize until a read returns 0 (at most maxReads reads).
Bytes ReadAll(TStream& stream, int32_t readSize, int maxReads = 1 << 22)
{
    Bytes all;
    Bytes piece(static_cast<size_t>(readSize));
    for (int i = 0; i < maxReads; ++i) {
        const int32_t got = stream.Read(piece.data(), readSize);
        if (got == 0) {
            return all;
        }
        all.insert(all.end(), piece.begin(), piece.begin() + got);
    }
    ADD_FAILURE() << "no end after " << maxReads << " reads";
    return all;
}

std::string FirstDifference(const Bytes& actual, const Bytes& expected)
{
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) {
        return "equal";
    }
    return "sizes " + std::to_string(actual.size()) + " vs " + std::to_string(expected.size()) + ", first difference at "
        + std::to_string(a - actual.begin());
}

TEST(DecompressionStream, ConstructionReadsNothing)
{
    CountingStream source(Deflate(SamplePayload(1000)));
    TDecompressionStream stream(source);
    EXPECT_EQ(source.Reads, 0);
}

TEST(DecompressionStream, ZeroByteReadTakesNothingFromTheSource)
{
    CountingStream source(Deflate(SamplePayload(1000)));
    TDecompressionStream stream(source);
    uint8_t byte = 0xAA;
    EXPECT_EQ(stream.Read(&byte, 0), 0);
    EXPECT_EQ(stream.Read(&byte, -5), 0);
    EXPECT_EQ(source.Reads, 0);
    EXPECT_EQ(source.Position(), 0);
    EXPECT_EQ(byte, 0xAA);
    EXPECT_EQ(stream.Position(), 0);
}

// Payload sizes against read sizes, including exact multiples, where the last full
// read must return the full count and only the next one 0.
struct ReadCase {
    size_t payloadSize;
    int32_t readSize;
};

class ReadSizes : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ReadSizes, DeliversTheContentInFullReadsThenAShortOneThenZero)
{
    const auto [payloadSize, readSize] = GetParam();
    const Bytes content = SamplePayload(payloadSize, 7);
    TMemoryStream source(Deflate(content));
    TDecompressionStream stream(source);

    Bytes all;
    Bytes piece(static_cast<size_t>(readSize));
    const size_t fullReads = payloadSize / static_cast<size_t>(readSize);
    for (size_t i = 0; i < fullReads; ++i) {
        ASSERT_EQ(stream.Read(piece.data(), readSize), readSize) << "read " << i;
        all.insert(all.end(), piece.begin(), piece.end());
    }
    const auto rest = static_cast<int32_t>(payloadSize % static_cast<size_t>(readSize));
    ASSERT_EQ(stream.Read(piece.data(), readSize), rest);
    all.insert(all.end(), piece.begin(), piece.begin() + rest);
    EXPECT_EQ(stream.Read(piece.data(), readSize), 0);
    EXPECT_EQ(stream.Read(piece.data(), readSize), 0);
    EXPECT_EQ(FirstDifference(all, content), "equal");
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(payloadSize));
    EXPECT_TRUE(stream.AtEndOfCompressedStream());
}

INSTANTIATE_TEST_SUITE_P(Table, ReadSizes,
    ::testing::Values(ReadCase{0, 512}, ReadCase{1, 512}, ReadCase{511, 512}, ReadCase{512, 512}, ReadCase{513, 512},
        ReadCase{512 * 300, 512}, ReadCase{512 * 300 + 1, 512}, ReadCase{65536 * 3, 65536}, ReadCase{200000, 65536},
        ReadCase{5144, 5144}, ReadCase{1000, 1}, ReadCase{1 << 20, 1468}));

TEST(DecompressionStream, ReadsSourceInLargePiecesWhateverTheReadSize)
{
    const Bytes compressed = Deflate(SamplePayload(1 << 20, 3), 1);
    ASSERT_GT(compressed.size(), 3u * 65536);
    CountingStream source(compressed);
    TDecompressionStream stream(source);
    ReadAll(stream, 512);
    const auto bigPieces = static_cast<int>((compressed.size() + 65535) / 65536);
    // One more read may be needed to learn that the source is exhausted.
    EXPECT_LE(source.Reads, bigPieces + 1);
}

// A file cut anywhere before the end of its compressed stream must never look like a
// whole one: until the failure every read is full, the failure is "Error", and it stays.
struct CutCase {
    const char* name;
    size_t contentSize;
    size_t (*kept)(size_t fullSize);
};

// Cases show by name in test listings.
void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class CutShort : public ::testing::TestWithParam<CutCase> { };

TEST_P(CutShort, RaisesInsteadOfEndingQuietly)
{
    const Bytes content = SamplePayload(GetParam().contentSize, 5);
    Bytes compressed = Deflate(content);
    compressed.resize(GetParam().kept(compressed.size()));
    TMemoryStream source(compressed);
    TDecompressionStream stream(source);
    Bytes piece(512);
    Bytes got;
    bool raised = false;
    for (int i = 0; i < 1000 && !raised; ++i) {
        try {
            const int32_t n = stream.Read(piece.data(), 512);
            ASSERT_EQ(n, 512) << "a short read at " << got.size() << " would end the image quietly";
            got.insert(got.end(), piece.begin(), piece.end());
        } catch (const EDecompressionError& error) {
            raised = true;
            EXPECT_EQ(error.Message(), "Error");
            EXPECT_STREQ(error.ZlibDetail().c_str(), TruncatedStreamDetail);
        }
    }
    ASSERT_TRUE(raised);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    EXPECT_THROW(stream.Read(piece.data(), 512), EDecompressionError);
    EXPECT_FALSE(stream.AtEndOfCompressedStream());
}

INSTANTIATE_TEST_SUITE_P(Table, CutShort,
    ::testing::Values(CutCase{"EmptyFile", 300000, [](size_t) -> size_t { return 0; }},
        CutCase{"OnlyZlibHeader", 300000, [](size_t) -> size_t { return 2; }},
        CutCase{"Half", 300000, [](size_t full) { return full / 2; }},
        CutCase{"NoAdler32", 300000, [](size_t full) { return full - 4; }},
        CutCase{"OneAdler32ByteMissing", 300000, [](size_t full) { return full - 1; }},
        CutCase{"NoAdler32ExactMultiple", 512 * 600, [](size_t full) { return full - 4; }}),
    [](const auto& info) { return info.param.name; });

// A source that cannot deliver raises; the inflating stream passes that failure on as it
// is, at whatever read meets it, and never takes it for the end of the image.

// Hands out its bytes up to a point, then fails as a file on a medium that went away does.
class FailingSource : public TMemoryStream {
public:
    FailingSource(const testing::Bytes& bytes, int64_t failAt)
        : TMemoryStream(bytes)
        , failAt_(failAt)
    {
    }
    int32_t Read(void* buffer, int32_t count) override
    {
        if (count > 0 && Position() >= failAt_) {
            throw EReadError(FailureText);
        }
        return TMemoryStream::Read(buffer, static_cast<int32_t>(std::min<int64_t>(count, failAt_ - Position())));
    }
    static constexpr const char* FailureText = "Cannot read file \"F:\\162-rus.rom\". The device is not ready.";

private:
    int64_t failAt_;
};

// Reads pieces of readSize until a read raises EReadError; a short read before that fails.
// Returns the failure's message, or nothing if no read raised.
std::string ReadUntilReadError(TStream& stream, int32_t readSize, const Bytes& content)
{
    Bytes piece(static_cast<size_t>(readSize));
    size_t offset = 0;
    for (int i = 0; i < 10000; ++i) {
        try {
            const int32_t n = stream.Read(piece.data(), readSize);
            if (n != readSize) {
                ADD_FAILURE() << "a short read at " << offset << " would end the image quietly";
                return {};
            }
        } catch (const EReadError& failure) {
            return failure.Message();
        }
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), content.begin() + static_cast<std::ptrdiff_t>(offset)));
        offset += piece.size();
    }
    ADD_FAILURE() << "no failure after 10000 reads";
    return {};
}

// The buffered way and the direct way of inflating meet the failure alike.
class SourceFailure : public ::testing::TestWithParam<int32_t> { };

TEST_P(SourceFailure, IsRaisedAsItIsAndAgainOnTheNextRead)
{
    const int32_t readSize = GetParam();
    const Bytes content = SamplePayload(1 << 20, 31);
    const Bytes compressed = Deflate(content);
    FailingSource source(compressed, static_cast<int64_t>(compressed.size() / 2));
    {
        TDecompressionStream stream(source);
        EXPECT_EQ(ReadUntilReadError(stream, readSize, content), FailingSource::FailureText);
        Bytes piece(static_cast<size_t>(readSize));
        EXPECT_THROW(stream.Read(piece.data(), readSize), EReadError) << "asked again, the source fails again";
    } // released after the failure: nothing escapes
    EXPECT_LE(source.Position(), static_cast<int64_t>(compressed.size() / 2));
}

TEST_P(SourceFailure, FileShortenedUnderTheStreamIsTheFilesReadError)
{
    const int32_t readSize = GetParam();
    const Bytes content = SamplePayload(1 << 20, 37);
    const Bytes compressed = Deflate(content);
    ASSERT_GT(compressed.size(), 3u * TCustomZlibStream::InputBufferSize);
    const auto file = std::filesystem::temp_directory_path()
        / ("quarnel-inflate-shortened-" + std::to_string(readSize) + "-" + std::to_string(std::random_device{}()) + ".rom");
    {
        TFileStream out(file, fmCreate);
        out.WriteBuffer(compressed.data(), static_cast<int32_t>(compressed.size()));
    }
    std::string message;
    {
        // Shared for writing, so that the file can be shortened under it on every system.
        TFileStream source(file, fmOpenRead | fmShareDenyNone);
        TDecompressionStream stream(source);
        Bytes piece(static_cast<size_t>(readSize));
        ASSERT_EQ(stream.Read(piece.data(), readSize), readSize);
        std::filesystem::resize_file(file, 10);
        message = ReadUntilReadError(stream, readSize, Bytes(content.begin() + readSize, content.end()));
    }
    std::filesystem::remove(file);
    EXPECT_EQ(message,
        "Cannot read file \"" + PathToUtf8(std::filesystem::absolute(file))
            + "\". The file became shorter while it was being read.");
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, SourceFailure, ::testing::Values(512, TDecompressionStream::DirectReadThreshold));

// Bytes after the end of the compressed stream: the content ends there, the reads
// return it and then 0, and they never loop.
struct TrailingCase {
    const char* name;
    Bytes trailing;
};

// Cases show by name in test listings.
void PrintTo(const TrailingCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrailingBytes : public ::testing::TestWithParam<TrailingCase> { };

TEST_P(TrailingBytes, EndTheStreamAtTheEndOfTheCompressedData)
{
    const Bytes content = SamplePayload(100000, 9);
    const Bytes compressed = Deflate(content);
    TMemoryStream source(Concat(compressed, GetParam().trailing));
    {
        TDecompressionStream stream(source);
        const Bytes got = ReadAll(stream, 512, 10000);
        EXPECT_EQ(FirstDifference(got, content), "equal");
        EXPECT_TRUE(stream.AtEndOfCompressedStream());
        uint8_t byte = 0;
        EXPECT_EQ(stream.Read(&byte, 1), 0);
    }
    // Released, the source stands right behind the compressed stream.
    EXPECT_EQ(source.Position(), static_cast<int64_t>(compressed.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, TrailingBytes,
    ::testing::Values(TrailingCase{"OneZeroByte", Bytes{0}}, TrailingCase{"Garbage", SamplePayload(100, 2)},
        TrailingCase{"SecondZlibStream", Deflate(SamplePayload(5000, 4))},
        TrailingCase{"LongerThanInputBuffer", Bytes(70000, 0x5A)}),
    [](const auto& info) { return info.param.name; });

// Damage of every kind raises the "Error" failure of the zlib family, never loops and
// never passes zlib's own text on as the message.
struct DamageCase {
    const char* name;
    Bytes (*make)(const Bytes& goodStream);
};

// Cases show by name in test listings.
void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes FlipMiddleByte(const Bytes& good)
{
    Bytes bad = good;
    bad[bad.size() / 2] ^= 0xFF;
    return bad;
}
Bytes WrongAdler32(const Bytes& good)
{
    Bytes bad = good;
    bad.back() ^= 0x01;
    return bad;
}
Bytes WrongZlibHeader(const Bytes& good)
{
    Bytes bad = good;
    bad[0] = 0x79; // an unknown compression method
    return bad;
}
Bytes AsksForDictionary(const Bytes& good)
{
    // FDICT set, check bits right: 0x78 0xBB, then a dictionary id.
    return Concat(Bytes{0x78, 0xBB, 0x12, 0x34, 0x56, 0x78}, Bytes(good.begin() + 2, good.end()));
}
Bytes RawBytes(const Bytes&)
{
    return SamplePayload(20000, 11);
}

class Damage : public ::testing::TestWithParam<DamageCase> { };

TEST_P(Damage, RaisesErrorBeforeTheEnd)
{
    const Bytes content = SamplePayload(200000, 13);
    TMemoryStream source(GetParam().make(Deflate(content)));
    TDecompressionStream stream(source);
    Bytes piece(512);
    bool raised = false;
    for (int i = 0; i < 1000 && !raised; ++i) {
        try {
            if (stream.Read(piece.data(), 512) == 0) {
                break;
            }
        } catch (const EDecompressionError& error) {
            raised = true;
            EXPECT_EQ(error.Message(), "Error");
            EXPECT_FALSE(error.ZlibDetail().empty());
        }
    }
    ASSERT_TRUE(raised);
    // zlib cannot go on after damage; a 0 now would pass for the end of the image.
    EXPECT_THROW(stream.Read(piece.data(), 512), EDecompressionError);
}

INSTANTIATE_TEST_SUITE_P(Table, Damage,
    ::testing::Values(DamageCase{"FlippedByte", FlipMiddleByte}, DamageCase{"WrongAdler32", WrongAdler32},
        DamageCase{"WrongZlibHeader", WrongZlibHeader}, DamageCase{"PresetDictionary", AsksForDictionary},
        DamageCase{"RawBytes", RawBytes}),
    [](const auto& info) { return info.param.name; });

TEST(DecompressionStream, FailureBelongsToTheZlibFamily)
{
    TMemoryStream source(SamplePayload(100));
    TDecompressionStream stream(source);
    uint8_t buffer[64];
    EXPECT_THROW(stream.Read(buffer, sizeof buffer), EZlibError);
}

TEST(DecompressionStream, ForwardOnlyOperations)
{
    const Bytes content = SamplePayload(10000, 17);
    TMemoryStream source(Deflate(content));
    TDecompressionStream stream(source);
    uint8_t buffer[100];
    ASSERT_EQ(stream.Read(buffer, 100), 100);

    struct Invalid {
        const char* name;
        void (*call)(TDecompressionStream&);
    };
    const Invalid invalid[] = {
        {"Write", [](TDecompressionStream& s) { s.Write("x", 1); }},
        {"Size", [](TDecompressionStream& s) { s.Size(); }},
        {"BackwardFromCurrent", [](TDecompressionStream& s) { s.Seek(-1, TSeekOrigin::soCurrent); }},
        {"BackwardFromBeginning", [](TDecompressionStream& s) { s.Seek(0, TSeekOrigin::soBeginning); }},
        {"FromEnd", [](TDecompressionStream& s) { s.Seek(0, TSeekOrigin::soEnd); }},
    };
    for (const auto& [name, call] : invalid) {
        try {
            call(stream);
            ADD_FAILURE() << name << " did not raise";
        } catch (const EDecompressionError& error) {
            EXPECT_EQ(error.Message(), "Invalid stream operation") << name;
        }
    }

    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soCurrent), 100);
    EXPECT_EQ(stream.Seek(50, TSeekOrigin::soCurrent), 150);
    EXPECT_EQ(stream.Seek(1000, TSeekOrigin::soBeginning), 1000);
    ASSERT_EQ(stream.Read(buffer, 10), 10);
    EXPECT_TRUE(std::equal(buffer, buffer + 10, content.begin() + 1000));
}

TEST(DecompressionStream, ReleaseGivesUnconsumedInputBackToTheSource)
{
    const Bytes compressed = Deflate(SamplePayload(1 << 20, 19));
    ASSERT_GT(compressed.size(), 65536u);
    CountingStream source(compressed);
    int64_t consumed = 0;
    {
        TDecompressionStream stream(source);
        uint8_t buffer[512];
        ASSERT_EQ(stream.Read(buffer, sizeof buffer), 512);
        consumed = stream.CompressedBytesConsumed();
    }
    EXPECT_EQ(source.BytesDelivered, 65536);
    EXPECT_GT(consumed, 2);
    EXPECT_LT(consumed, 65536);
    EXPECT_EQ(source.Position(), consumed);
}

// Two images back to back in one source: once the first stream is released, a fresh
// stream over the same source reads the second, wherever the first one ended.
class BackToBack : public ::testing::TestWithParam<size_t> { };

TEST_P(BackToBack, SecondStreamStartsWhereTheFirstEnded)
{
    const Bytes first = SamplePayload(GetParam(), 23);
    const Bytes second = SamplePayload(3000, 29);
    TMemoryStream source(Concat(Deflate(first, 1), Deflate(second)));
    {
        TDecompressionStream stream(source);
        EXPECT_EQ(FirstDifference(ReadAll(stream, 512), first), "equal");
    }
    TDecompressionStream next(source);
    EXPECT_EQ(FirstDifference(ReadAll(next, 512), second), "equal");
}

INSTANTIATE_TEST_SUITE_P(Table, BackToBack, ::testing::Values(0, 100, 65536, 400000));

TEST(DecompressionStream, ReleaseWithoutReadingLeavesTheSourceAlone)
{
    CountingStream source(Deflate(SamplePayload(1000)));
    source.Seek(0, TSeekOrigin::soBeginning);
    {
        TDecompressionStream stream(source);
    }
    EXPECT_EQ(source.Position(), 0);
    EXPECT_EQ(source.Reads, 0);
}

} // namespace
} // namespace quarnel
