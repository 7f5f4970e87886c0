// The UDP layer over Winsock: start-up on first use, the system's texts in the failures,
// datagrams longer than the buffer, the receive time-out, a port taken twice, and the
// connection-reset report that Windows makes of an ICMP port-unreachable.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "platform/MainThread.h"
#include "platform/SystemError.h"
#include "platform/Udp.h"
#include "UdpTestSupport.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

namespace quarnel {
namespace {

#ifdef _WIN32

using namespace std::chrono_literals;
using testing::Pattern;
using testing::RecordingServer;
using testing::ServeUntil;

std::string WindowsSocketMessage(int error)
{
    return "Socket Error # " + std::to_string(error) + "\r\n" + SystemErrorText(error);
}

// A loopback port that nobody listens on any more: a client's, just after it closed.
int DeadLoopbackPort()
{
    TUDPClient gone;
    gone.Host = "127.0.0.1";
    gone.Port = 9; // discard; nothing listens there on a test machine's loopback either
    const uint8_t byte = 0;
    gone.SendBuffer(&byte, 1);
    return gone.LocalPort();
}

// Whether this system turns an ICMP port-unreachable into WSAECONNRESET on the next
// receive of a plain socket. Windows does; Wine may not, and then the trap cannot be
// sprung here.
bool SystemReportsConnectionReset()
{
    const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<u_short>(DeadLoopbackPort()));
    const char byte = 0;
    ::sendto(probe, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    WSAPOLLFD entry{probe, POLLIN, 0};
    int error = 0;
    if (WSAPoll(&entry, 1, 1000) > 0) {
        char buffer[16];
        if (::recvfrom(probe, buffer, sizeof buffer, 0, nullptr, nullptr) == SOCKET_ERROR) {
            error = WSAGetLastError();
        }
    }
    closesocket(probe);
    return error == WSAECONNRESET;
}

class WindowsUdp : public ::testing::Test {
protected:
    void SetUp() override { MainThread::SetMainThread(); }
};

TEST_F(WindowsUdp, WinsockStartsOnFirstUseWithoutTheCaller)
{
    const SOCKET before = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const int beforeError = WSAGetLastError();
    if (before != INVALID_SOCKET) {
        closesocket(before);
        GTEST_SKIP() << "Winsock was already started in this process by an earlier test";
    }
    ASSERT_EQ(beforeError, WSANOTINITIALISED);

    RecordingServer server;
    server.SetActive(true);
    TUDPClient client;
    testing::SendTo(client, server.Port(), Pattern(5));
    ASSERT_TRUE(ServeUntil([&] { return server.Count() == 1; }));
    EXPECT_EQ(server.Deliveries()[0].Bytes, Pattern(5));
    EXPECT_EQ(server.Deliveries()[0].PeerIP, "127.0.0.1");
    EXPECT_EQ(server.Deliveries()[0].PeerPort, client.LocalPort());
}

TEST_F(WindowsUdp, PortTakenTwiceIsRefusedAndTheSecondServerStaysOff)
{
    RecordingServer first;
    first.SetActive(true);
    RecordingServer second;
    second.DefaultPort = first.Port();
    try {
        second.SetActive(true);
        ADD_FAILURE() << "a second server bound port " << first.Port();
    } catch (const ECouldNotBindSocket& e) {
        EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());

    // The first one still listens.
    TUDPClient client;
    testing::SendTo(client, first.Port(), Pattern(3));
    EXPECT_TRUE(ServeUntil([&] { return first.Count() == 1; }));
}

TEST_F(WindowsUdp, ServerDropsADatagramLongerThanItsBufferAndKeepsListening)
{
    RecordingServer server;
    server.BufferSize = 32;
    server.SetActive(true);
    TUDPClient client;
    testing::SendTo(client, server.Port(), Pattern(33, 1));
    testing::SendTo(client, server.Port(), Pattern(32, 2));
    ASSERT_TRUE(ServeUntil([&] { return server.Count() >= 1; }));
    MainThread::CheckSynchronize(100);
    ASSERT_EQ(server.Count(), 1u);
    EXPECT_EQ(server.Deliveries()[0].Bytes, Pattern(32, 2));
}

TEST_F(WindowsUdp, ClientReportsADatagramLongerThanItsBufferThenReceivesTheNext)
{
    TUDPClient receiver;
    receiver.BufferSize = 32;
    receiver.Host = "127.0.0.1";
    receiver.Port = DeadLoopbackPort();
    receiver.SetActive(true);
    // Give the receiver its port with a datagram to a listener that swallows it.
    RecordingServer sink;
    sink.SetActive(true);
    receiver.SendTo("127.0.0.1", sink.Port(), Pattern(1).data(), 1);
    ASSERT_TRUE(ServeUntil([&] { return sink.Count() == 1; }));

    TUDPClient sender;
    testing::SendTo(sender, receiver.LocalPort(), Pattern(40, 3));
    testing::SendTo(sender, receiver.LocalPort(), Pattern(32, 4));

    std::vector<uint8_t> buffer(32);
    TIPv4Endpoint from;
    try {
        receiver.ReceiveBuffer(buffer.data(), 2000, from);
        ADD_FAILURE() << "a 40-byte datagram fit a 32-byte buffer";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), WSAEMSGSIZE);
        EXPECT_EQ(e.Message(), WindowsSocketMessage(WSAEMSGSIZE));
    }
    ASSERT_EQ(receiver.ReceiveBuffer(buffer.data(), 2000, from), 32);
    EXPECT_EQ(buffer, Pattern(32, 4));
    EXPECT_EQ(from.Port, sender.LocalPort());
}

TEST_F(WindowsUdp, ReceiveTimesOutWithNothing)
{
    TUDPClient client;
    client.Host = "127.0.0.1";
    client.Port = DeadLoopbackPort();
    client.SetActive(true);
    std::vector<uint8_t> buffer(static_cast<size_t>(client.BufferSize));
    TIPv4Endpoint from;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ReceiveBuffer(buffer.data(), 300, from), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(WindowsUdp, SendToATextThatIsNoAddressCarriesTheWinsockNumber)
{
    TUDPClient client;
    client.Host = "192.168.1.300"; // never reaches the network: it is not an address
    client.Port = 1000;
    try {
        client.SendBuffer(Pattern(1).data(), 1);
        ADD_FAILURE() << "sent to a text that is no address";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), WSAEINVAL);
        EXPECT_EQ(e.Message(), WindowsSocketMessage(WSAEINVAL));
    }
}

// The listener answers a peer that has gone; Windows then fails the listener's next
// receive with WSAECONNRESET. Listening must go on regardless.
TEST_F(WindowsUdp, ListenerOutlivesAReplyToAVanishedPeer)
{
    const bool trapArmed = SystemReportsConnectionReset();
    RecordingServer server;
    const int deadPort = DeadLoopbackPort();
    server.Behaviour = [deadPort](RecordingServer& self, TStream&, TSocketHandle&) {
        const std::vector<uint8_t> reply = Pattern(4);
        self.SendTo("127.0.0.1", deadPort, reply.data(), reply.size());
    };
    server.SetActive(true);

    TUDPClient client;
    for (uint8_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        testing::SendTo(client, server.Port(), Pattern(8, round));
        ASSERT_TRUE(ServeUntil([&] { return server.Count() == round; }));
        EXPECT_EQ(server.Deliveries().back().Bytes, Pattern(8, round));
    }
    EXPECT_TRUE(server.Active());
    if (!trapArmed) {
        std::cout << "[ NOTE     ] this system does not report ICMP port-unreachable on UDP receives; "
                     "the reset itself was not provoked\n";
    }
}

// On a transfer's client the same report is a socket failure, with its number.
TEST_F(WindowsUdp, ClientReportsAVanishedPeerAsConnectionReset)
{
    if (!SystemReportsConnectionReset()) {
        GTEST_SKIP() << "this system does not report ICMP port-unreachable on UDP receives (Wine)";
    }
    TUDPClient client;
    client.Host = "127.0.0.1";
    client.Port = DeadLoopbackPort();
    client.SendBuffer(Pattern(4).data(), 4);
    std::vector<uint8_t> buffer(static_cast<size_t>(client.BufferSize));
    TIPv4Endpoint from;
    try {
        client.ReceiveBuffer(buffer.data(), 2000, from);
        ADD_FAILURE() << "no failure after sending to a closed port";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), WSAECONNRESET);
        EXPECT_EQ(e.Message(), WindowsSocketMessage(WSAECONNRESET));
    }
}

#else

TEST(WindowsUdp, OnlyOnWindows)
{
    GTEST_SKIP() << "Winsock";
}

#endif

} // namespace
} // namespace quarnel
