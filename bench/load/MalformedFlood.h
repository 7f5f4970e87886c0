// Malformed datagrams from strangers, aimed at the server's request port and at the
// ports of live transfers. Each kind is one way a scanner, a broken player or another
// TFTP client gets the protocol wrong.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace quarnel::load {

struct MalformedKind {
    const char* name;
    std::vector<uint8_t> (*make)(std::mt19937& random);
};

// Requests the server must refuse (or drop, when too long), never serve.
const std::vector<MalformedKind>& RequestPortKinds();
// Datagrams a transfer must drop because they do not come from its peer.
const std::vector<MalformedKind>& TransferPortKinds();

// The ports a flood may aim at besides the server's: transfers in progress.
class LivePorts {
public:
    void Add(int port);
    void Remove(int port);
    // A live port picked with the random source, or 0 when none is live.
    int Pick(std::mt19937& random);

private:
    std::mutex mutex_;
    std::vector<int> ports_;
};

struct FloodCounts {
    std::atomic<int64_t> toRequestPort{0};
    std::atomic<int64_t> toTransferPorts{0};
    std::map<std::string, int64_t> byKind; // filled when the flood has ended
};

// Waits (at most 10 s) until a transfer is live, then sends count datagrams, alternating between the request port and a live
// transfer port (the request port when no transfer is live), pausing briefly every burst so that the receiving queues see a
// flood, not a wall. Stops early when stop is set.
void Flood(int requestPort, LivePorts& live, int64_t count, uint32_t seed, const std::atomic<bool>& stop, FloodCounts& counts);

} // namespace quarnel::load
