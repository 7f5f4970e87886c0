// An image that cannot be read to its end: the player gets ERROR 0 with the reason, never
// a short last block that it would take for the end of the firmware, and the completion
// reports no success. A file cut short under the transfer (a copy over it, a medium
// pulled out) and a file whose reads fail part-way.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "PackedBytes.h"
#include "ServerFixture.h"
#include "firmware/DecompressionStream.h"
#include "platform/SystemError.h"
#include "tftp/Packets.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace quarnel;
using namespace quarnel::testing;

namespace {

namespace fs = std::filesystem;

// Bytes that deflate cannot squeeze much, so a packed image is as long as its payload.
std::string Noise(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 4242;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A folder of its own per test and run, gone at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("quarnel-unreadable-" + name + "-" + std::to_string(std::random_device{}())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

// A file stream that tells when it is released. Shared for writing, so that the test can
// shorten the file under it on every system (on Linux no share mode keeps another
// program from doing so).
class WatchedFile : public TFileStream {
public:
    WatchedFile(const fs::path& file, std::shared_ptr<std::atomic<bool>> released)
        : TFileStream(file, fmOpenRead | fmShareDenyNone)
        , released_(std::move(released))
    {
    }
    ~WatchedFile() override { *released_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> released_;
};

// The file, listed first, outlives the inflating stream that borrows it, as the loader
// keeps it.
struct OpenedFile {
    OpenedFile(const fs::path& file, std::shared_ptr<std::atomic<bool>> released)
        : file(file, std::move(released))
    {
    }
    WatchedFile file;
};

class InflatedFile : private OpenedFile, public TDecompressionStream {
public:
    InflatedFile(const fs::path& file, std::shared_ptr<std::atomic<bool>> released)
        : OpenedFile(file, std::move(released))
        , TDecompressionStream(OpenedFile::file)
    {
    }
};

std::string DataPacket(uint16_t block, const std::string& bytes)
{
    return PackWord(OpData) + PackWord(block) + bytes;
}

// Acknowledges every DATA block from the second on, checking that each is a full block of
// the image, until something else arrives; returns that. The transfer must fail before
// the image ends, so a block at its end can only have been sent short.
std::optional<PeerDatagram> AcknowledgeFullBlocks(TestPeer& peer, const std::string& image, int maxBlocks)
{
    for (int n = 2; n <= maxBlocks; ++n) {
        auto datagram = peer.receive();
        if (!datagram || UnpackWord(datagram->bytes) != OpData) {
            return datagram;
        }
        const auto offset = static_cast<size_t>(n - 1) * 512;
        if (offset + 512 > image.size()) {
            ADD_FAILURE() << "block " << n << " was sent short: the player would take it for the end of the image";
            return std::nullopt;
        }
        EXPECT_TRUE(SameBytes(DataPacket(static_cast<uint16_t>(n), image.substr(offset, 512)), datagram->bytes))
            << "block " << n << ": only whole blocks of the image may go out";
        peer.sendAck(static_cast<uint16_t>(n));
    }
    ADD_FAILURE() << "still sending after " << maxBlocks << " blocks";
    return std::nullopt;
}

struct ShortenedCase {
    const char* name;
    bool packed;
};

class ShortenedImage : public ServerTest, public ::testing::WithParamInterface<ShortenedCase> { };

TEST_P(ShortenedImage, PeerGetsErrorZeroInsteadOfAShortBlock)
{
    const bool packed = GetParam().packed;
    // A packed image is read from its file in pieces of 64 KiB: several of them.
    const std::string payload = Noise(packed ? 300000 : 8192);
    ScratchFolder folder(GetParam().name);
    const fs::path file = folder.path / (packed ? "162-rus.rom" : "162-rus.bin");
    std::ofstream(file, std::ios::binary) << (packed ? Deflate(payload) : payload);
    auto released = std::make_shared<std::atomic<bool>>(false);
    server->OnReadFile = [&](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        if (packed) {
            return TReadGrant{std::make_unique<InflatedFile>(file, released), std::nullopt};
        }
        return TReadGrant{std::make_unique<WatchedFile>(file, released), std::nullopt};
    };
    TestPeer peer(port);
    peer.sendRrq("x");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    // Shorter than what has been read already: whatever was read goes out, nothing more.
    fs::resize_file(file, 100);
    peer.sendAck(1);
    const auto last = AcknowledgeFullBlocks(peer, payload, 2000);
    ASSERT_TRUE(last);
    EXPECT_TRUE(SameBytes(
        BuildErrorPacket(
            0, "Cannot read file \"" + PathToUtf8(fs::absolute(file)) + "\". The file became shorter while it was being read."),
        last->bytes));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
    EXPECT_TRUE(*released);
}

INSTANTIATE_TEST_SUITE_P(Images, ShortenedImage, ::testing::Values(ShortenedCase{"raw", false}, ShortenedCase{"packed", true}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef __linux__
// A file whose reads fail part-way, as on a medium that goes away: this process's own
// memory read as a file, over a mapping that runs past the end of the file it maps. The
// kernel answers a read of the part beyond with EIO, every time.
TEST_F(ServerTest, ReadFailingPartWayIsErrorZeroWithTheSystemsReason)
{
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::string payload = Noise(page);
    ScratchFolder folder("failing");
    const fs::path mapped = folder.path / "mapped.bin";
    std::ofstream(mapped, std::ios::binary) << payload;
    const int descriptor = open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    void* const mapping = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, descriptor, 0);
    close(descriptor);
    ASSERT_NE(mapping, MAP_FAILED);

    auto released = std::make_shared<std::atomic<bool>>(false);
    server->OnReadFile = [&](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        auto memory = std::make_unique<WatchedFile>("/proc/self/mem", released);
        memory->Seek(static_cast<int64_t>(reinterpret_cast<uintptr_t>(mapping)), TSeekOrigin::soBeginning);
        return TReadGrant{std::move(memory), std::nullopt};
    };
    TestPeer peer(port);
    peer.sendRrq("x");
    EXPECT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    peer.sendAck(1);
    const auto last = AcknowledgeFullBlocks(peer, payload, static_cast<int>(page / 512) + 2);
    ASSERT_TRUE(last);
    EXPECT_TRUE(SameBytes(BuildErrorPacket(0, "Cannot read file \"/proc/self/mem\". " + SystemErrorText(EIO)), last->bytes));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
    EXPECT_TRUE(*released);
    munmap(mapping, 2 * page);
}
#endif

} // namespace
