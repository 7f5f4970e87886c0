// A tiny TFTP peer on loopback for driving the server the way a player would, one
// datagram at a time, with helpers that read like the protocol. While it waits on the
// main thread it serves the hand-over there, since the server handles requests there; on
// a thread of its own it leaves that to the main thread's loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Udp.h"

namespace quarnel::testing {

using Clock = std::chrono::steady_clock;

struct PeerDatagram {
    std::string bytes;
    int fromPort = 0;
    Clock::time_point arrived;
};

// Runs queued main-thread routines for about ms milliseconds.
void ServeMainThread(int ms);

class TestPeer {
public:
    static constexpr int WaitMs = 3000; // generous: every expected reply comes far sooner

    explicit TestPeer(int serverPort);

    void sendRrq(const std::string& name, const std::string& mode = "octet", const std::string& options = "");
    void sendWrq(const std::string& name, const std::string& mode = "octet", const std::string& options = "");
    void sendToServer(const std::string& bytes);

    // To the port the transfer talks from (learned from its first datagram).
    void sendAck(uint16_t block);
    void sendData(uint16_t block, const std::string& bytes);
    void sendError(uint16_t code, const std::string& text);
    void sendToTransfer(const std::string& bytes);
    void sendTo(int port, const std::string& bytes);

    std::optional<PeerDatagram> receive(int timeoutMs = WaitMs);

    // Each takes the next datagram and checks it; the first one from a port other than
    // the server's becomes the transfer's port.
    ::testing::AssertionResult expectData(uint16_t block, const std::string& bytes);
    ::testing::AssertionResult expectAck(uint16_t block);
    ::testing::AssertionResult expectOack(const std::string& digits);
    // An OACK carrying exactly these bytes after its opcode.
    ::testing::AssertionResult expectOackWith(const std::string& fields);
    // An ERROR from the transfer's port.
    ::testing::AssertionResult expectError(uint16_t code, const std::string& text);
    // An ERROR for a failed request: it must come from the server's own port.
    ::testing::AssertionResult expectRequestError(uint16_t code, const std::string& text);
    ::testing::AssertionResult expectSilence(int ms);

    int localPort() const { return client_.LocalPort(); }
    int serverPort() const { return serverPort_; }
    int transferPort() const { return transferPort_; }
    Clock::time_point lastArrival() const { return lastArrival_; }

private:
    ::testing::AssertionResult expectPacket(const std::string& what, const std::string& expected, bool fromServerPort);

    TUDPClient client_;
    int serverPort_;
    int transferPort_ = 0;
    Clock::time_point lastArrival_;
    std::vector<uint8_t> buffer_;
};

// Equality that tells where two byte strings part.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

} // namespace quarnel::testing
