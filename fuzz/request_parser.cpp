// Port 69's request parser fed arbitrary datagrams, without a socket: the server's
// send is overridden to record the ERROR packets it would send, and the read-file
// handler never grants, so no transfer thread starts and no file is ever opened.
// Every datagram must be answered by exactly one well-formed ERROR packet to its
// sender, whose code and text follow from the datagram alone.
//
// Input: byte 0 picks how the read-file handler behaves; the rest is the datagram.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "platform/Stream.h"
#include "tftp/Errors.h"
#include "tftp/TrivialFTPServer.h"

namespace {

using namespace quarnel;

constexpr const char* SenderAddress = "127.0.0.1";
constexpr int SenderPort = 5000;

struct SentPacket {
    std::string peerIP;
    int peerPort;
    std::string bytes;
};

class RecordingServer : public TTrivialFTPServer {
public:
    std::vector<SentPacket> sent;
    void SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size) override
    {
        sent.push_back({peerIP, peerPort, std::string(reinterpret_cast<const char*>(data), size)});
    }
};

enum class HandlerBehaviour { Refuse, RefuseWithReason, RaiseAccessViolation, RaiseOpenFailure, RaiseOther, Absent, Count };

struct HandlerCall {
    bool called = false;
    std::string fileName;
};

// What the sender must hear, worked out from the datagram by the protocol's rules.
struct Expectation {
    Expectation(uint16_t code_, std::string message_)
        : code(code_)
        , message(std::move(message_))
    {
    }
    uint16_t code = 0;
    std::string message; // empty: only the code is known (a bad option value)
    bool handlerCalled = false;
    std::string fileName;
};

std::string_view TakeField(std::string_view& rest)
{
    const size_t zero = rest.find('\0');
    const std::string_view field = rest.substr(0, zero);
    rest = zero == std::string_view::npos ? std::string_view{} : rest.substr(zero + 1);
    return field;
}

bool IsKnownMode(std::string_view word)
{
    std::string lower(word);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower == "octet" || lower == "binary" || lower == "netascii";
}

std::string Lower(std::string_view word)
{
    std::string lower(word);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Options are name and value pairs; "blksize" counts in any position and letter case.
bool HasBlockSizeOption(std::string_view rest)
{
    while (!rest.empty()) {
        const std::string_view name = TakeField(rest);
        TakeField(rest);
        if (Lower(name) == "blksize") {
            return true;
        }
    }
    return false;
}

Expectation Expect(std::string_view datagram, HandlerBehaviour behaviour)
{
    const std::string peer = std::string(SenderAddress) + ":" + std::to_string(SenderPort);
    if (datagram.size() < 2) {
        return {0, "Stream read error"};
    }
    const unsigned opcode = (static_cast<uint8_t>(datagram[0]) << 8) | static_cast<uint8_t>(datagram[1]);
    if (opcode != 1 && opcode != 2) {
        return {4, "Unexpected operation from " + peer};
    }
    std::string_view rest = datagram.substr(2);
    const std::string name(TakeField(rest));
    const std::string_view mode = TakeField(rest);
    if (!IsKnownMode(mode)) {
        return {4, "Unsupported transfer mode: \"" + std::string(mode) + "\""};
    }
    Expectation refused{2, "Access to " + name + " denied"};
    if (HasBlockSizeOption(rest)) {
        // Whether the value converts is the converter's business; either the request goes
        // on, or code 0 names the value. Checked against the packet below.
        refused.message.clear();
    }
    if (opcode == 2 || behaviour == HandlerBehaviour::Absent) {
        return refused;
    }
    refused.handlerCalled = true;
    refused.fileName = name;
    switch (behaviour) {
    case HandlerBehaviour::RefuseWithReason:
        refused.code = 1;
        refused.message = refused.message.empty() ? "" : "no such image";
        break;
    case HandlerBehaviour::RaiseAccessViolation:
        refused.message = refused.message.empty() ? "" : "handler says no";
        break;
    case HandlerBehaviour::RaiseOpenFailure:
        refused.code = 1;
        refused.message = refused.message.empty() ? "" : "Cannot open file \"x\". gone";
        break;
    case HandlerBehaviour::RaiseOther:
        refused.code = 0;
        refused.message = refused.message.empty() ? "" : "handler broke";
        break;
    default:
        break;
    }
    return refused;
}

void InstallHandler(RecordingServer& server, HandlerBehaviour behaviour, HandlerCall& call)
{
    if (behaviour == HandlerBehaviour::Absent) {
        return;
    }
    server.OnReadFile
        = [behaviour, &call](TTrivialFTPServer&, const std::string& FileName, const TPeerInfo& PeerInfo) -> TRequestAnswer {
        FUZZ_CHECK(PeerInfo.PeerAddress == SenderAddress && PeerInfo.PeerPortNumber == SenderPort);
        call.called = true;
        call.fileName = FileName;
        switch (behaviour) {
        case HandlerBehaviour::RefuseWithReason:
            return TRequestRefusal{std::make_exception_ptr(ETFTPFileNotFound("no such image"))};
        case HandlerBehaviour::RaiseAccessViolation:
            throw ETFTPAccessViolation("handler says no");
        case HandlerBehaviour::RaiseOpenFailure:
            throw EFOpenError("Cannot open file \"x\". gone");
        case HandlerBehaviour::RaiseOther:
            throw Exception("handler broke");
        default:
            break;
        }
        return TRequestRefusal{};
    };
}

// Returns whether the request ended at its option value.
bool CheckAnswer(const RecordingServer& server, const Expectation& expected, std::string_view datagram)
{
    FUZZ_CHECK(server.sent.size() == 1);
    const SentPacket& packet = server.sent.front();
    FUZZ_CHECK(packet.peerIP == SenderAddress && packet.peerPort == SenderPort);
    const std::string& bytes = packet.bytes;
    FUZZ_CHECK(bytes.size() >= 5);
    FUZZ_CHECK(bytes[0] == 0 && bytes[1] == 5 && bytes[2] == 0);
    FUZZ_CHECK(bytes.back() == '\0');
    const uint16_t code = static_cast<uint8_t>(bytes[3]);
    const std::string message = bytes.substr(4, bytes.size() - 5);
    if (!expected.message.empty()) {
        FUZZ_CHECK(code == expected.code);
        FUZZ_CHECK(message == expected.message);
        return false;
    }
    // A "blksize" option: either its value did not convert (code 0, naming the value) or
    // the request went on to the outcome it would have had.
    if (code == 0 && message.size() >= 27 && message.front() == '\'' && message.ends_with("' is not a valid integer value")) {
        const std::string value = message.substr(1, message.size() - 31);
        const std::string lower = Lower(datagram);
        FUZZ_CHECK(lower.find(std::string("blksize\0", 8) + Lower(value)) != std::string::npos || lower.ends_with("blksize"));
        return true;
    }
    FUZZ_CHECK(code == expected.code);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8193) {
        return 0; // longer datagrams never reach the parser: the listener drops them
    }
    const auto behaviour = static_cast<HandlerBehaviour>(data[0] % static_cast<uint8_t>(HandlerBehaviour::Count));
    const std::string_view datagram(reinterpret_cast<const char*>(data + 1), size - 1);

    // One server for the whole run: taking a server down waits for its transfers, and
    // none of these requests starts one. Each input starts from a clean record.
    static RecordingServer& server = *new RecordingServer;
    server.sent.clear();
    server.OnReadFile = nullptr;
    HandlerCall call;
    InstallHandler(server, behaviour, call);
    TSocketHandle binding;
    binding.PeerIP = SenderAddress;
    binding.PeerPort = SenderPort;
    TMemoryStream stream(std::vector<uint8_t>(datagram.begin(), datagram.end()));

    bool escaped = false;
    try {
        server.ProcessDatagram(stream, binding);
    } catch (const ETFTPException&) {
        FUZZ_CHECK(!"a protocol refusal must end in the request handling");
    } catch (const Exception&) {
        escaped = true; // not a refusal: answered, then passed on to the listener
    }
    const Expectation expected = Expect(datagram, behaviour);
    const bool optionRejected = CheckAnswer(server, expected, datagram);
    FUZZ_CHECK(escaped == (server.sent.front().bytes[3] == 0));
    FUZZ_CHECK(call.called == (expected.handlerCalled && !optionRejected));
    if (call.called) {
        FUZZ_CHECK(call.fileName == expected.fileName);
    }
    return 0;
}
