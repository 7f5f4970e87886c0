#include "tftp/TransferLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "tftp/ErrorPackets.h"
#include "tftp/Errors.h"

namespace quarnel {

TTransferLoop::TTransferLoop(TTransferChannel& channel, TStream& stream, TTransferSettings settings)
    : channel_(channel)
    , stream_(stream)
    , settings_(std::move(settings))
{
}

void TTransferLoop::Run() noexcept
{
    try {
        Prepare();
        while (!Pass()) { }
    } catch (const Exception& failure) {
        failure_ = std::current_exception();
        AnswerFailure(failure);
    } catch (...) {
        // Not one of ours (memory exhausted, say): nothing sensible to tell the peer.
    }
}

void TTransferLoop::Prepare()
{
    endFlag_ = false;
    peerAnswered_ = false;
    failure_ = nullptr;
    const bool withOption = AcknowledgesBlockSize(settings_.RequestedBlockSize);
    packetSize_ = AcceptedBlockSize(settings_.RequestedBlockSize) + TftpHeaderSize;
    outgoing_.assign(static_cast<size_t>(packetSize_), 0);
    incoming_.assign(static_cast<size_t>(packetSize_), 0);
    if (settings_.Direction == TTransferDirection::Send) {
        spare_.assign(static_cast<size_t>(packetSize_), 0);
    }
    readAhead_ = TReadAhead::None;
    outgoingSize_ = 0;
    const std::string oack = BuildOptionAck(
        withOption ? std::optional(BlockSize()) : std::nullopt, settings_.AnnouncedTransferSize, settings_.OptionAckClosingZero);
    if (!oack.empty()) {
        std::memcpy(outgoing_.data(), oack.data(), oack.size());
        outgoingSize_ = static_cast<int32_t>(oack.size());
    }
    block_ = 0;
    silentWaits_ = 0;
    silentMs_ = 0;
    progressDeadline_ = NotSentYet;
}

bool TTransferLoop::Pass()
{
    const TRetransmitSchedule& schedule = settings_.Schedule;
    if (outgoingSize_ == 0) {
        BuildNext();
        silentWaits_ = 0;
        silentMs_ = 0;
        progressDeadline_ = NotSentYet;
    }
    if (silentMs_ >= schedule.GiveUpAfterMs) {
        return GiveUp();
    }
    // The one reading of the clock in a block's round trip: the packet's time, the wait's
    // start and the progress report all take it.
    const Clock::time_point sent = Clock::now();
    channel_.Send(outgoing_.data(), static_cast<size_t>(outgoingSize_));
    if (progressDeadline_ == NotSentYet) {
        // However often the peer makes the packet go out again meanwhile, it gets this
        // long to move on.
        progressDeadline_ = sent + std::chrono::milliseconds(schedule.GiveUpAfterMs);
    }
    if (settings_.Progress) {
        settings_.Progress->ReportIfDue(sent);
    }
    ReadAhead();
    const int waitMs = std::max(1, std::min(schedule.WaitAfter(silentWaits_), schedule.GiveUpAfterMs - silentMs_));
    const Clock::time_point waitEnd = std::min(sent + std::chrono::milliseconds(waitMs), progressDeadline_);
    const int32_t size = ReceiveFromPeer(sent, waitEnd);
    if (size == 0) {
        // A receiver's last ACK needs no answer: silence after it is the normal end.
        if (settings_.Direction == TTransferDirection::Receive && endFlag_) {
            return true;
        }
        if (waitEnd == progressDeadline_) {
            return GiveUp();
        }
        ++silentWaits_;
        silentMs_ += waitMs;
        return false;
    }
    return HandleReply(size);
}

bool TTransferLoop::GiveUp() const
{
    // The last block went out and no answer moved the transfer on: the peer may well
    // have got it and gone, as RFC 1350 lets it. There is nothing to report.
    if (settings_.Direction == TTransferDirection::Send && endFlag_) {
        return true;
    }
    throw ETFTPIllegalOperation("Timeout");
}

void TTransferLoop::BuildNext()
{
    if (settings_.Direction == TTransferDirection::Send) {
        BuildNextData();
        return;
    }
    PutWord(outgoing_.data(), OpAck);
    PutWord(outgoing_.data() + 2, block_);
    outgoingSize_ = TftpHeaderSize;
}

void TTransferLoop::BuildNextData()
{
    ++block_; // wraps from 65535 to 0, as the peers expect
    int32_t got = 0;
    if (readAhead_ == TReadAhead::Ready) {
        // The block was read while the peer's ACK was awaited: the spare packet becomes
        // the outgoing one, no bytes move.
        std::swap(outgoing_, spare_);
        got = spareCount_;
    } else if (readAhead_ == TReadAhead::Failed) {
        readAhead_ = TReadAhead::None;
        std::rethrow_exception(std::exchange(spareFailure_, nullptr));
    } else {
        got = ReadBlock(outgoing_.data() + TftpHeaderSize);
    }
    readAhead_ = TReadAhead::None;
    PutWord(outgoing_.data(), OpData);
    PutWord(outgoing_.data() + 2, block_);
    outgoingSize_ = TftpHeaderSize + got;
    dataBytesSent_ += got;
    endFlag_ = got < BlockSize();
}

int32_t TTransferLoop::ReadBlock(uint8_t* data)
{
    // A short read means the end of the data; keep asking until the block is full or
    // the stream has nothing more, so that a stream that hands out less than asked
    // can never cut the image short.
    const int32_t want = BlockSize();
    int32_t got = 0;
    while (got < want) {
        const int32_t n = stream_.Read(data + got, want - got);
        if (n <= 0) {
            break;
        }
        got += n;
    }
    return got;
}

void TTransferLoop::ReadAhead() noexcept
{
    // Only while a further block will be wanted, and once per block: resends reuse it.
    if (settings_.Direction != TTransferDirection::Send || endFlag_ || readAhead_ != TReadAhead::None) {
        return;
    }
    try {
        spareCount_ = ReadBlock(spare_.data() + TftpHeaderSize);
        readAhead_ = TReadAhead::Ready;
    } catch (...) {
        // Kept until the block is due: the peer hears of a damaged stream exactly when
        // it would have without the read-ahead, and not at all if it never asks.
        spareFailure_ = std::current_exception();
        readAhead_ = TReadAhead::Failed;
    }
}

int32_t TTransferLoop::ReceiveFromPeer(Clock::time_point now, Clock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (left <= 0) {
            return 0;
        }
        // In slices, so that a long back-off does not keep a transfer from seeing that its
        // server is gone.
        const int slice = static_cast<int>(std::min<int64_t>(left, std::max(1, settings_.Schedule.WakeUpMs)));
        TIPv4Endpoint sender;
        const int32_t size = ReceiveOnce(slice, sender, now);
        ThrowIfStopRequested();
        if (sender == settings_.Peer) {
            return size;
        }
        if (sender == TIPv4Endpoint{}) {
            // The slice ran out. It counts as whole even if the channel came back early,
            // so that the wait always ends.
            now = std::max(Clock::now(), now + std::chrono::milliseconds(slice));
        } else {
            // A stranger's datagram does not restart the wait: the peer's time-out stays
            // what it is however busy the port is.
            now = Clock::now();
        }
    }
}

int32_t TTransferLoop::ReceiveOnce(int timeoutMs, TIPv4Endpoint& sender, Clock::time_point now)
{
    try {
        return channel_.Receive(incoming_.data(), packetSize_, timeoutMs, sender, now);
    } catch (const EDatagramTooLong& tooLong) {
        // Anyone can send to this port: a stranger's oversized datagram is as foreign as
        // any other of theirs, and must not end the player's transfer.
        if (tooLong.Sender() == settings_.Peer || tooLong.Sender() == TIPv4Endpoint{}) {
            throw;
        }
        sender = tooLong.Sender();
        return 0;
    }
}

void TTransferLoop::ThrowIfStopRequested() const
{
    if (settings_.StopRequested && settings_.StopRequested->load(std::memory_order_relaxed)) {
        throw EAbort();
    }
    if (settings_.GiveWayRequested && settings_.GiveWayRequested->load(std::memory_order_relaxed)) {
        throw ETFTPGaveWay();
    }
}

void TTransferLoop::NotePeerAnswered()
{
    if (std::exchange(peerAnswered_, true)) {
        return;
    }
    if (settings_.PeerAnswered && !settings_.PeerAnswered()) {
        throw ETFTPGaveWay();
    }
}

bool TTransferLoop::HandleReply(int32_t size)
{
    const uint8_t* const reply = incoming_.data();
    if (size >= 2 && GetWord(reply) == OpError) {
        throw EAbort();
    }
    // Too short to hold an opcode and a block number: whatever it was meant to be, it
    // is not a step of this transfer.
    if (size < TftpHeaderSize) {
        FailUnexpected();
    }
    const uint16_t opcode = GetWord(reply);
    const uint16_t block = GetWord(reply + 2);
    if (settings_.Direction == TTransferDirection::Send) {
        if (opcode != OpAck) {
            FailUnexpected();
        }
        return HandleAck(block);
    }
    if (opcode != OpData) {
        FailUnexpected();
    }
    HandleData(block, size);
    return false;
}

bool TTransferLoop::HandleAck(uint16_t block)
{
    // Any other number leaves the packet in place, so it goes out again at once; that
    // holds for the last block as well, which a peer that lost it asks for this way.
    if (block != block_) {
        return false;
    }
    NotePeerAnswered();
    if (settings_.Progress && GetWord(outgoing_.data()) == OpData) {
        // Reported, when due, at the next send: that reads the clock anyway.
        settings_.Progress->Count(outgoingSize_ - TftpHeaderSize);
    }
    outgoingSize_ = 0;
    return endFlag_;
}

void TTransferLoop::HandleData(uint16_t block, int32_t size)
{
    if (block == static_cast<uint16_t>(block_ + 1)) {
        NotePeerAnswered();
        stream_.WriteBuffer(incoming_.data() + TftpHeaderSize, size - TftpHeaderSize);
        outgoingSize_ = 0;
        ++block_;
    }
    endFlag_ = size < packetSize_;
}

void TTransferLoop::FailUnexpected() const
{
    throw ETFTPIllegalOperation("Unexpected operation from " + settings_.PeerAddress + ":" + std::to_string(settings_.PeerPort));
}

void TTransferLoop::AnswerFailure(const Exception& failure)
{
    try {
        if (settings_.Direction == TTransferDirection::Receive && dynamic_cast<const EWriteError*>(&failure)) {
            SendErrorToPeer(
                3, "Unable to complete write request, progress halted at " + std::to_string(stream_.Position()) + " bytes");
        } else {
            SendErrorToPeer(ErrorCodeFor(failure), failure.Message());
        }
    } catch (...) {
        // The peer cannot be told; the transfer is over all the same.
    }
}

void TTransferLoop::SendErrorToPeer(uint16_t code, const std::string& message)
{
    const std::string packet = BuildErrorPacket(code, message);
    channel_.Send(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
}

} // namespace quarnel
