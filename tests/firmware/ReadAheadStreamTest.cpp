// A payload inflated ahead of its reader on a thread of its own: the reader gets the
// same bytes as from inflating itself, whatever the sizes; a failure met ahead reaches it
// as the same failure, never a byte of damage; it goes away at once however far ahead
// the thread is; a file cut short under it still ends in the file's own failure; over
// the self-checking payload, several players at once get a whole image whole and a
// damaged one not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <typeinfo>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "ReaderFixtures.h"
#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/ReadAheadStream.h"
#include "firmware/RomPacker.h"
#include "firmware/SelfCheckingPayloadStream.h"

namespace quarnel {
namespace {

using testing::Bytes;
using testing::FailingSource;
using testing::PackedStream;
using testing::TextOf;
using namespace std::chrono_literals;

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    TFileStream out(path, fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A file in the temporary folder, removed at the end of the test, after every stream
// declared later has let go of it.
struct ScratchFile {
    explicit ScratchFile(const std::string& stem)
        : path(std::filesystem::temp_directory_path() / (stem + std::to_string(std::random_device{}()) + ".rom"))
    {
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    const std::filesystem::path path;
};

// The thread even where the test runs on one CPU.
constexpr auto kAlways = TReadAheadStream::TThreadPolicy::Always;

// Small, so that the reads cross the ring's end and fill it many times over.
constexpr int32_t kPiece = 4096;
constexpr int32_t kCapacity = 4 * kPiece;

// Reads as a transfer does: blocks of one size until a short one; the failure, if any,
// is handed back as well.
struct Outcome {
    Bytes bytes;
    std::exception_ptr failure;
    int readsAfterFailureThatRaised = 0;
};
Outcome ReadToTheEnd(TStream& stream, int32_t block)
{
    Outcome outcome;
    Bytes buffer(static_cast<size_t>(block));
    try {
        for (int guard = 0; guard < 10000000; ++guard) {
            const int32_t got = stream.Read(buffer.data(), block);
            outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + got);
            if (got < block)
                return outcome;
        }
        ADD_FAILURE() << "the stream never ended";
    } catch (const Exception&) {
        outcome.failure = std::current_exception();
    }
    for (int again = 0; again < 3; ++again) {
        try {
            stream.Read(buffer.data(), block);
        } catch (const Exception&) {
            ++outcome.readsAfterFailureThatRaised;
        }
    }
    return outcome;
}

struct SizeCase {
    size_t payload;
    int32_t block;
};

class ReadAheadBytes : public ::testing::TestWithParam<SizeCase> { };

TEST_P(ReadAheadBytes, SameAsInflatingDirectly)
{
    const SizeCase c = GetParam();
    const Bytes payload = testing::SamplePayload(c.payload, 7);
    const Bytes packed = testing::Deflate(payload, 9);
    const auto released = std::make_shared<std::atomic<bool>>(false);
    {
        TReadAheadStream stream(std::make_unique<PackedStream>(packed, released), kCapacity, kPiece, kAlways);
        ASSERT_TRUE(stream.ReadsAhead());
        const Outcome outcome = ReadToTheEnd(stream, c.block);
        ASSERT_FALSE(outcome.failure) << TextOf(outcome.failure);
        EXPECT_TRUE(outcome.bytes == payload) << outcome.bytes.size() << " bytes read of " << payload.size();
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(payload.size()));
        Bytes more(16);
        EXPECT_EQ(stream.Read(more.data(), 16), 0) << "the end is the end for every later read";
        EXPECT_FALSE(*released) << "the source lives as long as the stream";
    }
    EXPECT_TRUE(*released);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadAheadBytes,
    ::testing::Values(SizeCase{0, 512}, SizeCase{1, 512}, SizeCase{512, 512}, SizeCase{kPiece, 512}, SizeCase{kCapacity - 1, 512},
        SizeCase{kCapacity, 512}, SizeCase{kCapacity, kCapacity}, SizeCase{kCapacity + 1, 512}, SizeCase{kCapacity * 2, 1468},
        SizeCase{300000, 1}, SizeCase{300000, 512}, SizeCase{300000, 1468}, SizeCase{300000, kPiece},
        SizeCase{300000, kPiece + 1}, SizeCase{300000, kCapacity}, SizeCase{300000, 3 * kCapacity + 5},
        SizeCase{65536 * 20, 65464}),
    [](const auto& info) { return std::to_string(info.param.payload) + "_in_" + std::to_string(info.param.block); });

// With its own sizes: the ring of a few MiB, inflated in pieces of 64 KiB straight into it.
TEST(ReadAhead, DefaultSizesCarryAnImageOfSeveralRings)
{
    const Bytes payload = testing::SamplePayload(3 * TReadAheadStream::DefaultCapacity + 12345, 11);
    TReadAheadStream stream(std::make_unique<PackedStream>(testing::Deflate(payload, 1)), TReadAheadStream::DefaultCapacity,
        TReadAheadStream::DefaultPieceSize, kAlways);
    const Outcome outcome = ReadToTheEnd(stream, 1468);
    ASSERT_FALSE(outcome.failure) << TextOf(outcome.failure);
    EXPECT_TRUE(outcome.bytes == payload);
}

#ifdef __linux__
// Confined to one CPU, a second thread could only take turns with the reader: the reader
// inflates for itself, with the same bytes and the same end.
TEST(ReadAhead, OnOneCpuTheReaderReadsTheSourceItself)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Bytes payload = testing::SamplePayload(100000, 12);
    Bytes packed = testing::Deflate(payload, 9);
    TReadAheadStream stream(std::make_unique<PackedStream>(packed), kCapacity, kPiece);
    const bool readsAhead = stream.ReadsAhead();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_FALSE(readsAhead);
    const Outcome outcome = ReadToTheEnd(stream, 1468);
    EXPECT_FALSE(outcome.failure);
    EXPECT_TRUE(outcome.bytes == payload);
    if (CPU_COUNT(&before) > 1) {
        TReadAheadStream unpinned(std::make_unique<PackedStream>(packed), kCapacity, kPiece);
        EXPECT_TRUE(unpinned.ReadsAhead());
    }
}

// One thread per CPU beside the first, for all streams at once: a further stream reads
// for itself, and a place given back is taken again.
TEST(ReadAhead, ThreadsOnlyWhileACpuIsSpare)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int spare = CPU_COUNT(&allowed) - 1;
    if (spare < 1)
        GTEST_SKIP() << "one CPU: no stream reads ahead";
    const Bytes packed = testing::Deflate(testing::SamplePayload(1000, 2));
    std::vector<std::unique_ptr<TReadAheadStream>> streams;
    for (int i = 0; i < spare; ++i) {
        streams.push_back(std::make_unique<TReadAheadStream>(std::make_unique<PackedStream>(packed), kCapacity, kPiece));
        EXPECT_TRUE(streams.back()->ReadsAhead()) << i;
    }
    TReadAheadStream beyond(std::make_unique<PackedStream>(packed), kCapacity, kPiece);
    EXPECT_FALSE(beyond.ReadsAhead());
    streams.pop_back();
    TReadAheadStream again(std::make_unique<PackedStream>(packed), kCapacity, kPiece);
    EXPECT_TRUE(again.ReadsAhead());
}
#endif

// A size the source knew is counted down by what the reader has read, not by what the
// thread has inflated ahead; the position likewise starts where the source stood.
TEST(ReadAhead, KnownSizeAndPositionFollowTheReader)
{
    const Bytes header(RomHeaderSize, 0x11);
    const Bytes payload = testing::SamplePayload(100000, 5);
    const Bytes packed = testing::Deflate(testing::Concat(header, payload));
    const ScratchFile scratch("quarnel-readahead-size-");
    const std::filesystem::path& path = scratch.path;
    WriteFileBytes(path, packed);
    {
        auto image = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead));
        Bytes skipped(RomHeaderSize);
        image->ReadBuffer(skipped.data(), RomHeaderSize);
        image->SetKnownRemainingSize(static_cast<int64_t>(payload.size()));
        TReadAheadStream stream(std::move(image), kCapacity, kPiece, kAlways);
        EXPECT_EQ(stream.KnownRemainingSize(), std::optional<int64_t>(100000));
        EXPECT_EQ(stream.Position(), RomHeaderSize);
        Bytes block(1000);
        stream.ReadBuffer(block.data(), 1000);
        EXPECT_EQ(stream.KnownRemainingSize(), std::optional<int64_t>(99000));
        EXPECT_EQ(stream.Position(), RomHeaderSize + 1000);
        EXPECT_EQ(stream.Seek(RomHeaderSize + 5000, TSeekOrigin::soBeginning), RomHeaderSize + 5000);
        stream.ReadBuffer(block.data(), 1000);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), payload.begin() + 5000));
        EXPECT_THROW(stream.Seek(0, TSeekOrigin::soBeginning), EDecompressionError);
        EXPECT_THROW(stream.Size(), EDecompressionError);
        EXPECT_THROW(stream.Write(block.data(), 1), EDecompressionError);
    }
    TReadAheadStream unknown(std::make_unique<PackedStream>(testing::Deflate(payload)), kCapacity, kPiece, kAlways);
    EXPECT_EQ(unknown.KnownRemainingSize(), std::nullopt);
}

// Damage in the middle of the packed bytes: the reader gets what inflating directly would
// have given it, short of that by at most the piece the thread failed in, then the
// inflating stream's own failure, at every read. (Inflation may deliver bytes of the
// damage before it notices; that no player gets them is the whole-image check's work.)
TEST(ReadAhead, DamageMetAheadIsTheSameFailureNeverLater)
{
    const Bytes payload = testing::SamplePayload(400000, 9);
    Bytes packed = testing::Deflate(payload, 9);
    packed[packed.size() / 2] ^= 0x5A;
    packed[packed.size() / 2 + 1] ^= 0xA5;
    for (const int32_t block : {512, 1468, kPiece, kCapacity}) {
        SCOPED_TRACE(block);
        PackedStream direct(packed);
        const Outcome expected = ReadToTheEnd(direct, block);
        ASSERT_TRUE(expected.failure) << "the damage must be met";

        TReadAheadStream stream(std::make_unique<PackedStream>(packed), kCapacity, kPiece, kAlways);
        const Outcome outcome = ReadToTheEnd(stream, block);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(TextOf(outcome.failure), TextOf(expected.failure));
        EXPECT_EQ(outcome.readsAfterFailureThatRaised, 3);
        ASSERT_LE(outcome.bytes.size(), expected.bytes.size());
        EXPECT_TRUE(std::equal(outcome.bytes.begin(), outcome.bytes.end(), expected.bytes.begin()));
        EXPECT_GE(outcome.bytes.size() + kPiece + block, expected.bytes.size());
    }
}

TEST(ReadAhead, ASourcesOwnFailureReachesTheReaderAsItIs)
{
    TReadAheadStream stream(std::make_unique<FailingSource>(3 * kPiece + 100), kCapacity, kPiece, kAlways);
    const Outcome outcome = ReadToTheEnd(stream, 512);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(TextOf(outcome.failure), TextOf(std::make_exception_ptr(EReadError(FailingSource::Failure))));
    // The pieces read whole before the failure all arrive.
    EXPECT_EQ(outcome.bytes.size(), static_cast<size_t>(3 * kPiece));
}

// A source that records how far it has been read and lets the test wait for it.
class WatchedSource : public TStream {
public:
    WatchedSource(std::shared_ptr<std::atomic<int64_t>> read, std::shared_ptr<std::atomic<bool>> released)
        : read_(std::move(read))
        , released_(std::move(released))
    {
    }
    ~WatchedSource() override { *released_ = true; }
    int32_t Read(void* buffer, int32_t count) override
    {
        std::memset(buffer, 0x42, static_cast<size_t>(count));
        *read_ += count;
        return count; // endless
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
    std::shared_ptr<std::atomic<int64_t>> read_;
    std::shared_ptr<std::atomic<bool>> released_;
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A transfer that ends early leaves the thread waiting for room in a full ring: the
// stream still goes at once, the thread stopped and the source released with it; and the
// ring never held more than its capacity ahead of the reader.
TEST(ReadAhead, ReleasedWhileTheThreadWaitsOnAFullRing)
{
    for (const int32_t readFirst : {0, 1468}) {
        SCOPED_TRACE(readFirst);
        const auto read = std::make_shared<std::atomic<int64_t>>(0);
        const auto released = std::make_shared<std::atomic<bool>>(false);
        auto stream
            = std::make_unique<TReadAheadStream>(std::make_unique<WatchedSource>(read, released), kCapacity, kPiece, kAlways);
        Bytes block(static_cast<size_t>(std::max(1, readFirst)));
        if (readFirst > 0)
            stream->ReadBuffer(block.data(), readFirst);
        // Full: everything the reader has not taken, up to the capacity and its pieces.
        const int64_t full = kCapacity + (readFirst / kPiece) * kPiece;
        ASSERT_TRUE(WaitUntil([&] { return read->load() >= full; }, 10s)) << read->load();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(read->load(), full) << "the thread read beyond a full ring";
        EXPECT_FALSE(*released);
        stream.reset();
        EXPECT_TRUE(*released);
    }
}

// The whole-image check of an image nobody vouched for can take long on a large image:
// released meanwhile, the stream tells it to give up instead of waiting for it.
class EndlessCheck : public TStream, public TStoppableStream {
public:
    explicit EndlessCheck(std::shared_ptr<std::atomic<bool>> started)
        : started_(std::move(started))
    {
    }
    void GiveUpWhen(const std::atomic<bool>* stopRequested) override { stop_ = stopRequested; }
    int32_t Read(void*, int32_t) override
    {
        *started_ = true;
        // Bounded all the same: a stream that never asks it to give up fails the test.
        for (int i = 0; i < 20000; ++i) {
            if (stop_ && *stop_)
                throw EAbort();
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
    std::shared_ptr<std::atomic<bool>> started_;
    const std::atomic<bool>* stop_ = nullptr;
};

TEST(ReadAhead, ReleasedDuringALongCheckStopsIt)
{
    const auto started = std::make_shared<std::atomic<bool>>(false);
    auto stream = std::make_unique<TReadAheadStream>(std::make_unique<EndlessCheck>(started), kCapacity, kPiece, kAlways);
    ASSERT_TRUE(WaitUntil([&] { return started->load(); }, 10s));
    const auto before = std::chrono::steady_clock::now();
    stream.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the check ran to its own end";
}

// The self-checking payload behind the read-ahead, as several players are served an image
// no check vouches for, at once: a whole image comes through whole to every one of them,
// a damaged one to none of them, each with the self-check's own failure.
TEST(ReadAhead, OverTheSelfCheckingPayloadForSeveralPlayersAtOnce)
{
    const Bytes payload = testing::SamplePayload(500000, 4);
    const ScratchFile scratch("quarnel-readahead-check-");
    const std::filesystem::path& path = scratch.path;
    {
        TMemoryStream in(payload);
        TFileStream out(path, fmCreate);
        PackRomImage(in, out, testing::SampleHeader(), 9);
    }
    constexpr int Players = 4;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        if (damaged) {
            TFileStream file(path, fmOpenReadWrite);
            const int64_t where = file.Size() * 2 / 3;
            file.SetPosition(where);
            uint8_t byte = 0;
            file.ReadBuffer(&byte, 1);
            byte ^= 0x5A;
            file.SetPosition(where);
            file.WriteBuffer(&byte, 1);
        }
        std::vector<std::unique_ptr<TReadAheadStream>> streams;
        for (int i = 0; i < Players; ++i) {
            // Every other one without a thread, as where no CPU is spare for it.
            streams.push_back(std::make_unique<TReadAheadStream>(
                std::make_unique<TSelfCheckingPayloadStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite)),
                kCapacity, kPiece, i % 2 == 0 ? kAlways : TReadAheadStream::TThreadPolicy::Never));
        }
        std::vector<Outcome> outcomes(Players);
        std::vector<std::thread> players;
        for (size_t i = 0; i < Players; ++i)
            players.emplace_back([&, i] { outcomes[i] = ReadToTheEnd(*streams[i], i == 1 ? 512 : 1468); });
        for (auto& player : players)
            player.join();
        for (size_t i = 0; i < Players; ++i) {
            SCOPED_TRACE("player " + std::to_string(i));
            const Outcome& outcome = outcomes[i];
            if (damaged) {
                ASSERT_TRUE(outcome.failure);
                EXPECT_EQ(TextOf(outcome.failure), TextOf(std::make_exception_ptr(EImageDamaged())));
                EXPECT_TRUE(outcome.bytes.empty()) << outcome.bytes.size() << " bytes of a damaged image came through";
            } else {
                EXPECT_FALSE(outcome.failure) << TextOf(outcome.failure);
                EXPECT_TRUE(outcome.bytes == payload);
            }
        }
    }
}

// A checked image without room on disk for its copy goes the same way, its size as the
// check found it told before anything is inflated, and counted down as it is read.
TEST(ReadAhead, TheSelfCheckingPayloadTellsAVouchedSize)
{
    const Bytes payload = testing::SamplePayload(200000, 5);
    const ScratchFile scratch("quarnel-readahead-vouched-");
    {
        TMemoryStream in(payload);
        TFileStream out(scratch.path, fmCreate);
        PackRomImage(in, out, testing::SampleHeader(), 6);
    }
    for (const std::optional<int64_t> vouched : {std::optional<int64_t>(200000), std::optional<int64_t>()}) {
        SCOPED_TRACE(vouched.has_value());
        TReadAheadStream stream(std::make_unique<TSelfCheckingPayloadStream>(
                                    std::make_unique<TFileStream>(scratch.path, fmOpenRead | fmShareDenyWrite), vouched),
            kCapacity, kPiece, kAlways);
        EXPECT_EQ(stream.KnownRemainingSize(), vouched);
        Bytes block(1468);
        stream.ReadBuffer(block.data(), 1468);
        EXPECT_EQ(stream.KnownRemainingSize(), vouched ? std::optional<int64_t>(200000 - 1468) : std::nullopt);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), payload.begin()));
    }
}

// The file cut short while it is served, the thread well ahead of the reader: the bytes
// before are the image's, then the file's own failure, never a short end.
TEST(ReadAhead, AFileCutShortUnderTheThreadEndsInTheFilesFailure)
{
    // Noise barely packs: the compressed file is many pieces of input long.
    Bytes payload(1500000);
    std::mt19937 random(17);
    for (uint8_t& byte : payload)
        byte = static_cast<uint8_t>(random());
    const Bytes header(RomHeaderSize, 0x22);
    const ScratchFile scratch("quarnel-readahead-cut-");
    const std::filesystem::path& path = scratch.path;
    WriteFileBytes(path, testing::Deflate(testing::Concat(header, payload)));

    {
        auto image
            = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyNone));
        Bytes skipped(RomHeaderSize);
        image->ReadBuffer(skipped.data(), RomHeaderSize);
        TReadAheadStream stream(std::move(image), kCapacity, kPiece, kAlways);
        Bytes first(512);
        stream.ReadBuffer(first.data(), 512);
        std::filesystem::resize_file(path, 100);
        const Outcome outcome = ReadToTheEnd(stream, 512);
        ASSERT_TRUE(outcome.failure) << "a cut file was served to a short end";
        EXPECT_NE(TextOf(outcome.failure).find("The file became shorter while it was being read."), std::string::npos)
            << TextOf(outcome.failure);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), payload.begin()));
        EXPECT_TRUE(std::equal(outcome.bytes.begin(), outcome.bytes.end(), payload.begin() + 512));
    }
}

} // namespace
} // namespace quarnel
