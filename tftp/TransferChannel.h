// What a transfer needs of its socket: send to the one peer, and receive with a
// time-out, learning who sent. The UDP client implements it for real transfers; tests
// and fuzzers put their own behind it to drive the transfer loop without a network.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/Udp.h"

namespace quarnel {

class TTransferChannel {
public:
    virtual ~TTransferChannel() = default;
    // Sends the bytes as one datagram to the peer; raises on a socket failure.
    virtual void Send(const uint8_t* data, size_t size) = 0;
    // Receives one datagram of at most capacity bytes, waiting up to timeoutMs from
    // waitStart (the steady clock as the caller has just read it, so that the channel need
    // not read it again). Returns its length and sets sender, or returns 0 and leaves
    // sender alone when nothing came. A longer datagram or a socket failure raises
    // ESocketError.
    virtual int32_t Receive(
        uint8_t* buffer, int32_t capacity, int timeoutMs, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point waitStart)
        = 0;
};

// The real thing: a transfer's own UDP client, talking to its Host and Port.
class TClientChannel : public TTransferChannel {
public:
    explicit TClientChannel(TUDPClient& client)
        : client_(client)
    {
    }
    void Send(const uint8_t* data, size_t size) override { client_.SendBuffer(data, size); }
    int32_t Receive(uint8_t* buffer, int32_t capacity, int timeoutMs, TIPv4Endpoint& sender,
        std::chrono::steady_clock::time_point waitStart) override
    {
        client_.BufferSize = capacity;
        return client_.ReceiveBuffer(buffer, timeoutMs, sender, waitStart);
    }

private:
    TUDPClient& client_;
};

} // namespace quarnel
