/*
 * Fetches one file by TFTP in lockstep: send the request, take a datagram, check it, acknowledge
 * it, until a short block, an error or a limit ends the run. Fetch owns the socket and the result,
 * and a Transfer works on both by reference, so they must outlive its Run. The port of the first
 * reply becomes the transfer's port, and everything later goes there and is accepted only from
 * there. SendAndWait uses the same socket class for a single question and answer without following
 * a transfer.
 */
#include "RawTftpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace quarnel::load {

namespace {

constexpr int ReplyWaitMs = 1000;
// Eight silent waits are answered by sending again; the ninth in a row ends the fetch, after about
// nine seconds of quiet.
constexpr int MaxQuietWaits = 8;
// Long enough for the server to give up on a silent peer (40.5 s without progress).
constexpr auto SilentHold = std::chrono::milliseconds(42000);

// Reads a big-endian 16-bit number: bytes 1 and 2 give 258. The caller must make sure two bytes
// are there.
uint16_t Word(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

class LoopbackSocket {
public:
    LoopbackSocket()
        : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to port 0 lets the system choose a free port, and getsockname then tells which.
        // If any of this fails port_ stays 0, which Usable reports.
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            socklen_t length = sizeof local;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
            port_ = ntohs(local.sin_port);
        }
    }
    ~LoopbackSocket() { Close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool Usable() const { return fd_ >= 0 && port_ != 0; }
    int Port() const { return port_; }
    // May be called early to abandon a transfer; setting the descriptor to -1 keeps the destructor
    // from closing it a second time.
    void Close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void SendTo(int port, const uint8_t* data, size_t size) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The datagram's length and sender port, or -1 on silence.
    int Receive(std::vector<uint8_t>& buffer, int waitMs, int& fromPort) const
    {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, waitMs) <= 0) {
            return -1;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // An empty datagram yields 0, which is a reply and not silence; callers therefore test for
        // a negative size.
        const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) {
            return -1;
        }
        fromPort = ntohs(from.sin_port);
        return static_cast<int>(got);
    }

private:
    int fd_;
    int port_ = 0;
};

std::vector<uint8_t> Ack(uint16_t block)
{
    return {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block & 0xFF)};
}

// Follows one transfer; returns when it ended, failed or the client misbehaved as asked.
class Transfer {
public:
    Transfer(const FetchRequest& request, LoopbackSocket& socket, FetchResult& result)
        : request_(request)
        , socket_(socket)
        , result_(result)
        , blockSize_(request.blockSize > 0 ? std::max(request.blockSize, 512) : 512)
    {
    }

    // The time limit is looked at only between datagrams, so a wait or a delayed acknowledgement
    // already under way can carry the fetch slightly past it.
    void Run()
    {
        const std::vector<uint8_t> rrq = ReadRequest(request_.fileName, "octet", request_.blockSize);
        socket_.SendTo(request_.serverPort, rrq.data(), rrq.size());
        // Larger than any UDP payload, so a datagram is never cut short whatever block size was
        // agreed.
        std::vector<uint8_t> buffer(65536 + 8);
        const auto deadline = std::chrono::steady_clock::now() + request_.limit;
        int quiet = 0;
        while (!done_) {
            if (std::chrono::steady_clock::now() > deadline) {
                result_.failure = "no end within the time limit";
                return;
            }
            int fromPort = 0;
            const int size = socket_.Receive(buffer, ReplyWaitMs, fromPort);
            if (size < 0) {
                if (++quiet > MaxQuietWaits) {
                    result_.failure = "the server fell silent";
                    return;
                }
                Resend(rrq);
                continue;
            }
            // Only consecutive silent waits count, so a slow but living transfer is bounded by the
            // time limit alone.
            quiet = 0;
            Handle(buffer.data(), size, fromPort);
        }
    }

private:
    void Resend(const std::vector<uint8_t>& rrq)
    {
        // Until a reply has come there is no transfer port, so the request itself is repeated.
        // After that the last acknowledgement is repeated, which asks the server for the block
        // that follows it.
        if (result_.transferPort == 0) {
            socket_.SendTo(request_.serverPort, rrq.data(), rrq.size());
        } else if (!lastAck_.empty()) {
            socket_.SendTo(result_.transferPort, lastAck_.data(), lastAck_.size());
        }
    }

    void Handle(const uint8_t* datagram, int size, int fromPort)
    {
        if (result_.transferPort == 0) {
            result_.transferPort = fromPort;
            // An answer from the request port itself, such as a refusal sent from there, is still
            // followed but not announced as a live transfer port.
            if (request_.onTransferPort && fromPort != request_.serverPort) {
                request_.onTransferPort(fromPort);
            }
        } else if (fromPort != result_.transferPort) {
            return; // not our transfer
        }
        if (size < 4) {
            result_.failure = "a datagram too short for TFTP";
            done_ = true;
            return;
        }
        // Opcodes: 3 is DATA, 5 is ERROR, 6 is the option acknowledgement. An ERROR ends the run
        // without setting failure, since it is the server's answer and is reported through
        // errorCode and errorText.
        switch (Word(datagram)) {
        case 3:
            HandleData(Word(datagram + 2), datagram + 4, size - 4);
            break;
        case 5:
            result_.errorCode = Word(datagram + 2);
            result_.errorText.assign(
                reinterpret_cast<const char*>(datagram + 4), std::strlen(reinterpret_cast<const char*>(datagram + 4)));
            done_ = true;
            break;
        case 6:
            HandleOptionAck(datagram, size);
            break;
        default:
            result_.failure = "unexpected opcode " + std::to_string(Word(datagram));
            done_ = true;
        }
    }

    void HandleOptionAck(const uint8_t* datagram, int size)
    {
        const std::string text(reinterpret_cast<const char*>(datagram + 2), static_cast<size_t>(size - 2));
        // The length 8 is given so that the zero after the name is part of the comparison; without
        // it the string would end at "blksize". The value's digits begin right behind, at offset
        // 8.
        if (text.rfind(std::string("blksize\0", 8), 0) != 0) {
            result_.failure = "an option acknowledgement without blksize";
            done_ = true;
            return;
        }
        // The server's figure replaces the requested one, because the end of the file is
        // recognised by a block shorter than the size in force.
        blockSize_ = std::atoi(text.c_str() + 8);
        // Acknowledging block 0 accepts the options and makes the server send DATA 1.
        SendAck(0);
    }

    void HandleData(uint16_t block, const uint8_t* data, int length)
    {
        // Block numbers are 16 bits on the wire while nextBlock_ keeps counting, so both are
        // compared modulo 65536: the 65536th block arrives as number 0 and the next as 1.
        if (block != static_cast<uint16_t>(nextBlock_)) {
            if (block == static_cast<uint16_t>(nextBlock_ - 1)) {
                SendAck(block); // our acknowledgement was lost
            }
            return;
        }
        // Comes before the check and the acknowledgement, so block 2 has arrived but is neither
        // counted nor confirmed, and the server is left waiting on it. A file that ends in block 1
        // never gets here.
        if (nextBlock_ == 2 && Misbehave()) {
            return;
        }
        if (!Check(data, length)) {
            done_ = true;
            return;
        }
        SendAck(block);
        ++nextBlock_;
        // A file that is an exact multiple of the block size ends with an empty block: 1024 bytes
        // at 512 arrive as 512, 512 and 0. The last block has been acknowledged by now, so the
        // server can finish too.
        if (length < blockSize_) {
            result_.completed = true;
            // The size comparison catches an image that ended too early, since Check only proves
            // that what came is a matching beginning. With no expected bytes verified means just
            // completed, and the caller has to compare crc32.
            result_.verified = result_.failure.empty()
                && (request_.expected == nullptr || result_.bytes == static_cast<int64_t>(request_.expected->size()));
            done_ = true;
        }
    }

    bool Misbehave()
    {
        switch (request_.conduct) {
        case ClientConduct::GoSilent:
            // Sleeps with the socket still open, so the server's repeats meet silence rather than
            // a closed port. The calling thread is held for the whole time.
            std::this_thread::sleep_for(SilentHold);
            done_ = true;
            return true;
        case ClientConduct::CloseSocket:
            socket_.Close();
            done_ = true;
            return true;
        default:
            return false;
        }
    }

    bool Check(const uint8_t* data, int length)
    {
        if (request_.expected) {
            const auto& expected = *request_.expected;
            const auto offset = static_cast<size_t>(result_.bytes);
            // The length is tested first, so that a transfer running past the expected image is
            // reported as a difference and the comparison never reads beyond its end.
            if (offset + static_cast<size_t>(length) > expected.size()
                || !std::equal(data, data + length, expected.begin() + static_cast<std::ptrdiff_t>(offset))) {
                result_.failure
                    = "block " + std::to_string(nextBlock_) + " differs from the image at byte " + std::to_string(offset);
                return false;
            }
        }
        // The checksum runs on from block to block, so an image too big to hold is covered without
        // being stored. A block that differs is left out of both checksum and byte count.
        result_.crc32 = static_cast<uint32_t>(crc32(result_.crc32, data, static_cast<uInt>(length)));
        result_.bytes += length;
        return true;
    }

    void SendAck(uint16_t block)
    {
        if (request_.ackDelay.count() > 0) {
            std::this_thread::sleep_for(request_.ackDelay);
        }
        // Kept for Resend. The transfer port must be known by now, which Handle sees to before it
        // dispatches any datagram.
        lastAck_ = Ack(block);
        socket_.SendTo(result_.transferPort, lastAck_.data(), lastAck_.size());
    }

    // The request is held by reference, so it must stay alive and unchanged until Run returns.
    const FetchRequest& request_;
    LoopbackSocket& socket_;
    FetchResult& result_;
    int32_t blockSize_;
    uint32_t nextBlock_ = 1;
    std::vector<uint8_t> lastAck_;
    bool done_ = false;
};

} // namespace

std::vector<uint8_t> ReadRequest(const std::string& fileName, const std::string& mode, int32_t blockSize)
{
    // Opcode 1, then zero-terminated strings: name, mode and, for a positive block size, the
    // option and its decimal value. A size of 1400 adds "blksize", 0, "1400", 0; otherwise the
    // request is a plain one without options.
    std::vector<uint8_t> rrq{0, 1};
    rrq.insert(rrq.end(), fileName.begin(), fileName.end());
    rrq.push_back(0);
    rrq.insert(rrq.end(), mode.begin(), mode.end());
    rrq.push_back(0);
    if (blockSize > 0) {
        const std::string option = std::string("blksize\0", 8) + std::to_string(blockSize);
        rrq.insert(rrq.end(), option.begin(), option.end());
        rrq.push_back(0);
    }
    return rrq;
}

FetchResult Fetch(const FetchRequest& request)
{
    FetchResult result;
    LoopbackSocket socket;
    if (!socket.Usable()) {
        result.failure = "no loopback socket";
        return result;
    }
    result.localPort = socket.Port();
    // With a null buffer zlib returns the starting value, from which Check continues block by
    // block.
    result.crc32 = static_cast<uint32_t>(crc32(0, nullptr, 0));
    Transfer(request, socket, result).Run();
    return result;
}

Exchange SendAndWait(int port, const std::vector<uint8_t>& datagram, int waitMs)
{
    Exchange exchange;
    LoopbackSocket socket;
    if (!socket.Usable()) {
        // A socket that could not be set up looks the same to the caller as a server that did not
        // answer.
        return exchange;
    }
    socket.SendTo(port, datagram.data(), datagram.size());
    std::vector<uint8_t> buffer(65536);
    int fromPort = 0;
    const int size = socket.Receive(buffer, waitMs, fromPort);
    if (size >= 0) {
        exchange.answered = true;
        exchange.reply.assign(buffer.begin(), buffer.begin() + size);
    }
    return exchange;
}

} // namespace quarnel::load
