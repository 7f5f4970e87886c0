// A packed image served through the inflating stream, as the loader does: the player
// gets the inflated bytes, and damaged data ends the transfer with the stream's own
// text after the stream has been released, before the completion is reported.
#include <gtest/gtest.h>

#include <atomic>

#include "PackedBytes.h"
#include "ServerFixture.h"
#include "firmware/DecompressionStream.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

// Noise that deflate cannot squeeze much, so damage in the middle of the packed bytes
// lands in the middle of the payload.
std::string Noise(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Holds the packed bytes; as a base listed first it is built before the inflating
// stream that borrows it and destroyed after it.
struct PackedSource {
    explicit PackedSource(const std::string& packed)
        : source(std::vector<uint8_t>(packed.begin(), packed.end()))
    {
    }
    TMemoryStream source;
};

// The inflating stream with its source, released together, telling when that happened.
class PackedImage : private PackedSource, public TDecompressionStream {
public:
    PackedImage(const std::string& packed, std::atomic<int>& releases)
        : PackedSource(packed)
        , TDecompressionStream(source)
        , releases_(releases)
    {
    }
    ~PackedImage() override { ++releases_; }

private:
    std::atomic<int>& releases_;
};

struct PackedCase {
    const char* name;
    bool damaged;
};

class PackedDownload : public ServerTest, public ::testing::WithParamInterface<PackedCase> { };

TEST_P(PackedDownload, InflatedBytesOrTheStreamsOwnFailure)
{
    const std::string payload = Noise(20000);
    std::string packed = Deflate(payload, 9);
    if (GetParam().damaged) {
        std::fill(packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2), packed.end(), '\xFF');
    }
    std::atomic<int> releases{0};
    server->OnReadFile = [&](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        return TReadGrant{std::make_unique<PackedImage>(packed, releases), std::nullopt};
    };
    int releasesSeenAtCompletion = -1;
    server->OnTransferComplete = [&](TTrivialFTPServer&, bool success, const TPeerInfo&, bool) {
        releasesSeenAtCompletion = releases;
        completions.push_back(Completion{success, {}, {}, false, false});
    };
    TestPeer peer(port);
    peer.sendRrq("162-rus.rom");
    std::string received;
    bool failed = false;
    for (int n = 1; n <= 50; ++n) {
        const auto datagram = peer.receive();
        ASSERT_TRUE(datagram) << "block " << n;
        if (UnpackWord(datagram->bytes) == OpError) {
            EXPECT_TRUE(SameBytes(BuildErrorPacket(0, "Error"), datagram->bytes));
            failed = true;
            break;
        }
        ASSERT_TRUE(SameBytes(PackWord(OpData) + PackWord(static_cast<uint16_t>(n)), datagram->bytes.substr(0, 4)));
        received += datagram->bytes.substr(4);
        peer.sendTo(datagram->fromPort, BuildAck(static_cast<uint16_t>(n)));
        if (datagram->bytes.size() < 516) {
            break;
        }
    }
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(releasesSeenAtCompletion, 1) << "released before the completion";
    EXPECT_EQ(failed, GetParam().damaged);
    EXPECT_EQ(completions[0].success, !GetParam().damaged);
    if (!GetParam().damaged) {
        EXPECT_TRUE(SameBytes(payload, received));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, PackedDownload, ::testing::Values(PackedCase{"intact", false}, PackedCase{"damaged", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
