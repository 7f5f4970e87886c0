// A peer for the transfer loop without a network: it records every packet the loop
// sends and answers from a script, instantly. Silence is an empty reply queue, so the
// loop's waits cost nothing and its retry rules can be checked at full speed. A reply
// may be given a delay, for the rules that the clock decides: the loop's wait then
// really passes, and runs out first when it is the shorter.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Udp.h"
#include "tftp/Packets.h"
#include "tftp/TransferChannel.h"
#include "tftp/TransferLoop.h"

namespace quarnel::testing {

inline constexpr TIPv4Endpoint PeerEndpoint{0x7F000001, 5000};
inline constexpr TIPv4Endpoint StrangerEndpoint{0x7F000001, 5001};
// The system's error number for a datagram longer than the buffer, as the tests use it.
inline constexpr int TooLongError = 90;

struct ScriptedDatagram {
    std::string bytes;
    TIPv4Endpoint from = PeerEndpoint;
    int afterMs = 0; // how long after the loop starts waiting for it the datagram comes
};

class ScriptedPeer : public TTransferChannel {
public:
    // Called with every packet the loop sends, after it is recorded; may queue replies.
    std::function<void(const std::string& packet)> onSend;
    std::vector<std::string> sent;
    std::deque<ScriptedDatagram> replies;
    // A runaway loop is stopped by a failure that is not one of the system's own.
    size_t sendLimit = 200000;
    bool keepSent = true;
    size_t sendCount = 0;
    std::function<void()> failNextSend;

    // The time-out of every receive, in the order of the calls.
    std::vector<int> waits;

    void reply(std::string bytes, TIPv4Endpoint from = PeerEndpoint, int afterMs = 0)
    {
        replies.push_back({std::move(bytes), from, afterMs});
    }

    void Send(const uint8_t* data, size_t size) override
    {
        if (++sendCount > sendLimit) {
            throw std::runtime_error("the loop does not stop");
        }
        if (failNextSend) {
            failNextSend();
        }
        std::string packet(reinterpret_cast<const char*>(data), size);
        if (onSend) {
            onSend(packet);
        }
        if (keepSent) {
            sent.push_back(std::move(packet));
        }
    }

    int32_t Receive(
        uint8_t* buffer, int32_t capacity, int timeoutMs, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point) override
    {
        waits.push_back(timeoutMs);
        if (replies.empty()) {
            return 0;
        }
        if (int& after = replies.front().afterMs; after > 0) {
            const int waited = std::min(after, timeoutMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(waited));
            after -= waited;
            if (after > 0) {
                return 0;
            }
        }
        ScriptedDatagram next = std::move(replies.front());
        replies.pop_front();
        if (next.bytes.size() > static_cast<size_t>(capacity)) {
            throw EDatagramTooLong(TooLongError, next.from);
        }
        std::memcpy(buffer, next.bytes.data(), next.bytes.size());
        sender = next.from;
        return static_cast<int32_t>(next.bytes.size());
    }
};

// The settings of a transfer with the scripted peer, as the server would hand them over.
inline TTransferSettings Settings(TTransferDirection direction, int32_t requestedBlockSize = 0)
{
    TTransferSettings settings;
    settings.Direction = direction;
    settings.RequestedBlockSize = requestedBlockSize;
    settings.PeerAddress = "127.0.0.1";
    settings.PeerPort = PeerEndpoint.Port;
    settings.Peer = PeerEndpoint;
    return settings;
}

inline std::string Word(uint16_t value)
{
    return PackWord(value);
}
inline std::string Ack(uint16_t block)
{
    return BuildAck(block);
}
inline std::string Data(uint16_t block, const std::string& bytes)
{
    return Word(3) + Word(block) + bytes;
}
inline std::string ErrorPacket(uint16_t code, const std::string& text)
{
    return BuildErrorPacket(code, text);
}
inline std::string Oack(const std::string& digits)
{
    return Word(6) + std::string("blksize") + '\0' + digits + std::string(2, '\0');
}

} // namespace quarnel::testing
