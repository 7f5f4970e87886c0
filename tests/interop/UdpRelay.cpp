/*
 * Passes datagrams between one client and a server on a single thread, harming some on the way.
 * Requests come in at Listen and leave through Back; replies leave through a socket kept for the
 * server port they came from, and whatever the client sends to that socket returns to the same
 * server port. A server datagram is observed first, then tried against the planned faults, then
 * against the random ones. Delayed datagrams wait in Pending, which is drained at the end of each
 * pass. The mutex guards the counters that Observation copies out, while the client address and
 * the port map belong to the thread until it is joined.
 */
#include "UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace quarnel::interop {

namespace {

using Clock = std::chrono::steady_clock;
// Larger than any UDP payload over IPv4, so recvfrom never cuts a datagram short and the observed
// sizes are true.
constexpr size_t MaxDatagram = 65536;

sockaddr_in Loopback(int port, uint32_t host = INADDR_LOOPBACK)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// 127.a.b.c with a, b and c each from 1 to 254: never 127.0.0.x, where the rest are.
uint32_t AddressOfOurOwn()
{
    std::random_device source;
    std::uniform_int_distribution<uint32_t> part(1, 254);
    // Built in host byte order: parts 10, 20 and 30 give 127.10.20.30. Loopback and the
    // constructor convert it with htonl.
    return (127u << 24) | (part(source) << 16) | (part(source) << 8) | part(source);
}

int BoundLoopbackSocket(uint32_t host)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("relay: socket failed");
    }
    // Asks for 1 MiB, so that a burst is less likely to overflow the socket and be lost without
    // being counted. The result is ignored because the relay also works with a smaller buffer.
    const int bufferBytes = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // Port 0 lets the kernel pick a free port, which LocalPort can read back afterwards.
    const sockaddr_in address = Loopback(0, host);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("relay: bind failed");
    }
    return fd;
}

int LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A datagram held back until Due. It owns a copy of its bytes, because the receive buffer is
// reused at once; Socket is only borrowed and is closed by the destructor after the thread has
// ended.
struct Delayed {
    Clock::time_point Due;
    int Socket;
    sockaddr_in To;
    std::vector<uint8_t> Bytes;
};

int OpcodeOf(const uint8_t* data, size_t size)
{
    // Big-endian, so bytes 0 and 3 give 3, a DATA. The -1 for a datagram too short to hold an
    // opcode matches none of the opcodes tested for.
    return size >= 2 ? (data[0] << 8) | data[1] : -1;
}

} // namespace

struct UdpRelay::State {
    RelayFaults Faults;
    Clock::time_point Deadline;
    std::mt19937 Random;
    int ServerPort = 0;
    uint32_t Host = 0; // the relay's address, and its client's
    int Listen = -1; // where clients send requests
    int Back = -1; // the relay's one socket towards the server
    sockaddr_in Client{};
    bool HaveClient = false;
    bool LastBlockDropped = false;
    bool PauseTaken = false;
    Clock::time_point PauseEnd{};
    std::map<int, int> FrontForServerPort; // server port -> relay socket the client sees
    std::deque<Delayed> Pending;
    RelayObservation Seen;
    std::vector<uint8_t> Buffer = std::vector<uint8_t>(MaxDatagram);

    // The harm planned in advance, as opposed to the dice: the unlucky block and the
    // player's pause. Called under the lock, after the datagram has been observed.
    bool PlannedDrop(bool fromServer, const uint8_t* data, size_t size, Clock::time_point now)
    {
        // Checked before anything else, so datagrams lost to the pause don't use up the unlucky
        // block's drops.
        if (now < PauseEnd) {
            ++Seen.PausedDrops;
            return true;
        }
        const int opcode = OpcodeOf(data, size);
        // Bytes 2 and 3 hold the block number: 1 and 44 give 300. An UnluckyBlock of 0 turns this
        // off, so block 0 itself can't be chosen.
        const bool unlucky = size >= 4 && Faults.UnluckyBlock != 0 && ((data[2] << 8) | data[3]) == Faults.UnluckyBlock;
        if (unlucky && fromServer && opcode == 3 && Seen.UnluckyDataDropped < Faults.UnluckyDataDrops) {
            ++Seen.UnluckyDataDropped;
            return true;
        }
        // ACK drops begin only when the DATA drops are used up. With 4 and 3, the block's DATA is
        // lost four times, the fifth gets through, and then three of its ACKs are lost.
        if (unlucky && !fromServer && opcode == 4 && Seen.UnluckyDataDropped >= Faults.UnluckyDataDrops
            && Seen.UnluckyAckDropped < Faults.UnluckyAckDrops) {
            ++Seen.UnluckyAckDropped;
            return true;
        }
        // DataPackets already counts this datagram, so with PauseAfterData 40 it is the 40th DATA
        // that starts the pause. PauseTaken keeps it from starting again.
        if (fromServer && opcode == 3 && !PauseTaken && Faults.PauseAfterData > 0 && Seen.DataPackets >= Faults.PauseAfterData) {
            // This DATA still reaches the player; its answer is the first thing lost.
            PauseTaken = true;
            PauseEnd = now + std::chrono::milliseconds(Faults.PauseMs);
        }
        return false;
    }

    bool Chance(double rate, int used, int max)
    {
        // Returns before drawing, so a fault that is switched off or used up takes nothing from
        // the seeded random sequence.
        if (used >= max || rate <= 0) {
            return false;
        }
        return std::uniform_real_distribution<double>(0, 1)(Random) < rate;
    }
};

UdpRelay::UdpRelay(int serverPort, RelayFaults faults, std::chrono::seconds lifetime)
    : state_(new State)
{
    state_->Faults = faults;
    state_->Random.seed(faults.Seed);
    state_->Deadline = Clock::now() + lifetime;
    state_->ServerPort = serverPort;
    state_->Host = AddressOfOurOwn();
    state_->Listen = BoundLoopbackSocket(state_->Host);
    state_->Back = BoundLoopbackSocket(state_->Host);
    const in_addr host{htonl(state_->Host)};
    // inet_ntoa returns a static buffer that a later call overwrites; the assignment copies it at
    // once.
    address_ = inet_ntoa(host);
    port_ = LocalPort(state_->Listen);
    // Started last, because Run uses the sockets, deadline and server port set above without
    // waiting for them.
    thread_ = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay()
{
    // The thread must be joined before any socket is closed or the state deleted, since it uses
    // both until it returns. Its poll waits 2 ms at most, so it soon sees the flag. Datagrams
    // still pending are discarded.
    stop_ = true;
    thread_.join();
    close(state_->Listen);
    close(state_->Back);
    for (const auto& [serverPort, fd] : state_->FrontForServerPort) {
        close(fd);
    }
    delete state_;
}

RelayObservation UdpRelay::Observation() const
{
    std::lock_guard lock(mutex_);
    return state_->Seen;
}

namespace {

void SendNow(int fd, const sockaddr_in& to, const uint8_t* data, size_t size)
{
    sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void Observe(RelayObservation& seen, const uint8_t* data, size_t size)
{
    const int opcode = OpcodeOf(data, size);
    if (seen.FirstReplyOpcode == 0) {
        seen.FirstReplyOpcode = opcode;
    }
    if (opcode == 6) {
        if (seen.OackCount++ == 0) {
            seen.FirstOack.assign(reinterpret_cast<const char*>(data), size);
        }
    } else if (opcode == 3 && size >= 4) {
        // The size test above keeps the subtraction of the four header bytes from wrapping around:
        // a DATA of 516 bytes counts as 512.
        ++seen.DataPackets;
        seen.LargestDataBlock = std::max(seen.LargestDataBlock, size - 4);
        seen.SentBlockZero = seen.SentBlockZero || (data[2] == 0 && data[3] == 0);
    }
}

} // namespace

void UdpRelay::Run()
{
    State& s = *state_;
    // Forwards one datagram, unless the dice say otherwise.
    auto forward = [&s, this](int fd, const sockaddr_in& to, const uint8_t* data, size_t size, bool faultsAllowed) {
        std::lock_guard lock(mutex_);
        auto& f = s.Faults;
        // Drop is tried first, then delay, then duplication, and the first two return. A delayed
        // datagram is therefore never duplicated as well.
        if (faultsAllowed && s.Chance(f.DropRate, s.Seen.Drops, f.MaxDrops)) {
            ++s.Seen.Drops;
            return;
        }
        if (faultsAllowed && s.Chance(f.DelayRate, s.Seen.Delays, f.MaxDelays)) {
            ++s.Seen.Delays;
            // The lower bound of 1 keeps the range valid when MaxDelayMs is 0 or negative; the
            // delay is then 1 ms.
            const int delayMs = std::uniform_int_distribution<int>(1, std::max(1, f.MaxDelayMs))(s.Random);
            s.Pending.push_back({Clock::now() + std::chrono::milliseconds(delayMs), fd, to, {data, data + size}});
            return;
        }
        SendNow(fd, to, data, size);
        if (faultsAllowed && s.Chance(f.DuplicateRate, s.Seen.Duplicates, f.MaxDuplicates)) {
            ++s.Seen.Duplicates;
            SendNow(fd, to, data, size);
        }
    };
    auto frontFor = [&s](int serverPort) {
        // A client tells its transfer by the port that replies come from, so a server port keeps
        // the same relay socket for the relay's whole life. Binding to Host makes its address
        // match the one the request went to.
        auto found = s.FrontForServerPort.find(serverPort);
        if (found != s.FrontForServerPort.end()) {
            return found->second;
        }
        const int fd = BoundLoopbackSocket(s.Host);
        s.FrontForServerPort.emplace(serverPort, fd);
        return fd;
    };

    while (!stop_ && Clock::now() < s.Deadline) {
        // Rebuilt on every pass because frontFor may have added sockets. The two vectors run in
        // parallel: serverPorts[i] is where a client datagram read from fds[i] must go. The 0 for
        // Back is a placeholder that is never used as a destination.
        std::vector<pollfd> fds{{s.Listen, POLLIN, 0}, {s.Back, POLLIN, 0}};
        std::vector<int> serverPorts{s.ServerPort, 0};
        for (const auto& [serverPort, fd] : s.FrontForServerPort) {
            fds.push_back({fd, POLLIN, 0});
            serverPorts.push_back(serverPort);
        }
        // The 2 ms timeout bounds how long an idle relay takes to notice a delayed datagram
        // falling due, the stop flag or the deadline.
        poll(fds.data(), fds.size(), 2);

        for (size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            // Takes at most one datagram per socket and pass, so a busy socket can't starve the
            // others. MSG_DONTWAIT matters because poll may report a datagram that the kernel then
            // discards, and a blocking read would hang the thread.
            const ssize_t got = recvfrom(
                fds[i].fd, s.Buffer.data(), s.Buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) {
                continue;
            }
            const size_t size = static_cast<size_t>(got);
            const bool fromClient
                = s.HaveClient && from.sin_addr.s_addr == s.Client.sin_addr.s_addr && from.sin_port == s.Client.sin_port;
            const bool fromServer = from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
            if (fds[i].fd == s.Back ? !fromServer : (s.HaveClient && !fromClient)) {
                std::lock_guard lock(mutex_);
                ++s.Seen.Strangers;
                continue;
            }
            if (fds[i].fd == s.Back) {
                // From the server: to the client, through the relay port that stands for
                // this server port.
                const int serverPort = ntohs(from.sin_port);
                bool dropLastBlock = false;
                bool plannedDrop = false;
                {
                    // The lock ends with this block, because forward takes the same non-recursive
                    // mutex and would deadlock if it were still held.
                    std::lock_guard lock(mutex_);
                    // A file of 102433 bytes in 512-byte blocks ends with 33 bytes, and 33 < 512
                    // marks the last block. The first DATA never counts as short, as the largest
                    // so far is then 0.
                    const bool shortData
                        = size >= 4 && OpcodeOf(s.Buffer.data(), size) == 3 && size - 4 < s.Seen.LargestDataBlock;
                    dropLastBlock = shortData && s.Faults.DropLastBlockOnce && !s.LastBlockDropped;
                    Observe(s.Seen, s.Buffer.data(), size);
                    if (dropLastBlock) {
                        s.LastBlockDropped = true;
                        ++s.Seen.Drops;
                    }
                    // Replies from the request port itself are spared the planned and the random
                    // faults; only the transfer's own ports suffer them.
                    plannedDrop = serverPort != s.ServerPort && s.PlannedDrop(true, s.Buffer.data(), size, Clock::now());
                }
                if (s.HaveClient && !dropLastBlock && !plannedDrop) {
                    forward(frontFor(serverPort), s.Client, s.Buffer.data(), size, serverPort != s.ServerPort);
                }
            } else {
                // From the client: requests go unharmed, so that every run is a transfer.
                s.Client = from;
                s.HaveClient = true;
                const bool request = fds[i].fd == s.Listen;
                bool plannedDrop = false;
                {
                    std::lock_guard lock(mutex_);
                    if (request) {
                        ++s.Seen.Requests;
                    } else {
                        plannedDrop = s.PlannedDrop(false, s.Buffer.data(), size, Clock::now());
                    }
                }
                if (!plannedDrop) {
                    // An ACK that arrives on the relay socket for server port 40001 goes to 40001,
                    // while a request goes to ServerPort. Both leave through Back, so the server
                    // sees one peer port throughout.
                    forward(s.Back, Loopback(serverPorts[i]), s.Buffer.data(), size, !request);
                }
            }
        }

        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        while (!s.Pending.empty() && s.Pending.front().Due <= now) {
            const Delayed& due = s.Pending.front();
            // Sent directly and not through forward, which would lock again and could roll the
            // dice on it a second time.
            SendNow(due.Socket, due.To, due.Bytes.data(), due.Bytes.size());
            s.Pending.pop_front();
        }
        // New entries were appended in order of arrival, but the loop above stops at the first
        // that isn't due. Sorting brings the earliest to the front for the next pass, so a
        // datagram delayed by 5 ms can overtake one delayed by 30 ms just before it.
        std::sort(s.Pending.begin(), s.Pending.end(), [](const Delayed& a, const Delayed& b) { return a.Due < b.Due; });
    }
}

} // namespace quarnel::interop
