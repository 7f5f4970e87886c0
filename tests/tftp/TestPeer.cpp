/*
 * Builds TFTP packets by hand, sends them over one UDP client, and checks the replies byte for
 * byte. Requests go to the server's port, while everything later goes to the transfer's port,
 * which is learned from the first reply that an expect call accepts from another port. A test
 * therefore has to expect a transfer's first packet before it can acknowledge it or send data. The
 * expect calls for packets share one checker on top of receive(), which also runs queued
 * main-thread work between short polls, so a single-threaded test can drive both sides.
 */
#include "TestPeer.h"

#include <sstream>

#include "platform/MainThread.h"
#include "tftp/Packets.h"

namespace quarnel::testing {

namespace {

// Upper bound on one poll, so that waiting for a datagram and serving the main thread alternate
// quickly.
constexpr int SliceMs = 2;

// The options are appended raw, so the caller supplies their zero terminators. With "x.bin",
// "octet" and no options the request is 2 + 5 + 1 + 5 + 1 = 14 bytes.
std::string Request(uint16_t opcode, const std::string& name, const std::string& mode, const std::string& options)
{
    return PackWord(opcode) + name + '\0' + mode + '\0' + options;
}

std::string Describe(const std::string& bytes)
{
    std::ostringstream text;
    const size_t shown = std::min<size_t>(bytes.size(), 40);
    for (size_t i = 0; i < shown; ++i) {
        // Through a signed char, byte 0xFF would widen to a negative int and print as ffffffff.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            text << c;
        } else {
            // The switch back to decimal matters for the byte count printed at the end.
            text << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        }
    }
    if (shown < bytes.size()) {
        text << "... (" << bytes.size() << " bytes)";
    }
    return text.str();
}

} // namespace

void ServeMainThread(int ms)
{
    // With ms at 0 the loop body does not run and nothing is served.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        MainThread::CheckSynchronize(SliceMs);
    }
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    // If one string is a prefix of the other, the offset reported is the shorter length.
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    return ::testing::AssertionFailure() << "bytes differ at offset " << at << " (expected " << expected.size() << " bytes, got "
                                         << actual.size() << ")\n  expected: " << Describe(expected)
                                         << "\n  actual:   " << Describe(actual);
}

TestPeer::TestPeer(int serverPort)
    : serverPort_(serverPort)
    , buffer_(70000)
{
    client_.Host = "127.0.0.1";
    client_.Port = serverPort;
    // ReceiveBuffer gets only a pointer, so the client has to be told the capacity here. 70000
    // exceeds any UDP payload over IPv4 (65507), so an oversized reply is seen whole.
    client_.BufferSize = static_cast<int>(buffer_.size());
}

void TestPeer::sendRrq(const std::string& name, const std::string& mode, const std::string& options)
{
    sendToServer(Request(OpReadRequest, name, mode, options));
}

void TestPeer::sendWrq(const std::string& name, const std::string& mode, const std::string& options)
{
    sendToServer(Request(OpWriteRequest, name, mode, options));
}

void TestPeer::sendToServer(const std::string& bytes)
{
    sendTo(serverPort_, bytes);
}

void TestPeer::sendAck(uint16_t block)
{
    sendToTransfer(BuildAck(block));
}

void TestPeer::sendData(uint16_t block, const std::string& bytes)
{
    sendToTransfer(PackWord(OpData) + PackWord(block) + bytes);
}

void TestPeer::sendError(uint16_t code, const std::string& text)
{
    sendToTransfer(BuildErrorPacket(code, text));
}

void TestPeer::sendToTransfer(const std::string& bytes)
{
    // Only expectPacket sets the port; a bare receive() does not. On failure this returns without
    // sending, and the calling test runs on.
    ASSERT_NE(transferPort_, 0) << "no datagram from a transfer yet";
    sendTo(transferPort_, bytes);
}

void TestPeer::sendTo(int port, const std::string& bytes)
{
    client_.SendTo("127.0.0.1", port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<PeerDatagram> TestPeer::receive(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Only the main thread serves the hand-over: a peer on a thread of its own plays a
    // player beside a window whose message loop serves it.
    const bool serve = MainThread::IsMainThread();
    // The body runs before the deadline is checked, so even a time-out of 0 polls once.
    do {
        if (serve) {
            MainThread::CheckSynchronize(0);
        }
        // Fresh on each pass, because an endpoint still at its default is what marks a poll that
        // brought nothing.
        TIPv4Endpoint sender;
        const int32_t size = client_.ReceiveBuffer(buffer_.data(), SliceMs, sender);
        // An empty datagram also has size 0, but its sender is filled in, so it is returned as an
        // arrival and not taken for silence.
        if (size > 0 || sender != TIPv4Endpoint{}) {
            lastArrival_ = Clock::now();
            return PeerDatagram{
                std::string(reinterpret_cast<const char*>(buffer_.data()), static_cast<size_t>(size)), sender.Port, lastArrival_};
        }
    } while (Clock::now() < deadline);
    return std::nullopt;
}

::testing::AssertionResult TestPeer::expectPacket(const std::string& what, const std::string& expected, bool fromServerPort)
{
    const auto datagram = receive();
    if (!datagram) {
        return ::testing::AssertionFailure() << "no " << what << " within " << WaitMs << " ms";
    }
    // The source port is checked before the contents, so a right packet from the wrong socket
    // still fails.
    if (fromServerPort && datagram->fromPort != serverPort_) {
        return ::testing::AssertionFailure() << what << " came from port " << datagram->fromPort << ", not the server's "
                                             << serverPort_ << ": " << Describe(datagram->bytes);
    }
    if (!fromServerPort) {
        if (datagram->fromPort == serverPort_) {
            return ::testing::AssertionFailure() << what << " came from the server's port: " << Describe(datagram->bytes);
        }
        // The port is kept even if the bytes then turn out wrong; later packets must come from the
        // same one.
        if (transferPort_ == 0) {
            transferPort_ = datagram->fromPort;
        } else if (datagram->fromPort != transferPort_) {
            return ::testing::AssertionFailure()
                << what << " came from port " << datagram->fromPort << ", not the transfer's " << transferPort_;
        }
    }
    auto same = SameBytes(expected, datagram->bytes);
    if (!same) {
        return same << "\n  while expecting " << what;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TestPeer::expectData(uint16_t block, const std::string& bytes)
{
    return expectPacket("DATA " + std::to_string(block), PackWord(OpData) + PackWord(block) + bytes, false);
}

::testing::AssertionResult TestPeer::expectAck(uint16_t block)
{
    return expectPacket("ACK " + std::to_string(block), BuildAck(block), false);
}

::testing::AssertionResult TestPeer::expectOack(const std::string& digits)
{
    // The zeros are appended as a char and a counted string, since a literal would end at its
    // first zero. For "1024" the packet is 2 + 7 + 1 + 4 + 2 = 16 bytes.
    return expectPacket("OACK " + digits, PackWord(OpOptionAck) + "blksize" + '\0' + digits + std::string(2, '\0'), false);
}

::testing::AssertionResult TestPeer::expectOackWith(const std::string& fields)
{
    return expectPacket("OACK", PackWord(OpOptionAck) + fields, false);
}

::testing::AssertionResult TestPeer::expectError(uint16_t code, const std::string& text)
{
    return expectPacket("ERROR " + std::to_string(code), BuildErrorPacket(code, text), false);
}

::testing::AssertionResult TestPeer::expectRequestError(uint16_t code, const std::string& text)
{
    // Leaves transferPort_ as it was, since a refused request has no transfer to talk to.
    return expectPacket("ERROR " + std::to_string(code), BuildErrorPacket(code, text), true);
}

::testing::AssertionResult TestPeer::expectSilence(int ms)
{
    // Success takes the full ms, with the main thread served meanwhile. A datagram that breaks the
    // silence is consumed and teaches no transfer port.
    if (const auto datagram = receive(ms)) {
        return ::testing::AssertionFailure()
            << "expected silence, got " << Describe(datagram->bytes) << " from port " << datagram->fromPort;
    }
    return ::testing::AssertionSuccess();
}

} // namespace quarnel::testing
