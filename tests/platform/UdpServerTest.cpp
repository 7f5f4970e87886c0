// The UDP server on loopback: binding, delivery on either thread, dropped datagrams,
// failures that must not stop listening, and switching off at awkward moments.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/SystemError.h"
#include "UdpTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
#include <cerrno>
#include <sys/socket.h>
#endif

namespace quarnel::testing {
namespace {

class UdpServerTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::SetMainThread(); }
};

// True when a fresh server can bind the port now; the port is given back at once.
bool PortIsFree(int port)
{
    TUDPServer probe;
    probe.DefaultPort = port;
    try {
        probe.SetActive(true);
    } catch (const ECouldNotBindSocket&) {
        return false;
    }
    return true;
}

// Delivery works the same way on both threads; only the thread differs.
class UdpServerDelivery : public UdpServerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        UdpServerTest::SetUp();
        server.ThreadedEvent = GetParam();
        server.SetActive(true);
    }
    // Waits for count deliveries: on the main thread serving the hand-over, else plainly.
    bool AwaitDeliveries(size_t count)
    {
        auto enough = [&] { return server.Count() >= count; };
        return GetParam() ? WaitUntil(enough) : ServeUntil(enough);
    }
    // Gives the server what each delivery does through a restart (on a new port): the
    // listener's start orders the assignment before its reads. A datagram sent after the
    // assignment would not: the socket is no synchronisation between the threads.
    void Serve(std::function<void(RecordingServer&, TStream&, TSocketHandle&)> behaviour)
    {
        server.SetActive(false);
        server.Behaviour = std::move(behaviour);
        server.SetActive(true);
    }

    RecordingServer server;
};

TEST_P(UdpServerDelivery, HandsOverEachDatagramWithItsSenderAndBinding)
{
    const std::vector<size_t> sizes = {1, 0, 516, 8192};
    TUDPClient client;
    for (size_t i = 0; i < sizes.size(); ++i) {
        SendTo(client, server.Port(), Pattern(sizes[i], static_cast<uint8_t>(i)));
    }
    ASSERT_TRUE(AwaitDeliveries(sizes.size()));

    const auto deliveries = server.Deliveries();
    ASSERT_EQ(deliveries.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("datagram " + std::to_string(i));
        EXPECT_EQ(deliveries[i].Bytes, Pattern(sizes[i], static_cast<uint8_t>(i)));
        EXPECT_EQ(deliveries[i].StartPosition, 0);
        EXPECT_EQ(deliveries[i].PeerIP, "127.0.0.1");
        EXPECT_EQ(deliveries[i].PeerPort, client.LocalPort());
        EXPECT_EQ(deliveries[i].BindingPort, server.Port());
        EXPECT_TRUE(deliveries[i].CurrentIsBinding);
        EXPECT_EQ(deliveries[i].Thread == std::this_thread::get_id(), !GetParam());
    }
    if (!GetParam()) {
        // Between deliveries (read here, on the thread that delivers) there is no current binding.
        EXPECT_EQ(server.Binding(), nullptr);
    }
}

TEST_P(UdpServerDelivery, AFailureInTheHandlerDoesNotStopListening)
{
    // Every kind of failure a handler might let escape.
    const std::vector<std::function<void()>> failures = {
        [] { throw ENetException("handler failed"); },
        [] { throw std::runtime_error("not one of ours"); },
        [] { throw 42; },
    };
    std::atomic<size_t> next{0};
    Serve([&](RecordingServer&, TStream&, TSocketHandle&) {
        const size_t index = next++;
        if (index < failures.size()) {
            failures[index]();
        }
    });
    TUDPClient client;
    for (size_t i = 0; i <= failures.size(); ++i) {
        SendTo(client, server.Port(), Pattern(4, static_cast<uint8_t>(i)));
        ASSERT_TRUE(AwaitDeliveries(i + 1)) << "datagram " << i << " after " << i << " failures";
    }
    EXPECT_EQ(server.Deliveries().back().Bytes, Pattern(4, static_cast<uint8_t>(failures.size())));
    EXPECT_TRUE(server.Active());
    // The last behaviour may still be running on the listener; it uses this frame's locals.
    server.SetActive(false);
}

TEST_P(UdpServerDelivery, DropsADatagramLongerThanTheBufferAndServesTheNext)
{
    server.BufferSize = 8192;
    Serve([](RecordingServer& self, TStream&, TSocketHandle& binding) {
        const uint8_t reply[] = {0, 5};
        self.SendTo(binding.PeerIP, binding.PeerPort, reply, sizeof reply);
    });
    TUDPClient client;
    SendTo(client, server.Port(), Pattern(8193, 1));
    SendTo(client, server.Port(), Pattern(8192, 2));
    SendTo(client, server.Port(), Pattern(3, 3));
    ASSERT_TRUE(AwaitDeliveries(2));

    const auto deliveries = server.Deliveries();
    EXPECT_EQ(deliveries[0].Bytes, Pattern(8192, 2));
    EXPECT_EQ(deliveries[1].Bytes, Pattern(3, 3));
    // Exactly one reply per delivered datagram: the long one got none.
    std::vector<uint8_t> buffer(static_cast<size_t>(client.BufferSize));
    TIPv4Endpoint from;
    EXPECT_EQ(client.ReceiveBuffer(buffer.data(), 2000, from), 2);
    EXPECT_EQ(client.ReceiveBuffer(buffer.data(), 2000, from), 2);
    EXPECT_EQ(client.ReceiveBuffer(buffer.data(), 300, from), 0);
    EXPECT_EQ(server.Count(), 2u);
}

TEST_P(UdpServerDelivery, RepliesLeaveFromThePortTheRequestCameIn)
{
    Serve([](RecordingServer& self, TStream&, TSocketHandle& binding) {
        const std::vector<uint8_t> reply = Pattern(5, 9);
        self.SendTo(binding.PeerIP, binding.PeerPort, reply.data(), reply.size());
    });
    TUDPClient client;
    SendTo(client, server.Port(), Pattern(2));
    ASSERT_TRUE(AwaitDeliveries(1));

    std::vector<uint8_t> buffer(16);
    client.BufferSize = 16;
    TIPv4Endpoint from;
    ASSERT_EQ(client.ReceiveBuffer(buffer.data(), 2000, from), 5);
    buffer.resize(5);
    EXPECT_EQ(buffer, Pattern(5, 9));
    EXPECT_EQ(from, (TIPv4Endpoint{0x7F000001, static_cast<uint16_t>(server.Port())}));
}

TEST_P(UdpServerDelivery, AHandlerMaySwitchItsOwnServerOff)
{
    Serve([](RecordingServer& self, TStream&, TSocketHandle&) { self.SetActive(false); });
    const int port = server.Port();
    TUDPClient client;
    SendTo(client, port, Pattern(1));
    ASSERT_TRUE(AwaitDeliveries(1));
    ASSERT_TRUE(WaitUntil([&] { return !server.Active(); }));
    // The listener finishes on its own once the handler has returned and lets the port go.
    EXPECT_TRUE(ServeUntil([&] { return PortIsFree(port); }));
    SendTo(client, port, Pattern(1));
    ServeUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, UdpServerDelivery, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Listener" : "MainThread"; });

TEST_F(UdpServerTest, ASecondServerOnATakenPortFailsAndStaysInactive)
{
    RecordingServer first;
    first.SetActive(true);
    RecordingServer second;
    second.DefaultPort = first.Port();
    try {
        second.SetActive(true);
        FAIL() << "the second bind succeeded";
    } catch (const ECouldNotBindSocket& failure) {
        EXPECT_EQ(failure.Message(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.Bindings.at(0)->Handle(), InvalidSocket);

    // The first server goes on, and once it stops the port is the second's to take.
    TUDPClient client;
    SendTo(client, first.Port(), Pattern(2));
    EXPECT_TRUE(ServeUntil([&] { return first.Count() == 1; }));
    first.SetActive(false);
    second.SetActive(true);
    SendTo(client, second.Port(), Pattern(2));
    EXPECT_TRUE(ServeUntil([&] { return second.Count() == 1; }));
}

bool RunningUnderWine()
{
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

int AddressNotAvailable()
{
#ifdef _WIN32
    return WSAEADDRNOTAVAIL;
#else
    return EADDRNOTAVAIL;
#endif
}

int InvalidArgument()
{
#ifdef _WIN32
    return WSAEINVAL;
#else
    return EINVAL;
#endif
}

TEST_F(UdpServerTest, OtherBindFailuresAreSocketErrorsWithTheSystemText)
{
    struct Case {
        std::string ip;
        int port;
        int error;
    };
    // 192.0.2.1 is documentation space and never local: binding to it fails without traffic.
    const std::vector<Case> cases = {
        {"192.0.2.1", 0, AddressNotAvailable()},
        {"127.0.0.1.5", 0, InvalidArgument()},
        {"127.0.0.1", 65536, InvalidArgument()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip + ":" + std::to_string(c.port));
        if (c.error == AddressNotAvailable() && RunningUnderWine()) {
            continue; // Wine binds to any address it is given
        }
        RecordingServer server;
        auto loopback = std::make_unique<TSocketHandle>();
        loopback->IP = "127.0.0.1";
        server.Bindings.push_back(std::move(loopback));
        auto bad = std::make_unique<TSocketHandle>();
        bad->IP = c.ip;
        bad->Port = c.port;
        server.Bindings.push_back(std::move(bad));
        try {
            server.SetActive(true);
            FAIL() << "bound";
        } catch (const ESocketError& failure) {
            EXPECT_EQ(failure.ErrorCode(), c.error);
#ifdef _WIN32
            const std::string lineBreak = "\r\n";
#else
            const std::string lineBreak = "\n";
#endif
            EXPECT_EQ(failure.Message(), "Socket Error # " + std::to_string(c.error) + lineBreak + SystemErrorText(c.error));
        }
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.Bindings[0]->Handle(), InvalidSocket);
    }
}

TEST_F(UdpServerTest, SwitchingToTheCurrentStateDoesNothing)
{
    RecordingServer server;
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(server.Bindings.empty());

    server.SetActive(true);
    const int port = server.Port();
    const SocketId socket = server.Bindings[0]->Handle();
    server.SetActive(true);
    EXPECT_EQ(server.Bindings.size(), 1u);
    EXPECT_EQ(server.Bindings[0]->Handle(), socket);
    TUDPClient client;
    SendTo(client, port, Pattern(3));
    ASSERT_TRUE(ServeUntil([&] { return server.Count() == 1; }));

    server.SetActive(false);
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(PortIsFree(port));

    // On again: the same binding, the same port, listening as before.
    server.SetActive(true);
    EXPECT_EQ(server.Port(), port);
    SendTo(client, port, Pattern(3, 2));
    ASSERT_TRUE(ServeUntil([&] { return server.Count() == 2; }));
    EXPECT_EQ(server.Deliveries()[1].Bytes, Pattern(3, 2));
}

TEST_F(UdpServerTest, SwitchingOffWhileADatagramWaitsForTheMainThreadDoesNotDeadlock)
{
    RecordingServer server;
    server.SetActive(true);
    const int port = server.Port();
    std::atomic<int> queued{0};
    MainThread::SetWakeMainThread([&] { ++queued; });
    TUDPClient client;
    SendTo(client, port, Pattern(7));
    // The listener is now blocked in the hand-over, which this thread has not served.
    const bool handedOver = WaitUntil([&] { return queued.load() > 0; });
    server.SetActive(false);
    MainThread::SetWakeMainThread({});

    ASSERT_TRUE(handedOver);
    EXPECT_FALSE(server.Active());
    // A datagram already on its way to the handler is still handled; the port is given back.
    ASSERT_EQ(server.Count(), 1u);
    EXPECT_EQ(server.Deliveries()[0].Bytes, Pattern(7));
    EXPECT_TRUE(PortIsFree(port));
}

TEST_F(UdpServerTest, EachBindingDeliversWithItself)
{
    RecordingServer server;
    for (int i = 0; i < 2; ++i) {
        auto binding = std::make_unique<TSocketHandle>();
        binding->IP = "127.0.0.1";
        server.Bindings.push_back(std::move(binding));
    }
    server.SetActive(true);
    const int ports[] = {server.Bindings[0]->Port, server.Bindings[1]->Port};
    ASSERT_NE(ports[0], ports[1]);
    TUDPClient client;
    SendTo(client, ports[1], Pattern(2, 1));
    ASSERT_TRUE(ServeUntil([&] { return server.Count() == 1; }));
    SendTo(client, ports[0], Pattern(2, 0));
    ASSERT_TRUE(ServeUntil([&] { return server.Count() == 2; }));
    const auto deliveries = server.Deliveries();
    EXPECT_EQ(deliveries[0].BindingPort, ports[1]);
    EXPECT_EQ(deliveries[0].Bytes, Pattern(2, 1));
    EXPECT_EQ(deliveries[1].BindingPort, ports[0]);
    EXPECT_EQ(deliveries[1].Bytes, Pattern(2, 0));
}

bool BroadcastOption(SocketId socket)
{
#ifdef _WIN32
    BOOL value = FALSE;
    int length = sizeof value;
    getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &length);
#else
    int value = 0;
    socklen_t length = sizeof value;
    getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_BROADCAST, &value, &length);
#endif
    return value != 0;
}

TEST_F(UdpServerTest, BroadcastEnabledReachesEverySocket)
{
    for (const bool enabled : {false, true}) {
        RecordingServer server;
        server.BroadcastEnabled = enabled;
        server.SetActive(true);
        EXPECT_EQ(BroadcastOption(server.Bindings[0]->Handle()), enabled);
    }
}

TEST_F(UdpServerTest, SendingOutsideADeliveryHasNoSocket)
{
    RecordingServer server;
    server.SetActive(true);
    const uint8_t byte = 1;
    EXPECT_THROW(server.SendTo("127.0.0.1", server.Port(), &byte, 1), ESocketError);
}

TEST_F(UdpServerTest, DestroyingAnActiveServerGivesThePortBack)
{
    int port = 0;
    {
        RecordingServer server;
        server.SetActive(true);
        port = server.Port();
        EXPECT_FALSE(PortIsFree(port));
    }
    EXPECT_TRUE(PortIsFree(port));
}

} // namespace
} // namespace quarnel::testing
