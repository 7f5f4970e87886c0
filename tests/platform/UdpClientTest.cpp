// The UDP client that a transfer talks through, against a loopback peer that answers
// every datagram from its own port.
#include <gtest/gtest.h>

#include <cstring>

#include "UdpTestSupport.h"

#include <atomic>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <csignal>
#include <pthread.h>
#endif

namespace quarnel::testing {
namespace {

// Answers each datagram with as many pattern bytes as its first two bytes (big-endian) ask.
class AnsweringPeer {
public:
    AnsweringPeer()
    {
        server.ThreadedEvent = true; // answers without the main thread's help
        server.Behaviour = [](RecordingServer& self, TStream& data, TSocketHandle& binding) {
            uint8_t request[2] = {};
            if (data.Read(request, 2) != 2) {
                return;
            }
            const std::vector<uint8_t> answer = Pattern(static_cast<size_t>(request[0] << 8 | request[1]), request[1]);
            self.SendTo(binding.PeerIP, binding.PeerPort, answer.data(), answer.size());
        };
        server.SetActive(true);
    }
    TIPv4Endpoint Endpoint() const { return {0x7F000001, static_cast<uint16_t>(server.Port())}; }
    // Makes client ask this peer for size bytes.
    void Ask(TUDPClient& client, size_t size)
    {
        SendTo(client, server.Port(), {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    }

    RecordingServer server;
};

class UdpClientTest : public ::testing::Test {
protected:
    int32_t Receive(int timeoutMs = 3000)
    {
        buffer.assign(static_cast<size_t>(client.BufferSize), 0xEE);
        return client.ReceiveBuffer(buffer.data(), timeoutMs, sender);
    }

    TUDPClient client;
    std::vector<uint8_t> buffer;
    TIPv4Endpoint sender;
};

TEST_F(UdpClientTest, ReceivesTheBytesAndTheSenderOfEachPeer)
{
    AnsweringPeer first;
    AnsweringPeer second;
    const std::vector<std::pair<AnsweringPeer*, size_t>> exchanges = {{&first, 516}, {&second, 4}, {&first, 0}, {&second, 1}};
    for (const auto& [peer, size] : exchanges) {
        SCOPED_TRACE("peer port " + std::to_string(peer->server.Port()) + ", " + std::to_string(size) + " bytes");
        peer->Ask(client, size);
        const int32_t received = Receive();
        if (size > 0) {
            ASSERT_EQ(received, static_cast<int32_t>(size));
            EXPECT_EQ(sender, peer->Endpoint());
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + received), Pattern(size, static_cast<uint8_t>(size)));
        } else {
            // An empty datagram reads like nothing at all, which is what a transfer wants.
            EXPECT_EQ(received, 0);
        }
    }
}

TEST_F(UdpClientTest, KeepsOneEphemeralPortFromTheFirstSend)
{
    EXPECT_EQ(client.LocalPort(), 0);
    AnsweringPeer peer;
    for (int i = 0; i < 3; ++i) {
        peer.Ask(client, 1);
        ASSERT_EQ(Receive(), 1);
    }
    EXPECT_NE(client.LocalPort(), 0);
    const auto deliveries = peer.server.Deliveries();
    ASSERT_EQ(deliveries.size(), 3u);
    for (const Delivery& delivery : deliveries) {
        EXPECT_EQ(delivery.PeerPort, client.LocalPort());
    }
}

TEST_F(UdpClientTest, ReturnsZeroAfterTheTimeOutWhenNothingArrives)
{
    AnsweringPeer peer;
    peer.Ask(client, 0); // gives the client its port; the empty answer is drained below
    Receive();
    for (const int timeoutMs : {50, 400}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Receive(timeoutMs), 0);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(timeoutMs) - 10ms);
        EXPECT_LT(waited, std::chrono::milliseconds(timeoutMs) + 2s);
    }
}

TEST_F(UdpClientTest, EachWaitHasItsOwnTimeOut)
{
    // The socket keeps the time-out of the last wait: one that differs must replace it,
    // shorter or longer, and a wait of 0 must not block at all.
    AnsweringPeer peer;
    peer.Ask(client, 0);
    Receive();
    struct Case {
        int timeoutMs;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    const std::vector<Case> cases = {{600, 590ms, 3s}, {30, 20ms, 400ms}, {600, 590ms, 3s}, {0, 0ms, 400ms}, {600, 590ms, 3s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeoutMs) + " ms");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Receive(c.timeoutMs), 0);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);
    }
}

TEST_F(UdpClientTest, AWaitOfZeroTakesADatagramThatIsThere)
{
    AnsweringPeer peer;
    peer.Ask(client, 3);
    int32_t received = 0;
    EXPECT_TRUE(WaitUntil([&] { return (received = Receive(0)) != 0; }));
    EXPECT_EQ(received, 3);
    EXPECT_EQ(sender, peer.Endpoint());
}

#ifndef _WIN32
// A signal makes the blocking receive return early; the client must wait on for what is
// left of its time, no less and no more.
TEST_F(UdpClientTest, ASignalNeitherEndsTheWaitNorStartsItAgain)
{
    AnsweringPeer peer;
    peer.Ask(client, 0);
    Receive();
    struct sigaction quiet { };
    quiet.sa_handler = +[](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0; // no SA_RESTART: the receive itself is cut short
    struct sigaction previous { };
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);
    TUDPClient other;
    for (const bool datagramComes : {false, true}) {
        SCOPED_TRACE(datagramComes ? "a datagram among the signals" : "silence");
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        int32_t received = -1;
        std::chrono::steady_clock::duration waited{};
        std::thread receiver([&] {
            started = true;
            const auto start = std::chrono::steady_clock::now();
            received = Receive(datagramComes ? 3000 : 700);
            waited = std::chrono::steady_clock::now() - start;
            finished = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        // A signal every 50 ms for as long as the receive lasts. A receive that each
        // signal started afresh would outlast them all, and only it reaches the limit:
        // the judgement is the order of the two ends, not a time that load can stretch.
        const auto limit = std::chrono::steady_clock::now() + 8s;
        int signals = 0;
        while (!finished && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
            pthread_kill(receiver.native_handle(), SIGUSR1);
            if (datagramComes && ++signals == 10) {
                SendTo(other, client.LocalPort(), Pattern(5));
            }
        }
        const bool endedAmongTheSignals = finished;
        receiver.join();
        EXPECT_TRUE(endedAmongTheSignals) << "started again by every signal";
        if (datagramComes) {
            EXPECT_EQ(received, 5);
        } else {
            EXPECT_EQ(received, 0);
            EXPECT_GE(waited, 690ms) << "ended by a signal";
        }
    }
    sigaction(SIGUSR1, &previous, nullptr);
}
#endif

// A client fixed to its host hears nobody else: a stranger's datagram, though it came
// first, never reaches a receive; the host's does.
TEST_F(UdpClientTest, AConnectedClientHearsItsHostAlone)
{
    AnsweringPeer host;
    client.Host = "127.0.0.1";
    client.Port = host.server.Port();
    ASSERT_TRUE(client.ConnectToHost());
    ASSERT_NE(client.LocalPort(), 0) << "bound by the connect, before any send";
    TUDPClient stranger;
    SendTo(stranger, client.LocalPort(), Pattern(5));
    for (const size_t size : {3u, 516u}) {
        SCOPED_TRACE(std::to_string(size) + " bytes asked");
        const std::vector<uint8_t> ask = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        client.SendBuffer(ask.data(), ask.size());
        ASSERT_EQ(Receive(), static_cast<int32_t>(size));
        EXPECT_EQ(sender, host.Endpoint());
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), Pattern(size, static_cast<uint8_t>(size)));
    }
    EXPECT_EQ(Receive(200), 0) << "the stranger's datagram came through";
}

#ifndef _WIN32
// A loopback port that nobody listens on any more: a client's, just after it closed.
int ClosedLoopbackPort()
{
    TUDPClient gone;
    gone.Host = "127.0.0.1";
    gone.Port = 9; // discard; nothing listens there on a test machine's loopback either
    const uint8_t byte = 0;
    gone.SendBuffer(&byte, 1);
    return gone.LocalPort();
}

// Linux tells a connected socket, at its next send or receive, that a datagram found no
// listener (an ICMP port-unreachable). A transfer's peer may be away for a while: that
// is silence, as on a socket that is not connected, never a failure, and the wait it
// meets still runs its whole time.
TEST_F(UdpClientTest, AConnectedClientTakesARefusalForSilence)
{
    client.Host = "127.0.0.1";
    client.Port = ClosedLoopbackPort();
    ASSERT_TRUE(client.ConnectToHost());
    const uint8_t byte = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Two sends in a row: the second meets the refusal of the first.
        EXPECT_NO_THROW(client.SendBuffer(&byte, 1));
        EXPECT_NO_THROW(client.SendBuffer(&byte, 1));
        const auto start = std::chrono::steady_clock::now();
        int32_t received = -1;
        EXPECT_NO_THROW(received = Receive(150));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(received, 0);
        EXPECT_GE(waited, 140ms) << "the refusal cut the wait short";
        EXPECT_LT(waited, 2s);
    }
}
#endif

TEST_F(UdpClientTest, ADatagramLongerThanBufferSizeIsAFailure)
{
    AnsweringPeer peer;
    client.BufferSize = 516;
    struct Case {
        size_t size;
        bool fits;
    };
    const std::vector<Case> cases = {{515, true}, {517, false}, {516, true}, {1000, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes");
        peer.Ask(client, c.size);
        if (c.fits) {
            EXPECT_EQ(Receive(), static_cast<int32_t>(c.size));
            continue;
        }
        try {
            Receive();
            FAIL() << "received";
        } catch (const EDatagramTooLong& failure) {
            EXPECT_EQ(failure.Sender(), peer.Endpoint());
#ifdef _WIN32
            EXPECT_EQ(failure.ErrorCode(), WSAEMSGSIZE);
            const std::string lineBreak = "\r\n";
#else
            EXPECT_EQ(failure.ErrorCode(), EMSGSIZE);
            const std::string lineBreak = "\n";
#endif
            const std::string head = "Socket Error # " + std::to_string(failure.ErrorCode()) + lineBreak;
            EXPECT_EQ(failure.Message().substr(0, head.size()), head);
            EXPECT_GT(failure.Message().size(), head.size());
        }
    }
}

TEST_F(UdpClientTest, ADatagramTooBigForTheSystemIsRefused)
{
    AnsweringPeer peer;
    const std::vector<uint8_t> huge(70000, 0x55);
    client.Host = "127.0.0.1";
    client.Port = peer.server.Port();
    try {
        client.SendBuffer(huge.data(), huge.size());
        FAIL() << "sent";
    } catch (const EPackageSizeTooBig& failure) {
        EXPECT_EQ(failure.Message(), "Package Size Too Big.");
    }
    // The socket is still good for the next datagram.
    peer.Ask(client, 3);
    EXPECT_EQ(Receive(), 3);
}

TEST_F(UdpClientTest, APeerThatIsNoAddressIsASocketError)
{
    const uint8_t byte = 0;
    const std::vector<std::pair<std::string, int>> peers = {
        {"localhost", 69},
        {"127.0.0.256", 69},
        {"127.0.0", 69},
        {"127.0.0.1.1", 69},
        {"", 69},
        {" 127.0.0.1", 69},
        {"127.0.0.1 ", 69},
        {"127..0.1", 69},
        {"127.0.0.1", 65536},
        {"127.0.0.1", -1},
    };
    for (const auto& [host, port] : peers) {
        SCOPED_TRACE("'" + host + "':" + std::to_string(port));
        client.Host = host;
        client.Port = port;
        EXPECT_THROW(client.SendBuffer(&byte, 1), ESocketError);
        EXPECT_THROW(client.SendTo(host, port, &byte, 1), ESocketError);
    }
}

TEST(IPv4Text, ParsesAndFormatsDottedAddresses)
{
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"0.0.0.0", 0},
        {"127.0.0.1", 0x7F000001},
        {"192.168.1.16", 0xC0A80110},
        {"255.255.255.255", 0xFFFFFFFF},
        {"10.200.3.45", 0x0AC8032D},
    };
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(ParseIPv4(text), address) << text;
        EXPECT_EQ(FormatIPv4(address), text);
    }
}

} // namespace
} // namespace quarnel::testing
