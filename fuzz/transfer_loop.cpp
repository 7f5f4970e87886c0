// The transfer loop of both directions fed arbitrary peer datagrams through a channel
// with no socket behind it: replies and silence come from the input at once, so no
// wait is ever real. The peer checks what a transfer promises whatever it is sent:
// every DATA block carries the right bytes of the stream, every upload stores exactly
// the blocks that arrived in order, no packet goes out more than three times on
// silence, and an ERROR packet, when there is one, is the last word.
//
// Input: byte 0 direction and stream kind, bytes 1-2 the requested block size (signed),
// bytes 3-5 the stream length (send) or how much the stream takes (receive), then the
// peer's replies, each introduced by one byte saying what it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "platform/Stream.h"
#include "tftp/Packets.h"
#include "tftp/TransferChannel.h"
#include "tftp/TransferLoop.h"

namespace {

using namespace quarnel;

constexpr TIPv4Endpoint Peer{0x7F000001, 5000};
constexpr TIPv4Endpoint Stranger{0x7F000001, 5001};

uint8_t SourceByte(int64_t offset)
{
    return static_cast<uint8_t>((offset * 131) ^ (offset >> 9));
}

class InputReader {
public:
    InputReader(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Number(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | Byte();
        }
        return value;
    }
    std::string Bytes(size_t count)
    {
        count = std::min(count, size_ - std::min(at_, size_));
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A stream that takes at most limit bytes, as a full disk would.
class LimitedStream : public TMemoryStream {
public:
    explicit LimitedStream(int64_t limit)
        : limit_(limit)
    {
    }
    int32_t Write(const void* buffer, int32_t count) override
    {
        const int64_t room = std::max<int64_t>(0, limit_ - Position());
        return TMemoryStream::Write(buffer, static_cast<int32_t>(std::min<int64_t>(count, room)));
    }

private:
    int64_t limit_;
};

struct Packet {
    uint16_t opcode = 0;
    uint16_t word = 0;
    std::string bytes;
};

// Plays the peer from the input and checks every packet the loop sends.
class FuzzPeer : public TTransferChannel {
public:
    FuzzPeer(InputReader& input, TTransferDirection direction, int32_t blockSize, bool withOption)
        : input_(input)
        , direction_(direction)
        , blockSize_(blockSize)
        , expectOptionAck_(withOption)
    {
    }

    int64_t sourceLength = 0;
    std::string expectedUpload; // what an upload must have stored: the in-order blocks
    std::vector<Packet> sent;

    void Send(const uint8_t* data, size_t size) override
    {
        FUZZ_CHECK(!errorSent_); // nothing follows an ERROR packet
        FUZZ_CHECK(size >= 4);
        Packet packet{GetWord(data), GetWord(data + 2), std::string(reinterpret_cast<const char*>(data), size)};
        if (packet.opcode == OpError) {
            FUZZ_CHECK(packet.word <= 4 && packet.bytes.back() == '\0');
            errorSent_ = true;
        } else if (packet.opcode == OpOptionAck) {
            FUZZ_CHECK(expectOptionAck_ && lastBlock_ == 0 && !dataSeen_);
            FUZZ_CHECK(packet.bytes == BuildOptionAck(blockSize_));
            CountSend(packet);
        } else if (direction_ == TTransferDirection::Send) {
            CheckData(packet);
        } else {
            CheckAck(packet);
        }
        sent.push_back(std::move(packet));
    }

    int32_t Receive(uint8_t* buffer, int32_t capacity, int, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point) override
    {
        if (input_.Empty()) {
            return Silence();
        }
        const uint8_t kind = input_.Byte();
        std::string reply;
        TIPv4Endpoint from = Peer;
        switch (kind % 8) {
        case 0:
            return Silence();
        case 1: // the peer acknowledges what it was sent last
            reply = BuildAck(lastSentWord_);
            break;
        case 2: // the peer sends the next block of an upload
            reply = PackWord(OpData) + PackWord(static_cast<uint16_t>(uploadBlock_ + 1))
                + std::string(std::min<size_t>(input_.Number(2), static_cast<size_t>(blockSize_)), 'u');
            break;
        case 3:
            from = Stranger;
            reply = input_.Bytes(input_.Byte());
            break;
        default:
            reply = input_.Bytes(input_.Number(2) % static_cast<uint32_t>(capacity + 8));
            break;
        }
        if (reply.empty()) {
            return Silence();
        }
        if (reply.size() > static_cast<size_t>(capacity)) {
            throw ESocketError(90, "Socket Error # 90\nMessage too long");
        }
        if (from == Peer) {
            NoteDelivered(reply);
        }
        std::memcpy(buffer, reply.data(), reply.size());
        sender = from;
        return static_cast<int32_t>(reply.size());
    }

    bool ErrorSent() const { return errorSent_; }
    bool ShortBlockSent() const { return shortBlockSent_; }

private:
    int32_t Silence()
    {
        // Silence is answered by a resend, at most three sends of one packet in all.
        ++silentWaits_;
        FUZZ_CHECK(silentWaits_ <= 3);
        return 0;
    }

    void CountSend(const Packet& packet)
    {
        if (packet.bytes != lastSent_) {
            silentWaits_ = 0;
            lastSent_ = packet.bytes;
        }
        lastSentWord_ = packet.opcode == OpOptionAck ? 0 : packet.word;
    }

    void CheckData(const Packet& packet)
    {
        FUZZ_CHECK(packet.opcode == OpData);
        const std::string_view payload = std::string_view(packet.bytes).substr(4);
        FUZZ_CHECK(payload.size() <= static_cast<size_t>(blockSize_));
        if (dataSeen_ && packet.word == lastBlock_) {
            FUZZ_CHECK(packet.bytes == lastSent_); // a resend is the same block
        } else {
            FUZZ_CHECK(!shortBlockSent_); // nothing is built after the last block
            FUZZ_CHECK(packet.word == static_cast<uint16_t>(lastBlock_ + 1));
            const int64_t offset = static_cast<int64_t>(blocksBuilt_) * blockSize_;
            const int64_t expectedLength = std::min<int64_t>(blockSize_, sourceLength - offset);
            FUZZ_CHECK(static_cast<int64_t>(payload.size()) == expectedLength);
            for (size_t i = 0; i < payload.size(); ++i) {
                FUZZ_CHECK(static_cast<uint8_t>(payload[i]) == SourceByte(offset + static_cast<int64_t>(i)));
            }
            ++blocksBuilt_;
            lastBlock_ = packet.word;
            shortBlockSent_ = payload.size() < static_cast<size_t>(blockSize_);
        }
        dataSeen_ = true;
        CountSend(packet);
    }

    void CheckAck(const Packet& packet)
    {
        FUZZ_CHECK(packet.opcode == OpAck && packet.bytes.size() == 4);
        // Every acknowledgement names the last block stored, 0 before the first.
        FUZZ_CHECK(packet.word == uploadBlock_);
        dataSeen_ = true;
        CountSend(packet);
    }

    void NoteDelivered(const std::string& reply)
    {
        if (direction_ != TTransferDirection::Receive || reply.size() < 4) {
            return;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(reply.data());
        if (GetWord(bytes) == OpData && GetWord(bytes + 2) == static_cast<uint16_t>(uploadBlock_ + 1)) {
            expectedUpload += reply.substr(4);
            ++uploadBlock_;
        }
    }

    InputReader& input_;
    TTransferDirection direction_;
    int32_t blockSize_;
    bool expectOptionAck_;

    bool errorSent_ = false;
    bool dataSeen_ = false;
    bool shortBlockSent_ = false;
    std::string lastSent_;
    uint16_t lastSentWord_ = 0;
    uint16_t lastBlock_ = 0;
    uint32_t blocksBuilt_ = 0;
    uint16_t uploadBlock_ = 0;
    int silentWaits_ = 0;
};

void CheckUpload(const FuzzPeer& peer, LimitedStream& stream, int64_t limit)
{
    const std::vector<uint8_t>& bytes = stream.Bytes();
    const std::string stored(bytes.begin(), bytes.end());
    // Only blocks that arrived in order are stored, each once; a full disk may cut the last short.
    FUZZ_CHECK(stored.size() <= peer.expectedUpload.size());
    FUZZ_CHECK(peer.expectedUpload.compare(0, stored.size(), stored) == 0);
    if (static_cast<int64_t>(peer.expectedUpload.size()) > limit) {
        // The full disk is reported with how far the upload got.
        const Packet& last = peer.sent.back();
        FUZZ_CHECK(last.opcode == OpError && last.word == 3);
        const std::string text
            = "Unable to complete write request, progress halted at " + std::to_string(stream.Position()) + " bytes";
        FUZZ_CHECK(last.bytes.substr(4, last.bytes.size() - 5) == text);
    } else if (!peer.ErrorSent()) {
        FUZZ_CHECK(stored == peer.expectedUpload);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader input(data, size);
    const uint8_t flags = input.Byte();
    const auto direction = (flags & 1) ? TTransferDirection::Receive : TTransferDirection::Send;
    const auto requested = static_cast<int16_t>(input.Number(2));
    const int64_t length = input.Number(3) % 300000;
    const int32_t blockSize = AcceptedBlockSize(requested);

    TTransferSettings settings;
    settings.Direction = direction;
    settings.RequestedBlockSize = requested;
    settings.PeerAddress = "127.0.0.1";
    settings.PeerPort = Peer.Port;
    settings.Peer = Peer;
    // The channel never waits; the clock must not cut in, and every silence is one wait.
    settings.Schedule = {.FirstWaitMs = 600000, .LongestWaitMs = 600000, .GiveUpAfterMs = 3 * 600000, .WakeUpMs = 600000};

    FuzzPeer peer(input, direction, blockSize, AcknowledgesBlockSize(requested));
    if (direction == TTransferDirection::Send) {
        std::vector<uint8_t> source(static_cast<size_t>(length));
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = SourceByte(static_cast<int64_t>(i));
        }
        peer.sourceLength = length;
        TMemoryStream stream(std::move(source));
        TTransferLoop loop(peer, stream, settings);
        loop.Run();
        FUZZ_CHECK(loop.EndFlag() == peer.ShortBlockSent());
        FUZZ_CHECK(!peer.sent.empty());
        return 0;
    }
    const int64_t limit = (flags & 2) ? length : INT64_MAX;
    LimitedStream stream(limit);
    TTransferLoop loop(peer, stream, settings);
    loop.Run();
    CheckUpload(peer, stream, limit);
    return 0;
}
