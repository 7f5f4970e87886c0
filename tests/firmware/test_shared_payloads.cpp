// One inflation read by several transfers at once: every reader gets the payload whole
// and in order, whatever the sizes, the number of readers and whether a thread inflates
// ahead; a failure reaches every reader as the same failure; a reader that stands still
// is let go and finishes alone from its own opening of the image, without holding the
// others back; a transfer only ever joins an inflation of the very file it was granted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ReaderFixtures.h"
#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/SharedInflation.h"
#include "firmware/SharedPayloads.h"

namespace quarnel {
namespace {

using testing::Bytes;
using testing::FailingSource;
using testing::PackedStream;
using testing::TextOf;
using namespace std::chrono_literals;
using TPolicy = TThreadPolicy;

// Small, so that the readers cross the ring's end and refill it many times over.
constexpr int32_t kPiece = 4096;
TSharedInflation::TSettings SmallRing(TPolicy threads, std::chrono::milliseconds patience = 10s)
{
    TSharedInflation::TSettings settings;
    settings.Capacity = 6 * kPiece;
    settings.PieceSize = kPiece;
    settings.Lead = 2 * kPiece;
    settings.Threads = threads;
    settings.Patience = patience;
    return settings;
}

// What one reader got: its bytes, then the failure that ended them, if any.
struct Outcome {
    Bytes bytes;
    std::exception_ptr failure;
    int readsAfterTheEnd = 0; // reads after the end or the failure that gave the same again
};

// Reads in blocks until a short one, as a transfer does. read returns a count or raises.
Outcome ReadToTheEnd(const std::function<int32_t(uint8_t*, int32_t)>& read, int32_t block)
{
    Outcome outcome;
    Bytes buffer(static_cast<size_t>(block));
    try {
        for (int guard = 0; guard < 10000000; ++guard) {
            const int32_t got = read(buffer.data(), block);
            if (got < 0) {
                ADD_FAILURE() << "let go while nobody stood still";
                return outcome;
            }
            outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + got);
            if (got < block)
                break;
        }
    } catch (const Exception&) {
        outcome.failure = std::current_exception();
    }
    for (int again = 0; again < 2; ++again) {
        try {
            outcome.readsAfterTheEnd += read(buffer.data(), block) == 0 && !outcome.failure ? 1 : 0;
        } catch (const Exception& e) {
            outcome.readsAfterTheEnd += outcome.failure && TextOf(std::current_exception()) == TextOf(outcome.failure) ? 1 : 0;
        }
    }
    return outcome;
}

// Every reader on a thread of its own, all attached before any reads.
std::vector<Outcome> ReadTogether(TSharedInflation& inflation, int readers, const std::vector<int32_t>& blocks)
{
    std::vector<TSharedInflation::TReader*> attached;
    for (int i = 0; i < readers; ++i) {
        attached.push_back(inflation.Attach());
        if (!attached.back())
            ADD_FAILURE() << "reader " << i << " could not join at the start";
    }
    std::vector<Outcome> outcomes(static_cast<size_t>(readers));
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i) {
        threads.emplace_back([&, i] {
            if (!attached[static_cast<size_t>(i)])
                return;
            outcomes[static_cast<size_t>(i)] = ReadToTheEnd(
                [&](uint8_t* out, int32_t count) { return inflation.Read(attached[static_cast<size_t>(i)], out, count); },
                blocks[static_cast<size_t>(i) % blocks.size()]);
            inflation.Detach(attached[static_cast<size_t>(i)]);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return outcomes;
}

struct TogetherCase {
    const char* name;
    size_t payload;
    int readers;
    std::vector<int32_t> blocks;
};

class SharedInflationBytes : public ::testing::TestWithParam<std::tuple<TogetherCase, TPolicy>> { };

TEST_P(SharedInflationBytes, EveryReaderGetsThePayloadWhole)
{
    const auto& [c, policy] = GetParam();
    const Bytes payload = testing::SamplePayload(c.payload, 3);
    TSharedInflation inflation(std::make_unique<PackedStream>(testing::Deflate(payload, 9)), SmallRing(policy));
    EXPECT_EQ(inflation.ReadsAhead(), policy == TPolicy::Always);
    const std::vector<Outcome> outcomes = ReadTogether(inflation, c.readers, c.blocks);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        ASSERT_FALSE(outcomes[i].failure) << TextOf(outcomes[i].failure);
        EXPECT_TRUE(outcomes[i].bytes == payload) << outcomes[i].bytes.size() << " bytes of " << payload.size();
        EXPECT_EQ(outcomes[i].readsAfterTheEnd, 2) << "the end is the end for every later read";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, SharedInflationBytes,
    ::testing::Combine(
        ::testing::Values(TogetherCase{"empty", 0, 3, {512}}, TogetherCase{"one_byte", 1, 2, {512}},
            TogetherCase{"one_piece", kPiece, 3, {512, 4096}}, TogetherCase{"within_the_ring", 5 * kPiece + 7, 4, {1468}},
            TogetherCase{"alone", 300000, 1, {1468}}, TogetherCase{"eight_players", 300000, 8, {1468}},
            TogetherCase{"mixed_blocks", 300000, 5, {1, 512, 1468, kPiece + 1, 65464}}),
        ::testing::Values(TPolicy::Always, TPolicy::Never)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == TPolicy::Always ? "_thread" : "_inline");
    });

// Every reader gets the bytes of the pieces read whole before the failure, then that very
// failure at every read; a transfer asking afterwards is not let in.
TEST(SharedInflation, ASourcesFailureReachesEveryReaderAlike)
{
    for (const TPolicy policy : {TPolicy::Always, TPolicy::Never}) {
        SCOPED_TRACE(policy == TPolicy::Always ? "thread" : "inline");
        TSharedInflation inflation(std::make_unique<FailingSource>(9 * kPiece + 100), SmallRing(policy));
        const std::vector<int32_t> blocks{512, 1468};
        const std::vector<Outcome> outcomes = ReadTogether(inflation, 4, blocks);
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const Outcome& outcome = outcomes[i];
            const int32_t block = blocks[i % blocks.size()];
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(TextOf(outcome.failure), TextOf(std::make_exception_ptr(EReadError(FailingSource::Failure))));
            // The blocks whole before the failure; the read that meets it delivers nothing.
            EXPECT_EQ(outcome.bytes.size(), static_cast<size_t>(9 * kPiece / block * block));
            EXPECT_EQ(outcome.readsAfterTheEnd, 2);
        }
        EXPECT_EQ(inflation.Attach(), nullptr);
    }
}

// Damage in the packed bytes: each reader stops where inflating directly would have (short
// of it by at most the piece it failed in) with the inflating stream's own failure.
TEST(SharedInflation, DamageIsTheSameFailureForEveryReader)
{
    const Bytes payload = testing::SamplePayload(200000, 9);
    Bytes packed = testing::Deflate(payload, 9);
    packed[packed.size() / 2] ^= 0x5A;
    PackedStream direct(packed);
    const Outcome expected = ReadToTheEnd([&](uint8_t* out, int32_t count) { return direct.Read(out, count); }, 1468);
    ASSERT_TRUE(expected.failure);
    TSharedInflation inflation(std::make_unique<PackedStream>(packed), SmallRing(TPolicy::Always));
    for (const Outcome& outcome : ReadTogether(inflation, 3, {1468})) {
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(TextOf(outcome.failure), TextOf(expected.failure));
        ASSERT_LE(outcome.bytes.size(), expected.bytes.size());
        EXPECT_TRUE(std::equal(outcome.bytes.begin(), outcome.bytes.end(), expected.bytes.begin()));
        EXPECT_GE(outcome.bytes.size() + kPiece + 1468, expected.bytes.size());
    }
}

// The payload's first byte stays in the ring while the foremost reader is within the ring
// less the lead: a transfer asking that late still joins; once it has been overwritten,
// nobody joins.
TEST(SharedInflation, JoinsOnlyWhileTheBeginningIsAtHand)
{
    const Bytes payload = testing::SamplePayload(200000, 4);
    TSharedInflation inflation(std::make_unique<PackedStream>(testing::Deflate(payload)), SmallRing(TPolicy::Never));
    auto* first = inflation.Attach();
    ASSERT_NE(first, nullptr);
    Bytes block(kPiece);
    ASSERT_EQ(inflation.Read(first, block.data(), kPiece), kPiece);
    auto* second = inflation.Attach();
    ASSERT_NE(second, nullptr) << "one piece in, the beginning is still there";
    inflation.Detach(second);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(inflation.Read(first, block.data(), kPiece), kPiece);
    EXPECT_EQ(inflation.Attach(), nullptr) << "nine pieces in, a ring of six holds the beginning no more";
    inflation.Detach(first);
}

std::filesystem::path ScratchPath(const std::string& stem)
{
    return std::filesystem::temp_directory_path() / (stem + std::to_string(std::random_device{}()) + ".rom");
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    TFileStream out(path, fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A packed image on disk, removed at the end of the test.
struct ImageFile {
    ImageFile(const std::string& stem, const Bytes& payload)
        : path(ScratchPath(stem))
    {
        Write(payload);
    }
    ~ImageFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    void Write(const Bytes& payload) const
    {
        WriteFileBytes(path, testing::Deflate(testing::Concat(Bytes(RomHeaderSize, 0x33), payload), 6));
    }
    const std::filesystem::path path;
};

// A transfer's own opening of the image, standing at the payload with its size known, as
// the window hands it over.
std::unique_ptr<TOwningDecompressionStream> OpenOwn(const std::filesystem::path& path, size_t payloadSize)
{
    auto own = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite));
    Bytes header(RomHeaderSize);
    own->ReadBuffer(header.data(), RomHeaderSize);
    own->SetKnownRemainingSize(static_cast<int64_t>(payloadSize));
    return own;
}

Outcome ReadStream(TStream& stream, int32_t block)
{
    return ReadToTheEnd([&](uint8_t* out, int32_t count) { return stream.Read(out, count); }, block);
}

// Three transfers asking together share one inflation and get the payload whole; the size
// and position each sees follow its own reading.
TEST(SharedPayloads, TransfersAskingTogetherShareOneInflation)
{
    const Bytes payload = testing::SamplePayload(150000, 5);
    const ImageFile image("quarnel-shared-", payload);
    TSharedPayloads payloads(SmallRing(TPolicy::Always));
    std::vector<std::unique_ptr<TStream>> streams;
    for (int i = 0; i < 3; ++i)
        streams.push_back(payloads.Open(OpenOwn(image.path, payload.size())));
    const auto* first = dynamic_cast<TSharedPayloadStream*>(streams[0].get());
    ASSERT_NE(first, nullptr);
    for (const auto& stream : streams) {
        const auto* shared = dynamic_cast<TSharedPayloadStream*>(stream.get());
        ASSERT_NE(shared, nullptr);
        EXPECT_TRUE(shared->SameInflationAs(*first));
        EXPECT_EQ(stream->KnownRemainingSize(), std::optional<int64_t>(150000));
        EXPECT_EQ(stream->Position(), RomHeaderSize);
    }
    Bytes block(1000);
    streams[1]->ReadBuffer(block.data(), 1000);
    EXPECT_EQ(streams[1]->KnownRemainingSize(), std::optional<int64_t>(149000));
    EXPECT_EQ(streams[1]->Position(), RomHeaderSize + 1000);
    EXPECT_EQ(streams[0]->KnownRemainingSize(), std::optional<int64_t>(150000));
    EXPECT_THROW(streams[1]->Seek(0, TSeekOrigin::soBeginning), EDecompressionError);
    EXPECT_THROW(streams[1]->Write(block.data(), 1), EDecompressionError);

    std::vector<Outcome> outcomes(3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 3; ++i)
        threads.emplace_back([&, i] { outcomes[i] = ReadStream(*streams[i], 1468); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(outcomes[0].bytes == payload);
    EXPECT_TRUE(testing::Concat(Bytes(payload.begin(), payload.begin() + 1000), outcomes[1].bytes) == payload);
    EXPECT_TRUE(outcomes[2].bytes == payload);
}

// A player that stops answering (a pause, a lost packet waited out) holds the ring full:
// after the patience it is let go, the others finish meanwhile, and when it goes on it
// reads the rest from its own opening of the image, whole.
TEST(SharedPayloads, AReaderThatStandsStillIsLetGoAndFinishesAlone)
{
    for (const TPolicy policy : {TPolicy::Always, TPolicy::Never}) {
        SCOPED_TRACE(policy == TPolicy::Always ? "thread" : "inline");
        const Bytes payload = testing::SamplePayload(200000, 6);
        const ImageFile image("quarnel-still-", payload);
        TSharedPayloads payloads(SmallRing(policy, 30ms));
        auto still = payloads.Open(OpenOwn(image.path, payload.size()));
        auto going = payloads.Open(OpenOwn(image.path, payload.size()));
        Bytes before(3000);
        still->ReadBuffer(before.data(), 3000);
        // Bounded by the patience, not by the pause: the still reader never reads meanwhile.
        const Outcome others = ReadStream(*going, 1468);
        EXPECT_TRUE(others.bytes == payload);
        const auto* stillStream = dynamic_cast<TSharedPayloadStream*>(still.get());
        ASSERT_NE(stillStream, nullptr);
        const Outcome rest = ReadStream(*still, 1468);
        EXPECT_FALSE(stillStream->Shares()) << "let go, it reads alone";
        EXPECT_FALSE(rest.failure);
        EXPECT_TRUE(testing::Concat(before, rest.bytes) == payload);
        EXPECT_EQ(still->KnownRemainingSize(), std::optional<int64_t>(0));
    }
}

// A transfer that asks once the beginning has left the ring gets an inflation of its own,
// which later transfers may join in turn.
TEST(SharedPayloads, ALateTransferStartsAnotherInflation)
{
    const Bytes payload = testing::SamplePayload(200000, 7);
    const ImageFile image("quarnel-late-", payload);
    TSharedPayloads payloads(SmallRing(TPolicy::Never));
    auto early = payloads.Open(OpenOwn(image.path, payload.size()));
    Bytes skipped(100000);
    early->ReadBuffer(skipped.data(), 100000);
    auto late = payloads.Open(OpenOwn(image.path, payload.size()));
    auto later = payloads.Open(OpenOwn(image.path, payload.size()));
    const auto& lateStream = dynamic_cast<const TSharedPayloadStream&>(*late);
    EXPECT_FALSE(lateStream.SameInflationAs(dynamic_cast<const TSharedPayloadStream&>(*early)));
    EXPECT_TRUE(lateStream.SameInflationAs(dynamic_cast<const TSharedPayloadStream&>(*later)));
    Outcome laterOutcome;
    std::thread laterReader([&] { laterOutcome = ReadStream(*later, 512); });
    EXPECT_TRUE(ReadStream(*late, 1468).bytes == payload);
    laterReader.join();
    EXPECT_TRUE(laterOutcome.bytes == payload);
    EXPECT_TRUE(testing::Concat(skipped, ReadStream(*early, 1468).bytes) == payload);
}

#ifndef _WIN32
// (On Windows an image being read cannot be replaced: its share mode keeps it.)
// An image replaced on disk by another file of the same name while a transfer reads it:
// a transfer granted the new file never joins the old file's inflation, and the one
// reading the old file still gets the old payload whole.
TEST(SharedPayloads, ATransferOfAReplacedImageNeverJoinsTheOldOnesInflation)
{
    const Bytes oldPayload = testing::SamplePayload(120000, 8);
    const Bytes newPayload = testing::SamplePayload(120000, 9);
    const ImageFile image("quarnel-replaced-", oldPayload);
    TSharedPayloads payloads(SmallRing(TPolicy::Always));
    auto reading = payloads.Open(OpenOwn(image.path, oldPayload.size()));
    Bytes first(1468);
    reading->ReadBuffer(first.data(), 1468);

    const ImageFile replacement("quarnel-replacement-", newPayload);
    std::filesystem::rename(replacement.path, image.path);
    auto granted = payloads.Open(OpenOwn(image.path, newPayload.size()));
    EXPECT_FALSE(
        dynamic_cast<const TSharedPayloadStream&>(*granted).SameInflationAs(dynamic_cast<const TSharedPayloadStream&>(*reading)));
    EXPECT_TRUE(ReadStream(*granted, 1468).bytes == newPayload);
    EXPECT_TRUE(testing::Concat(first, ReadStream(*reading, 1468).bytes) == oldPayload);
}
#endif

// Transfers that end early, alone or all together, in the middle of the image: nothing
// waits on them, and the inflation goes with the last of them.
TEST(SharedPayloads, TransfersEndingEarlyLeaveNothingWaiting)
{
    const Bytes payload = testing::SamplePayload(300000, 10);
    const ImageFile image("quarnel-early-", payload);
    TSharedPayloads payloads(SmallRing(TPolicy::Always));
    auto first = payloads.Open(OpenOwn(image.path, payload.size()));
    auto second = payloads.Open(OpenOwn(image.path, payload.size()));
    Bytes block(1468);
    first->ReadBuffer(block.data(), 1468);
    first.reset();
    EXPECT_TRUE(ReadStream(*second, 1468).bytes == payload);
    auto third = payloads.Open(OpenOwn(image.path, payload.size()));
    third->ReadBuffer(block.data(), 1468);
    second.reset();
    third.reset();
    // The image is no longer held by any of them.
    WriteFileBytes(image.path, Bytes(10, 0));
}

} // namespace
} // namespace quarnel
