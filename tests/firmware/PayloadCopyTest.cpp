// The payload a check keeps while it inflates an image, and the stream that serves it: the
// copy is the payload alone, exactly, whatever pieces the inflater hands over, and a copy
// of another size is no copy; it grows only while its disk keeps its margin free, and a
// write that fails leaves no copy; the stream gives the payload whole in any block size
// and to several players at once, counts its known size down, and lets the last bytes go
// only while the image is still the one checked.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "ZlibFixtures.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/PayloadCopy.h"
#include "firmware/RomHeader.h"
#include "platform/Exceptions.h"

namespace quarnel {
namespace {

using testing::Bytes;

constexpr int64_t GiB = int64_t{1} << 30;
constexpr int64_t MiB = int64_t{1} << 20;

// A disk far larger than any image.
std::optional<TDiskRoom> AmpleRoom(const TScratchFile&)
{
    return TDiskRoom{100 * GiB, 500 * GiB};
}

std::shared_ptr<TScratchFile> RealScratch()
{
    return std::make_shared<TScratchFile>();
}

// Inflated image bytes as a check would see them: the header, then the payload.
std::shared_ptr<const TScratchFile> CopyOf(
    const Bytes& payload, size_t pieceSize, int64_t claimedPayload, const TPayloadCopy::TRoomLook& room = AmpleRoom)
{
    const Bytes image = testing::Concat(Bytes(RomHeaderSize, 0x21), payload);
    TPayloadCopy copy(RealScratch, room);
    for (size_t at = 0; at < image.size(); at += pieceSize)
        copy.Take(image.data() + at, static_cast<int32_t>(std::min(pieceSize, image.size() - at)));
    return copy.Whole(claimedPayload);
}

Bytes ReadBack(const TScratchFile& scratch)
{
    Bytes bytes(static_cast<size_t>(scratch.Size()));
    EXPECT_EQ(scratch.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size())), scratch.Size());
    return bytes;
}

TEST(PayloadCopy, KeepsThePayloadAloneWhateverThePieces)
{
    const Bytes payload = testing::SamplePayload(100000, 4);
    for (const size_t piece : {size_t{1}, size_t{1000}, size_t{RomHeaderSize}, size_t{RomHeaderSize + 1}, size_t{262144}}) {
        SCOPED_TRACE(piece);
        const auto copy = CopyOf(payload, piece, static_cast<int64_t>(payload.size()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ReadBack(*copy), payload);
    }
    EXPECT_EQ(CopyOf(payload, 4096, static_cast<int64_t>(payload.size()) + 1), nullptr) << "a copy of another size is none";
    const auto empty = CopyOf({}, 4096, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Size(), 0);
}

TEST(PayloadCopy, LeavesAGiBFreeOrATenthOfASmallDisk)
{
    struct MarginCase {
        int64_t total;
        int64_t margin;
    };
    for (const MarginCase c : {MarginCase{2048 * GiB, GiB}, MarginCase{10 * GiB, GiB}, MarginCase{10 * GiB - 10, GiB - 1},
             MarginCase{4 * GiB, 4 * GiB / 10}, MarginCase{0, 0}}) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(TPayloadCopy::MarginOf({0, c.total}), c.margin);
    }
}

// The disk as a check's copy finds it, one look after another, and whether a copy of a
// payload of some size is kept. Each look is a step of the copy's growth: a disk that
// fills meanwhile ends the copy at the next step.
struct RoomCase {
    const char* name;
    int64_t payload;
    std::vector<std::optional<TDiskRoom>> looks; // the last one repeats
    bool kept;
    int expectedLooks;
};

void PrintTo(const RoomCase& c, std::ostream* out)
{
    *out << c.name;
}

class CopyRoom : public ::testing::TestWithParam<RoomCase> { };

TEST_P(CopyRoom, KeptOnlyWhileTheDiskKeepsItsMargin)
{
    const RoomCase& c = GetParam();
    int looks = 0;
    const auto room = [&](const TScratchFile&) {
        const auto& look = c.looks[std::min<size_t>(static_cast<size_t>(looks), c.looks.size() - 1)];
        ++looks;
        return look;
    };
    const Bytes payload = testing::SamplePayload(static_cast<size_t>(c.payload), 8);
    const auto copy = CopyOf(payload, 65536, c.payload, room);
    EXPECT_EQ(copy != nullptr, c.kept);
    if (copy) {
        EXPECT_EQ(ReadBack(*copy), payload);
    }
    EXPECT_EQ(looks, c.expectedLooks);
}

constexpr int64_t Step = TPayloadCopy::RoomStep;

INSTANTIATE_TEST_SUITE_P(Table, CopyRoom,
    ::testing::Values(RoomCase{"AmpleRoom", 3 * MiB, {TDiskRoom{100 * GiB, 500 * GiB}}, true, 1},
        RoomCase{"JustTheMarginAndAStep", 3 * MiB, {TDiskRoom{GiB + Step, 500 * GiB}}, true, 1},
        RoomCase{"AByteLess", 3 * MiB, {TDiskRoom{GiB + Step - 1, 500 * GiB}}, false, 1},
        RoomCase{"ASmallDiskKeepsATenth", 3 * MiB, {TDiskRoom{4 * GiB / 10 + Step, 4 * GiB}}, true, 1},
        RoomCase{"AFullSmallDisk", 3 * MiB, {TDiskRoom{4 * GiB / 10 + Step - 1, 4 * GiB}}, false, 1},
        RoomCase{"ADiskThatCannotTell", 3 * MiB, {std::nullopt}, false, 1},
        RoomCase{"LookedAtOnceAStep", 2 * Step + MiB, {TDiskRoom{100 * GiB, 500 * GiB}}, true, 3},
        RoomCase{"ADiskThatFillsMeanwhile", 2 * Step + MiB,
            {TDiskRoom{GiB + 2 * Step, 500 * GiB}, TDiskRoom{GiB + Step - 1, 500 * GiB}}, false, 2},
        RoomCase{"NoPayloadNoLook", 0, {std::nullopt}, true, 0}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

TEST(PayloadCopy, NoScratchFileNoCopy)
{
    TPayloadCopy copy(
        []() -> std::shared_ptr<TScratchFile> { throw EFCreateError("Cannot create scratch file. No room."); }, AmpleRoom);
    const Bytes image = testing::Concat(Bytes(RomHeaderSize, 0x21), testing::SamplePayload(1000, 2));
    copy.Take(image.data(), static_cast<int32_t>(image.size()));
    EXPECT_EQ(copy.Whole(1000), nullptr);
}

#ifndef _WIN32
// A write that fails half-way (here: beyond the largest file this process may write, as a
// full disk would refuse it) leaves no copy, not half of one.
TEST(PayloadCopy, AWriteThatFailsMidWayLeavesNoCopy)
{
    const Bytes payload = testing::SamplePayload(static_cast<size_t>(3 * MiB), 9);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = static_cast<rlim_t>(MiB);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto copy = CopyOf(payload, 65536, static_cast<int64_t>(payload.size()));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(copy, nullptr);
}
#endif

// A transfer's own opening of an image, standing at its payload, as the window hands it.
struct OwnOpening {
    explicit OwnOpening(const Bytes& payload)
        : path(std::filesystem::temp_directory_path() / ("quarnel-copied-" + std::to_string(std::random_device{}()) + ".rom"))
    {
        const Bytes packed = testing::Deflate(testing::Concat(Bytes(RomHeaderSize, 0x21), payload));
        TFileStream(path, fmCreate).WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
    }
    ~OwnOpening()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::unique_ptr<TOwningDecompressionStream> Open(int64_t payloadSize) const
    {
        auto own
            = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite));
        Bytes header(RomHeaderSize);
        own->ReadBuffer(header.data(), RomHeaderSize);
        own->SetKnownRemainingSize(payloadSize);
        return own;
    }
    const std::filesystem::path path;
};

TEST(CopiedPayloadStream, ServesThePayloadWholeInAnyBlockSize)
{
    const Bytes payload = testing::SamplePayload(3 * TCopiedPayloadStream::PieceSize + 1000, 5);
    const auto copy = CopyOf(payload, 262144, static_cast<int64_t>(payload.size()));
    ASSERT_NE(copy, nullptr);
    const OwnOpening image(payload);
    for (const int32_t block : {1, 512, 1468, TCopiedPayloadStream::PieceSize, TCopiedPayloadStream::PieceSize + 3, 65464}) {
        SCOPED_TRACE(block);
        int asked = 0;
        TCopiedPayloadStream stream(copy, image.Open(static_cast<int64_t>(payload.size())), [&asked] {
            ++asked;
            return true;
        });
        EXPECT_EQ(stream.Position(), RomHeaderSize);
        Bytes received;
        Bytes buffer(static_cast<size_t>(block));
        for (int guard = 0; guard < 1000000; ++guard) {
            const int32_t got = stream.Read(buffer.data(), block);
            received.insert(received.end(), buffer.begin(), buffer.begin() + got);
            EXPECT_EQ(
                stream.KnownRemainingSize(), std::optional<int64_t>(static_cast<int64_t>(payload.size() - received.size())));
            if (got < block)
                break;
        }
        EXPECT_EQ(received, payload);
        EXPECT_EQ(stream.KnownRemainingSize(), std::optional<int64_t>(0));
        EXPECT_EQ(asked, 1) << "asked once, at the read that reaches the end";
        EXPECT_EQ(stream.Read(buffer.data(), block), 0);
    }
}

// Players switched on together are served from the one copy at once, each at its own
// pace and block size: every one gets the payload whole, and one that stands still
// midway holds back none of the others.
struct TogetherCase {
    const char* name;
    int players;
    std::vector<int32_t> blocks; // player i's is blocks[i % size]
};

void PrintTo(const TogetherCase& c, std::ostream* out)
{
    *out << c.name;
}

class SeveralPlayers : public ::testing::TestWithParam<TogetherCase> { };

TEST_P(SeveralPlayers, EachGetsThePayloadWholeFromTheOneCopy)
{
    const TogetherCase& c = GetParam();
    const Bytes payload = testing::SamplePayload(5 * TCopiedPayloadStream::PieceSize + 777, 12);
    const auto copy = CopyOf(payload, 65536, static_cast<int64_t>(payload.size()));
    ASSERT_NE(copy, nullptr);
    const OwnOpening image(payload);
    std::vector<std::unique_ptr<TCopiedPayloadStream>> streams;
    for (int i = 0; i < c.players + 1; ++i)
        streams.push_back(
            std::make_unique<TCopiedPayloadStream>(copy, image.Open(static_cast<int64_t>(payload.size())), [] { return true; }));
    // The last one reads a little, then stands still until the others are done.
    Bytes before(3000);
    streams.back()->ReadBuffer(before.data(), 3000);
    std::vector<Bytes> received(static_cast<size_t>(c.players));
    std::vector<std::thread> players;
    for (size_t i = 0; i < received.size(); ++i) {
        players.emplace_back([&, i] {
            const int32_t block = c.blocks[i % c.blocks.size()];
            Bytes buffer(static_cast<size_t>(block));
            for (int guard = 0; guard < 1000000; ++guard) {
                const int32_t got = streams[i]->Read(buffer.data(), block);
                received[i].insert(received[i].end(), buffer.begin(), buffer.begin() + got);
                if (got < block)
                    break;
            }
        });
    }
    for (auto& player : players)
        player.join();
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_TRUE(received[i] == payload) << "player " << i << ": " << received[i].size() << " bytes";
    Bytes rest(payload.size() - 3000 + 1);
    EXPECT_EQ(streams.back()->Read(rest.data(), static_cast<int32_t>(rest.size())), static_cast<int32_t>(rest.size() - 1));
    rest.pop_back();
    EXPECT_TRUE(testing::Concat(before, rest) == payload);
}

INSTANTIATE_TEST_SUITE_P(Table, SeveralPlayers,
    ::testing::Values(TogetherCase{"One", 1, {1468}}, TogetherCase{"Four", 4, {1468}}, TogetherCase{"Eight", 8, {512, 1468}},
        TogetherCase{"MixedBlocks", 5, {1, 512, 1468, TCopiedPayloadStream::PieceSize + 1, 65464}}),
    [](const ::testing::TestParamInfo<TogetherCase>& info) { return std::string(info.param.name); });

TEST(CopiedPayloadStream, ForAChangedImageTheReadThatReachesTheEndFails)
{
    const Bytes payload = testing::SamplePayload(5000, 6);
    const auto copy = CopyOf(payload, 4096, static_cast<int64_t>(payload.size()));
    ASSERT_NE(copy, nullptr);
    const OwnOpening image(payload);
    TCopiedPayloadStream stream(copy, image.Open(5000), [] { return false; });
    Bytes block(1468);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stream.Read(block.data(), 1468), 1468);
    try {
        stream.Read(block.data(), 1468);
        ADD_FAILURE() << "the last bytes went out";
    } catch (const EReadError& failure) {
        EXPECT_NE(failure.Message().find(image.path.filename().string()), std::string::npos) << failure.Message();
        EXPECT_NE(failure.Message().find("The file was changed while it was being read."), std::string::npos);
    }
}

} // namespace
} // namespace quarnel
