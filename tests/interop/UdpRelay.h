// A UDP relay on loopback between a real TFTP client and the server. It follows the
// server's change of port (requests to the server's port, the transfer from a port of its
// own) by giving every server port a relay port of its own, observes what the server
// sends, and can drop, duplicate and delay datagrams, seeded and bounded.
//
// Its sockets sit on a loopback address of its own, drawn at random from 127.0.0.0/8
// away from 127.0.0.x, and its client is to bind there too: every other program on
// this machine sends to 127.0.0.1. A port freed by one program is soon bound afresh by
// another, while whoever served the first may still be resending to it; curl takes
// any datagram on its port for the server's, whatever port it comes from, and ends
// its transfer on a stranger's ERROR or a stranger's short DATA. On an address of its
// own no stranger's datagram reaches the client or the relay. The relay hears its
// client alone besides: from the first request on, a datagram from anyone else is
// dropped (and counted), never taken for the client's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quarnel::interop {

struct RelayFaults {
    uint32_t Seed = 1;
    double DropRate = 0;
    double DuplicateRate = 0;
    double DelayRate = 0;
    int MaxDrops = 0;
    int MaxDuplicates = 0;
    int MaxDelays = 0;
    int MaxDelayMs = 30;
    // Drops the first DATA shorter than the ones before it: the end of the file, whose
    // loss a server must not take for a finished transfer.
    bool DropLastBlockOnce = false;
    // One block's bad luck, the same every run: its DATA is dropped this many times in a
    // row, and after that the client's ACK of it that many times (numbers as on the wire).
    uint16_t UnluckyBlock = 0;
    int UnluckyDataDrops = 0;
    int UnluckyAckDrops = 0;
    // A player that stops for a while, deaf and mute, as one that erases its flash: once
    // the server has sent this many DATA packets, nothing but requests passes for PauseMs.
    uint64_t PauseAfterData = 0;
    int PauseMs = 0;
};

// What passed the relay (the server's side as it was sent, before any fault), and the harm done.
struct RelayObservation {
    int Requests = 0; // datagrams the client sent to the server's request port
    int FirstReplyOpcode = 0; // 0 until the server has sent anything
    int OackCount = 0;
    std::string FirstOack; // the first OACK's bytes
    uint64_t DataPackets = 0;
    size_t LargestDataBlock = 0; // data bytes of the longest DATA
    bool SentBlockZero = false; // the block number wrapped past 65535
    int Drops = 0;
    int Duplicates = 0;
    int Delays = 0;
    int UnluckyDataDropped = 0;
    int UnluckyAckDropped = 0;
    int PausedDrops = 0; // datagrams either way lost to the player's pause
    int Strangers = 0; // datagrams from neither the client nor the server, dropped
};

class UdpRelay {
public:
    // Relays to 127.0.0.1:serverPort. Gives up by itself after lifetime.
    UdpRelay(int serverPort, RelayFaults faults, std::chrono::seconds lifetime = std::chrono::seconds(300));
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // The address and port that clients send their requests to; the address is the one
    // a client binds its own socket to (see above).
    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    RelayObservation Observation() const;

private:
    struct State;
    void Run();

    std::string address_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    State* state_;
    std::thread thread_;
};

} // namespace quarnel::interop
