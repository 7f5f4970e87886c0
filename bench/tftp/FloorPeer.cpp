// The floor for a TFTP server's turnaround: about the least any server can do per block
// on this machine. It answers read requests from memory, one transfer at a time, each
// from a socket of its own as TFTP wants, and makes two system calls per block: a
// recvfrom that blocks until the ACK is there (no poll, nothing set per block) and a
// sendto. It checks nothing that a benchmark client does not need.
//   quarnel_floor_peer <payload file>
// Prints "port N" once it listens on 127.0.0.1; ends on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Payloads.h"

namespace {

constexpr int MaxBlockSize = 65464;
// A client that vanished mid-transfer is given up after a few silent waits of this long.
constexpr int GiveUpWaitSeconds = 2;
constexpr int MaxSilentWaits = 3;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

int LoopbackSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::cerr << "cannot bind a loopback socket: " << std::strerror(errno) << "\n";
        std::exit(1);
    }
    return fd;
}

uint16_t Word(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}

// The block size a read request asks for with "blksize", or 0 without the option.
int RequestedBlockSize(const uint8_t* request, ssize_t size)
{
    std::vector<std::string> fields;
    std::string field;
    for (ssize_t i = 2; i < size; ++i) {
        if (request[i] == 0) {
            fields.push_back(field);
            field.clear();
        } else {
            field += static_cast<char>(request[i]);
        }
    }
    for (size_t i = 2; i + 1 < fields.size(); i += 2) {
        if (strcasecmp(fields[i].c_str(), "blksize") == 0) {
            return std::clamp(std::atoi(fields[i + 1].c_str()), 8, MaxBlockSize);
        }
    }
    return 0;
}

class Transfer {
public:
    Transfer(const std::vector<uint8_t>& payload, const sockaddr_in& client, int requestedBlockSize)
        : payload_(payload)
        , client_(client)
        , blockSize_(requestedBlockSize > 0 ? requestedBlockSize : 512)
        , withOption_(requestedBlockSize > 0)
        , fd_(LoopbackSocket())
        , packet_(static_cast<size_t>(blockSize_) + 4)
    {
        const timeval wait{GiveUpWaitSeconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Transfer() { close(fd_); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void Run()
    {
        size_t length = 0;
        size_t sequence = 0; // block numbers on the wire wrap; this does not
        if (withOption_) {
            const std::string oack = std::string("\0\6blksize\0", 10) + std::to_string(blockSize_) + '\0';
            std::memcpy(packet_.data(), oack.data(), oack.size());
            length = oack.size();
        } else {
            length = BuildData(++sequence);
        }
        for (;;) {
            if (!SendUntilAcknowledged(length, static_cast<uint16_t>(sequence))) {
                return;
            }
            if (sequence > 0 && length < packet_.size()) {
                return; // the short last block is acknowledged
            }
            length = BuildData(++sequence);
        }
    }

private:
    size_t BuildData(size_t sequence)
    {
        const size_t offset = (sequence - 1) * static_cast<size_t>(blockSize_);
        const size_t count = offset < payload_.size() ? std::min(payload_.size() - offset, static_cast<size_t>(blockSize_)) : 0;
        PutWord(packet_.data(), 3);
        PutWord(packet_.data() + 2, static_cast<uint16_t>(sequence));
        std::memcpy(packet_.data() + 4, payload_.data() + offset, count);
        return count + 4;
    }

    bool SendUntilAcknowledged(size_t length, uint16_t block)
    {
        int silentWaits = 0;
        for (;;) {
            sendto(fd_, packet_.data(), length, 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
            for (;;) {
                uint8_t ack[516];
                const ssize_t got = recvfrom(fd_, ack, sizeof ack, 0, nullptr, nullptr);
                if (got < 0) {
                    if (stopRequested != 0 || ++silentWaits > MaxSilentWaits) {
                        return false;
                    }
                    break; // silence: send again
                }
                if (got >= 4 && Word(ack) == 4 && Word(ack + 2) == block) {
                    return true;
                }
                if (got >= 2 && Word(ack) == 5) {
                    return false;
                }
            }
        }
    }

    const std::vector<uint8_t>& payload_;
    sockaddr_in client_;
    int blockSize_;
    bool withOption_;
    int fd_;
    std::vector<uint8_t> packet_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <payload file>\n";
        return 2;
    }
    // No SA_RESTART: a stop request must end the blocking receive.
    struct sigaction stop { };
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    const std::vector<uint8_t> payload = quarnel::interop::ReadFile(argv[1]);
    const int listener = LoopbackSocket();
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    getsockname(listener, reinterpret_cast<sockaddr*>(&local), &localLength);
    std::cout << "port " << ntohs(local.sin_port) << std::endl;

    std::vector<uint8_t> request(MaxBlockSize + 4);
    while (stopRequested == 0) {
        sockaddr_in client{};
        socklen_t clientLength = sizeof client;
        const ssize_t got
            = recvfrom(listener, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&client), &clientLength);
        if (got < 4 || Word(request.data()) != 1) {
            continue;
        }
        Transfer transfer(payload, client, RequestedBlockSize(request.data(), got));
        transfer.Run();
    }
    close(listener);
    return 0;
}
