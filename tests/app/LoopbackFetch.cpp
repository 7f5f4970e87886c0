/*
 * Plays a TFTP client in lockstep: sends one read request, then takes data blocks in number order,
 * storing and acknowledging them until a short one ends the transfer. Receive runs the main-thread
 * queue and the view's waits while it polls, so work queued there goes on although the fetch
 * blocks its caller. Answers go to the port a datagram came from, not to the one first asked. A
 * timeout or an ERROR returns with completed still false.
 */
#include "LoopbackFetch.h"

#include <chrono>

#include "RecordingView.h"
#include "platform/MainThread.h"
#include "platform/Udp.h"
#include "tftp/Packets.h"

namespace quarnel::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BlockSize = 512;
constexpr int ReplyWaitMs = 5000;
constexpr int MaxBlocks = 1 << 16;

struct TDatagram {
    std::string bytes;
    int fromPort = 0;
};

bool Receive(TUDPClient& client, TRecordingView& view, std::vector<uint8_t>& buffer, TDatagram& datagram)
{
    // Set anew on each call, so five seconds bound the wait for one datagram, not the whole fetch.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ReplyWaitMs);
    do {
        MainThread::CheckSynchronize(0);
        view.RunDueWaits();
        TIPv4Endpoint sender;
        const int32_t size = client.ReceiveBuffer(buffer.data(), 2, sender);
        if (size > 0) {
            datagram = {std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size)), sender.Port};
            return true;
        }
    } while (Clock::now() < deadline);
    return false;
}

void Send(TUDPClient& client, int port, const std::string& bytes)
{
    client.SendTo("127.0.0.1", port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

TFetchResult FetchOverLoopback(
    TRecordingView& view, int port, int stopAfterBlocks, const std::function<void()>& beforeEachAck)
{
    TUDPClient client;
    client.Host = "127.0.0.1";
    client.Port = port;
    std::vector<uint8_t> buffer(70000);
    client.BufferSize = static_cast<int>(buffer.size());

    TFetchResult result;
    Send(client, port, PackWord(OpReadRequest) + "any-name-at-all.img" + '\0' + "octet" + '\0');
    uint16_t expected = 1;
    for (int blocks = 0; blocks < MaxBlocks; ++blocks) {
        TDatagram datagram;
        if (!Receive(client, view, buffer, datagram) || datagram.bytes.size() < 4)
            return result;
        const uint16_t opcode = UnpackWord(std::string_view(datagram.bytes).substr(0, 2));
        if (opcode == OpError) {
            result.errorCode = UnpackWord(std::string_view(datagram.bytes).substr(2, 2));
            // Without a closing zero, npos minus 4 is still a huge count, and substr clips it to
            // the rest of the packet.
            result.errorText = datagram.bytes.substr(4, datagram.bytes.find('\0', 4) - 4);
            return result;
        }
        if (opcode != OpData || UnpackWord(std::string_view(datagram.bytes).substr(2, 2)) != expected)
            continue; // a repeat of a block already taken
        if (stopAfterBlocks > 0 && blocks == stopAfterBlocks) {
            Send(client, datagram.fromPort, BuildErrorPacket(0, "player gave up"));
            return result;
        }
        result.bytes.insert(result.bytes.end(), datagram.bytes.begin() + 4, datagram.bytes.end());
        if (beforeEachAck)
            beforeEachAck();
        Send(client, datagram.fromPort, BuildAck(expected));
        // A payload of 1024 bytes comes as blocks of 512, 512 and 0 bytes; the empty third one
        // completes it.
        if (datagram.bytes.size() - 4 < BlockSize) {
            result.completed = true;
            return result;
        }
        ++expected;
    }
    return result;
}

} // namespace quarnel::test
