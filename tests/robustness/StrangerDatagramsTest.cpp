// A transfer's port is open to anyone on the network. Whatever a stranger sends there,
// however long, must not cut the player's transfer short: only the peer's own
// datagrams are part of it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "RawTftpClient.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {
namespace {

// Fetches a known image from a TFTP server on loopback while another socket throws a datagram at
// the transfer's port, and expects the image to arrive whole. The fetch runs on its own thread,
// and the test's thread meanwhile pumps the main-thread queue until the fetch has ended and the
// server has reported completion. Each case varies the stranger's datagram size and the block size
// the player asks for.
std::vector<uint8_t> Image(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The product alone repeats every 256 bytes, which would make all 512-byte blocks alike.
        // The shifted term tells them apart: byte 0 is 0 and byte 512 is 1, so a lost or swapped
        // block shows.
        bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
    }
    return bytes;
}

void SendFromStranger(int port, size_t size)
{
    // The socket is never bound, so the system gives it a source port of its own, different from
    // the player's.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const std::vector<uint8_t> datagram(size, 0x5A);
    EXPECT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(size));
    ::close(fd);
}

struct StrangerCase {
    const char* name;
    size_t strangerBytes;
    int32_t blockSize; // the player's "blksize", 0 for none
};

class StrangerDatagrams : public ::testing::TestWithParam<StrangerCase> { };

TEST_P(StrangerDatagrams, LeaveThePlayersTransferWhole)
{
    const StrangerCase& c = GetParam();
    MainThread::SetMainThread();
    const std::vector<uint8_t> image = Image(20000);

    TTrivialFTPServer server;
    auto binding = std::make_unique<TSocketHandle>();
    binding->IP = "127.0.0.1";
    server.Bindings.push_back(std::move(binding));
    // Port 0 lets the system choose a free one, so the real number is read from the binding only
    // after the server is active.
    server.DefaultPort = 0;
    server.ThreadedEvent = true;
    server.OnReadFile = [&](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        return TReadGrant{std::make_unique<TMemoryStream>(image), std::nullopt};
    };
    int completions = 0;
    bool success = false;
    server.OnTransferComplete = [&](TTrivialFTPServer&, bool Success, const TPeerInfo&, bool) {
        ++completions;
        success = Success;
    };
    server.SetActive(true);

    load::FetchRequest request;
    request.serverPort = server.Bindings[0]->Port;
    request.blockSize = c.blockSize;
    // The request is copied into the fetch's thread but still points to this image, which is
    // declared before the future and so outlives it.
    request.expected = &image;
    request.limit = std::chrono::seconds(20);
    // The stranger strikes while the transfer waits for the player's first acknowledgement.
    request.onTransferPort = [&](int transferPort) {
        SendFromStranger(transferPort, c.strangerBytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    auto fetch = std::async(std::launch::async, [request] { return load::Fetch(request); });
    // Longer than the fetch's own limit of 20 seconds, so a stalled fetch can end by itself and
    // report why.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((fetch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready || completions == 0)
        && std::chrono::steady_clock::now() < deadline) {
        MainThread::CheckSynchronize(10);
    }
    // Calling get() on an unfinished fetch would block without pumping the queue, so readiness is
    // checked first.
    ASSERT_EQ(fetch.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    const load::FetchResult result = fetch.get();
    EXPECT_EQ(result.errorCode, -1) << result.errorText;
    EXPECT_TRUE(result.verified) << result.failure;
    EXPECT_EQ(result.bytes, static_cast<int64_t>(image.size()));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(success);
    server.SetActive(false);
}

// A data packet is a 4-byte header plus the block, so 517 is 4 + 512 + 1 and 1029 is 4 + 1024 + 1.
// The largest UDP payload over IPv4 is 65535 - 20 - 8 = 65507.
INSTANTIATE_TEST_SUITE_P(Sizes, StrangerDatagrams,
    ::testing::Values(StrangerCase{"OneByteOverABlock", 517, 0}, StrangerCase{"OneByteOverANegotiatedBlock", 1029, 1024},
        StrangerCase{"Jumbo", 9000, 0}, StrangerCase{"LargestUdpDatagram", 65507, 0}, StrangerCase{"ShortAndHarmless", 4, 0}),
    [](const ::testing::TestParamInfo<StrangerCase>& info) { return info.param.name; });

} // namespace
} // namespace quarnel
