// A UDP relay on loopback between a real TFTP client and the server. It follows the
// server's change of port (requests to the server's port, the transfer from a port of its
// own) by giving every server port a relay port of its own, observes what the server
// sends, and can drop, duplicate and delay datagrams, seeded and bounded.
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
};

class UdpRelay {
public:
    // Relays to 127.0.0.1:serverPort. Gives up by itself after lifetime.
    UdpRelay(int serverPort, RelayFaults faults, std::chrono::seconds lifetime = std::chrono::seconds(300));
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // The port that clients send their requests to.
    int Port() const { return port_; }
    RelayObservation Observation() const;

private:
    struct State;
    void Run();

    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    State* state_;
    std::thread thread_;
};

} // namespace quarnel::interop
