// A TFTP reader over a raw loopback UDP socket, written for the load run: it follows
// the transfer from whatever port answers, checks every byte as it arrives (against the
// expected bytes, or by CRC-32 for images too big to hold), and can misbehave on purpose
// by going silent or closing its socket mid-transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::load {

enum class ClientConduct {
    Complete, // fetches to the end
    GoSilent, // stops answering after the second block, socket left open
    CloseSocket, // closes its socket after the second block: the next DATA meets ICMP port unreachable
};

struct FetchRequest {
    int serverPort = 0;
    std::string fileName = "firmware.rom";
    int32_t blockSize = 0; // 0: no option
    ClientConduct conduct = ClientConduct::Complete;
    const std::vector<uint8_t>* expected = nullptr; // checked byte for byte when given
    std::chrono::milliseconds limit{60000};
    // A slow player: waits this long before each acknowledgement.
    std::chrono::milliseconds ackDelay{0};
    // Called once the transfer's own port is known (for the flood to aim at).
    std::function<void(int transferPort)> onTransferPort;
};

struct FetchResult {
    bool completed = false; // the short last block arrived
    bool verified = false; // and every byte matched
    int64_t bytes = 0;
    uint32_t crc32 = 0;
    int localPort = 0;
    int transferPort = 0;
    int errorCode = -1; // an ERROR packet's code, -1 when none came
    std::string errorText;
    std::string failure; // what went wrong on the client's side, empty when nothing
};

FetchResult Fetch(const FetchRequest& request);

// Sends one datagram from a fresh socket and waits up to waitMs for one reply.
struct Exchange {
    bool answered = false;
    std::vector<uint8_t> reply;
};
Exchange SendAndWait(int port, const std::vector<uint8_t>& datagram, int waitMs);

std::vector<uint8_t> ReadRequest(const std::string& fileName, const std::string& mode, int32_t blockSize = 0);

} // namespace quarnel::load
