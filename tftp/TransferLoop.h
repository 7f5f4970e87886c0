// The one transfer loop shared by both directions: build a packet when the last one
// was answered, send it, wait for the peer, act on the reply; resend on silence, each
// wait longer than the one before, and give up on a peer whose answers have not moved
// the transfer on within the schedule's time. Every failure inside is answered here
// with one ERROR packet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/Udp.h"
#include "tftp/Packets.h"
#include "tftp/RetransmitSchedule.h"
#include "tftp/TransferChannel.h"
#include "tftp/TransferProgress.h"

namespace quarnel {

enum class TTransferDirection { Send, Receive };

struct TTransferSettings {
    TTransferDirection Direction = TTransferDirection::Send;
    int32_t RequestedBlockSize = 0; // 0 or below: no option; AcknowledgesBlockSize says when an OACK goes out
    // Send direction: the exact number of bytes that will be sent, to be announced when
    // the peer asked for "tsize"; left empty when the size is unknown or was not asked.
    std::optional<int64_t> AnnouncedTransferSize;
    // The OACK ends with an extra zero byte (see BuildOptionAck).
    bool OptionAckClosingZero = true;
    // Send direction: counts every DATA block the peer acknowledges, and is given the
    // clock at every send to report when due; none when null.
    TTransferProgressMeter* Progress = nullptr;
    // The peer as text for messages, and as a binary endpoint to recognise its datagrams.
    std::string PeerAddress;
    int PeerPort = 0;
    TIPv4Endpoint Peer;
    TRetransmitSchedule Schedule;
    // Looked at after every receive (at least every Schedule.WakeUpMs); when set the
    // transfer is abandoned.
    const std::atomic<bool>* StopRequested = nullptr;
    // Looked at with StopRequested; when set the transfer ends as one whose peer timed
    // out (ETFTPGaveWay): a new request has taken its place.
    const std::atomic<bool>* GiveWayRequested = nullptr;
    // Called once, at the peer's first answer that moves the transfer on. False: the
    // transfer was asked to give way meanwhile, and does.
    std::function<bool()> PeerAnswered;
};

class TTransferLoop {
public:
    TTransferLoop(TTransferChannel& channel, TStream& stream, TTransferSettings settings);

    // Runs the transfer to its end, normal or not. Never raises: a failure is answered
    // with an ERROR packet (when that can still be sent) and ends the loop.
    void Run() noexcept;

    // Send direction: the last, short block has been read. Receive direction: the last
    // DATA received was short. This is what the completion reports as Success.
    bool EndFlag() const { return endFlag_; }
    int32_t BlockSize() const { return packetSize_ - TftpHeaderSize; }
    // Send direction: the data bytes of every DATA block built and sent so far.
    int64_t DataBytesSent() const { return dataBytesSent_; }
    // The failure that ended the transfer and was answered to the peer (the stream's, a
    // time-out, the peer's ERROR); empty after a normal end.
    std::exception_ptr Failure() const { return failure_; }

private:
    using Clock = std::chrono::steady_clock;

    void Prepare();
    bool Pass(); // true when the loop ends normally
    bool GiveUp() const; // the packet's time is up: a normal end or "Timeout"
    void BuildNext();
    void BuildNextData();
    int32_t ReadBlock(uint8_t* data);
    void ReadAhead() noexcept;
    // Waits for the peer's datagram up to the moment until, given the clock as just read
    // (now); 0 when none came.
    int32_t ReceiveFromPeer(Clock::time_point now, Clock::time_point until);
    int32_t ReceiveOnce(int timeoutMs, TIPv4Endpoint& sender, Clock::time_point now);
    void ThrowIfStopRequested() const;
    void NotePeerAnswered();
    bool HandleReply(int32_t size);
    bool HandleAck(uint16_t block);
    void HandleData(uint16_t block, int32_t size);
    void AnswerFailure(const Exception& failure);
    void SendErrorToPeer(uint16_t code, const std::string& message);
    [[noreturn]] void FailUnexpected() const;

    TTransferChannel& channel_;
    TStream& stream_;
    TTransferSettings settings_;

    int32_t packetSize_ = 0; // block size + header: the size of a full packet
    // Buffers are allocated once; every block is read straight behind the header of an
    // outgoing packet and written straight from behind the header of the incoming one.
    std::vector<uint8_t> outgoing_;
    std::vector<uint8_t> incoming_;
    // Send direction: the next block, read while the peer's ACK is awaited so that the
    // ACK is answered without waiting for the stream (an inflating one above all). The
    // wire and the end flag are as without it: the block only goes out, and a stream
    // failure is only raised, when the block is due.
    enum class TReadAhead { None, Ready, Failed };
    std::vector<uint8_t> spare_;
    int32_t spareCount_ = 0;
    std::exception_ptr spareFailure_;
    TReadAhead readAhead_ = TReadAhead::None;
    int32_t outgoingSize_ = 0; // 0: build the next packet first
    uint16_t block_ = 0;
    // The packet's waits that ran out, and their scheduled lengths added up: they set the
    // next wait and end the transfer even where a channel returns before its time.
    int silentWaits_ = 0;
    int silentMs_ = 0;
    // A packet's time runs from its first send: no wait goes past it, and answers that
    // do not move the transfer on (an old ACK or DATA, resent for at once) neither
    // extend it nor shorten the waits again.
    static constexpr Clock::time_point NotSentYet = Clock::time_point::max();
    Clock::time_point progressDeadline_ = NotSentYet;
    bool endFlag_ = false;
    bool peerAnswered_ = false;
    std::exception_ptr failure_;
    int64_t dataBytesSent_ = 0;
};

} // namespace quarnel
