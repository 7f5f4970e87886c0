// The one client of the floor benchmark: a lock-step TFTP reader on a loopback socket that
// times, for every block after the first, the server's turnaround as a client sees it:
// from just before its ACK goes to the system to just after the next DATA comes back.
// Between a DATA and its ACK it only stores the bytes; they are compared at the end.
//   quarnel_lockstep_client <server port> <blksize> <expected payload file> [start_ns]
// With start_ns (a time of the system's monotonic clock, in nanoseconds) it sends its
// request at that time, ready by then, so that several players start together.
// Prints "blocks N median_ns M p99_ns P start_ns S end_ns E" (its request sent, its last
// ACK sent, on that clock) and exits 0 when every byte matched; exits 1 with a reason
// otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Payloads.h"

namespace {

using Clock = std::chrono::steady_clock;

// Loopback loses nothing: a server that is silent this long has failed.
constexpr int SilenceSeconds = 5;

[[noreturn]] void Fail(const std::string& why)
{
    std::cout << "failed: " << why << std::endl;
    std::exit(1);
}

uint16_t Word(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

class Client {
public:
    Client(int serverPort, int blockSize, size_t expectedSize)
        : blockSize_(blockSize)
        , datagram_(static_cast<size_t>(blockSize) + 4)
    {
        received_.reserve(expectedSize);
        samples_.reserve(expectedSize / static_cast<size_t>(blockSize) + 2);
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Fail("cannot bind a loopback socket");
        }
        const timeval wait{SilenceSeconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(static_cast<uint16_t>(serverPort));
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Fetch()
    {
        const std::string request = std::string("\0\1image.bin\0octet\0blksize\0", 26) + std::to_string(blockSize_) + '\0';
        SendRaw(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        ssize_t size = ReceiveFromAnyone();
        if (size >= 2 && Word(datagram_.data()) == 6) {
            AcceptOptionAck(size);
            Ack(0);
            size = Receive();
        }
        uint16_t expected = 1;
        for (;;) {
            if (size < 4 || Word(datagram_.data()) != 3 || Word(datagram_.data() + 2) != expected) {
                Fail("expected DATA " + std::to_string(expected) + ", got " + Describe(size));
            }
            received_.insert(received_.end(), datagram_.begin() + 4, datagram_.begin() + size);
            const bool last = size < blockSize_ + 4;
            const auto acked = Clock::now();
            Ack(expected);
            if (last) {
                return;
            }
            size = Receive();
            samples_.push_back(
                static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - acked).count()));
            ++expected;
        }
    }

    const std::vector<uint8_t>& Received() const { return received_; }
    std::vector<uint64_t>& Samples() { return samples_; }

private:
    void AcceptOptionAck(ssize_t size)
    {
        const std::string text(reinterpret_cast<const char*>(datagram_.data() + 2), static_cast<size_t>(size - 2));
        if (text.rfind(std::string("blksize\0", 8), 0) != 0) {
            Fail("an option acknowledgement without blksize");
        }
        const int accepted = std::atoi(text.c_str() + 8);
        if (accepted != blockSize_) {
            Fail("the server accepted blksize " + std::to_string(accepted));
        }
    }

    void Ack(uint16_t block)
    {
        const uint8_t ack[4] = {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block & 0xFF)};
        SendRaw(ack, sizeof ack);
    }

    void SendRaw(const uint8_t* data, size_t size)
    {
        if (sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_)
            != static_cast<ssize_t>(size)) {
            Fail("send failed");
        }
    }

    // The first answer comes from the transfer's own port: from then on that is the server.
    ssize_t ReceiveFromAnyone()
    {
        socklen_t length = sizeof server_;
        const ssize_t size = recvfrom(fd_, datagram_.data(), datagram_.size(), 0, reinterpret_cast<sockaddr*>(&server_), &length);
        if (size < 0) {
            Fail("no answer to the read request");
        }
        return size;
    }

    ssize_t Receive()
    {
        const ssize_t size = recvfrom(fd_, datagram_.data(), datagram_.size(), 0, nullptr, nullptr);
        if (size < 0) {
            Fail("the server fell silent");
        }
        return size;
    }

    std::string Describe(ssize_t size) const
    {
        if (size >= 4 && Word(datagram_.data()) == 5) {
            return "ERROR " + std::to_string(Word(datagram_.data() + 2)) + " "
                + std::string(reinterpret_cast<const char*>(datagram_.data() + 4),
                    strnlen(reinterpret_cast<const char*>(datagram_.data() + 4), static_cast<size_t>(size - 4)));
        }
        return std::to_string(size) + " bytes, opcode " + (size >= 2 ? std::to_string(Word(datagram_.data())) : "none");
    }

    int blockSize_;
    int fd_ = -1;
    sockaddr_in server_{};
    std::vector<uint8_t> datagram_;
    std::vector<uint8_t> received_;
    std::vector<uint64_t> samples_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: " << argv[0] << " <server port> <blksize> <expected payload file> [start_ns]\n";
        return 2;
    }
    const std::vector<uint8_t> expected = quarnel::interop::ReadFile(argv[3]);
    Client client(std::atoi(argv[1]), std::atoi(argv[2]), expected.size());
    if (argc == 5) {
        std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(std::strtoll(argv[4], nullptr, 10))));
    }
    const auto start = Clock::now();
    client.Fetch();
    const auto end = Clock::now();
    const std::string difference = quarnel::interop::DescribeDifference(expected, client.Received());
    if (!difference.empty()) {
        Fail("wrong bytes: " + difference);
    }
    std::vector<uint64_t>& samples = client.Samples();
    if (samples.empty()) {
        Fail("no block after the first");
    }
    std::sort(samples.begin(), samples.end());
    std::cout << "blocks " << samples.size() + 1 << " median_ns " << samples[samples.size() / 2] << " p99_ns "
              << samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] << " start_ns "
              << std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count() << " end_ns "
              << std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count() << std::endl;
    return 0;
}
