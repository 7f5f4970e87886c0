/*
 * Sends a bounded stream of bad datagrams from one socket, taking turns between the server's
 * request port and the ports of transfers in progress. Each kind is a small function that builds
 * one datagram from the shared random generator, listed in one of two tables according to the port
 * it suits. Player threads add and remove their transfer ports under a lock while the flood picks
 * from them, and the totals by kind are handed over when it ends.
 */
#include "MalformedFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace quarnel::load {

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes)
{
    return bytes;
}

// Adds the text and, unless told otherwise, the zero byte that ends a TFTP string. It takes and
// returns the datagram by value so that calls nest: {0, 1}, then "a", then "octet" gives 0 1 'a' 0
// 'o' 'c' 't' 'e' 't' 0.
std::vector<uint8_t> Append(std::vector<uint8_t> front, const std::string& text, bool terminate = true)
{
    front.insert(front.end(), text.begin(), text.end());
    if (terminate) {
        front.push_back(0);
    }
    return front;
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

// A mode word that is none of octet, binary and netascii in any letter case.
std::string BadMode(std::mt19937& random)
{
    static const char* const modes[] = {"mail", "", "octets", "net ascii", "bin", "0ctet", "octet\x01"};
    return modes[random() % std::size(modes)];
}

// Covers opcodes that are valid elsewhere in TFTP and some that are not valid at all. 258 is sent
// as the bytes 1 and 2, so a reader that looked only at the low byte would take it for a write
// request.
std::vector<uint8_t> WrongOpcode(std::mt19937& random)
{
    static const uint16_t opcodes[] = {0, 3, 4, 5, 6, 7, 258, 0xFFFF};
    const uint16_t opcode = opcodes[random() % std::size(opcodes)];
    auto datagram = Bytes({static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode)});
    const auto tail = RandomBytes(random, random() % 40);
    datagram.insert(datagram.end(), tail.begin(), tail.end());
    return datagram;
}

std::vector<uint8_t> BadModeRequest(std::mt19937& random)
{
    return Append(Append(Bytes({0, 1}), "firmware.rom"), BadMode(random));
}

// The explicit length 8 keeps the zero byte after "blksize"; without it the name and the value
// would run together. The outer Append ends the value, so "abc" travels as "blksize", 0, "abc", 0.
std::vector<uint8_t> BadBlockSize(std::mt19937& random)
{
    static const char* const values[] = {"abc", "", "12x", "0x", "$", "99999999999", "- 5"};
    return Append(Append(Append(Bytes({0, 1}), "firmware.rom"), "octet"),
        std::string("blksize\0", 8) + values[random() % std::size(values)]);
}

std::vector<uint8_t> WriteRequest(std::mt19937&)
{
    return Append(Append(Bytes({0, 2}), "upload.bin"), "octet");
}

// No zero byte follows the name, so a parser must stop at the datagram's end.
std::vector<uint8_t> NameOnly(std::mt19937& random)
{
    return Append(Bytes({0, 1}), "name-without-mode-" + std::to_string(random() % 1000), false);
}

std::vector<uint8_t> RandomGarbage(std::mt19937& random)
{
    // At least two bytes, so there is an opcode to spoil; at most 601.
    auto bytes = RandomBytes(random, 2 + random() % 600);
    bytes[0] |= 0x80; // never a request opcode
    return bytes;
}

std::vector<uint8_t> Empty(std::mt19937&)
{
    return {};
}

std::vector<uint8_t> OneByte(std::mt19937& random)
{
    return {static_cast<uint8_t>(random())};
}

std::vector<uint8_t> Oversized(std::mt19937& random)
{
    // 8193 to 16192 bytes.
    return RandomBytes(random, 8193 + random() % 8000);
}

// The random block number can happen to be the one awaited, so only the sender's port gives it
// away.
std::vector<uint8_t> StrayAck(std::mt19937& random)
{
    return Bytes({0, 4, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
}

// Well formed, with code 0 and a message: from the player itself it would end the transfer.
std::vector<uint8_t> StrayError(std::mt19937&)
{
    return Append(Bytes({0, 5, 0, 0}), "stop right there");
}

std::vector<uint8_t> StrayData(std::mt19937& random)
{
    auto datagram = Bytes({0, 3, 0, static_cast<uint8_t>(random())});
    const auto data = RandomBytes(random, random() % 512);
    datagram.insert(datagram.end(), data.begin(), data.end());
    return datagram;
}

// A complete, valid read request, which is wrong only because of the port it goes to.
std::vector<uint8_t> StrayRequest(std::mt19937&)
{
    return Append(Append(Bytes({0, 1}), "firmware.rom"), "octet");
}

std::vector<uint8_t> LongerThanAnyBlock(std::mt19937& random)
{
    return RandomBytes(random, 1500 + random() % 9000);
}

} // namespace

// The flood run expects as many grants as it has clients, so a request that the server would grant
// must not be listed here.
const std::vector<MalformedKind>& RequestPortKinds()
{
    static const std::vector<MalformedKind> kinds{
        {"empty datagram", Empty},
        {"one byte", OneByte},
        {"opcode other than RRQ/WRQ", WrongOpcode},
        {"unsupported mode word", BadModeRequest},
        {"blksize not an integer", BadBlockSize},
        {"write request", WriteRequest},
        {"file name without mode", NameOnly},
        {"random bytes", RandomGarbage},
        {"longer than the request buffer", Oversized},
    };
    return kinds;
}

// These may be well formed, since it is the sender that makes them wrong.
const std::vector<MalformedKind>& TransferPortKinds()
{
    static const std::vector<MalformedKind> kinds{
        {"stranger: empty datagram", Empty},
        {"stranger: one byte", OneByte},
        {"stranger: ACK", StrayAck},
        {"stranger: ERROR", StrayError},
        {"stranger: DATA", StrayData},
        {"stranger: read request", StrayRequest},
        {"stranger: random bytes", RandomGarbage},
        {"stranger: longer than a block", LongerThanAnyBlock},
    };
    return kinds;
}

void LivePorts::Add(int port)
{
    std::lock_guard lock(mutex_);
    ports_.push_back(port);
}

void LivePorts::Remove(int port)
{
    std::lock_guard lock(mutex_);
    // Drops every entry equal to the port; one that was never added changes nothing.
    ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

// 0 means that no transfer is live. A port may be removed right after it was picked, so a datagram
// can still reach a transfer that has just ended.
int LivePorts::Pick(std::mt19937& random)
{
    std::lock_guard lock(mutex_);
    return ports_.empty() ? 0 : ports_[random() % ports_.size()];
}

void Flood(int requestPort, LivePorts& live, int64_t count, uint32_t seed, const std::atomic<bool>& stop, FloodCounts& counts)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return;
    }
    // The port stays 0, which lets the system choose a free one: to every transfer the sender is a
    // stranger.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    std::mt19937 random(seed);
    std::map<std::string, int64_t> byKind;
    // Aim at transfers in progress, not at a server that has not started any yet.
    const auto firstLive = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (live.Pick(random) == 0 && !stop.load() && std::chrono::steady_clock::now() < firstLive) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    constexpr int64_t Burst = 50;
    for (int64_t i = 0; i < count && !stop.load(); ++i) {
        // Odd turns go to a live transfer and fall back to the request port when there is none, so
        // at most half of the count reaches transfers.
        const int transferPort = (i % 2 == 1) ? live.Pick(random) : 0;
        const auto& kinds = transferPort ? TransferPortKinds() : RequestPortKinds();
        const MalformedKind& kind = kinds[random() % kinds.size()];
        const std::vector<uint8_t> datagram = kind.make(random);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(transferPort ? transferPort : requestPort));
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ++(transferPort ? counts.toTransferPorts : counts.toRequestPort);
        ++byKind[kind.name];
        // A pause after every 50 datagrams: 20000 of them take at least 400 pauses, or 0.8 s.
        if (i % Burst == Burst - 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ::close(fd);
    counts.byKind = std::move(byKind);
}

} // namespace quarnel::load
