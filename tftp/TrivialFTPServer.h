// The TFTP server object: listens on UDP port 69, turns each request into a transfer
// thread of its own, and tells the application through its events.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Stream.h"
#include "platform/Udp.h"
#include "tftp/Errors.h"
#include "tftp/Packets.h"
#include "tftp/ReadAnswer.h"
#include "tftp/RetransmitSchedule.h"
#include "tftp/TransferRegistry.h"

namespace quarnel {

// The peer of a request or transfer.
struct TPeerInfo {
    std::string PeerAddress; // dotted IPv4 text
    int32_t PeerPortNumber = 0;
    // The peer's hardware address as "aa:bb:cc:dd:ee:ff"; empty when unknown.
    std::string HardwareAddress{};
};

class TTrivialFTPServer;

// Asked on the request's thread (the main thread in the window) whether and what to
// serve. A grant without a stream has the server open (or, for a write, create) the
// named file itself. Whatever the answer holds is the server's from then on: a granted
// stream belongs to its transfer, which releases it before it reports its end.
using TAccessFileEvent
    = std::function<TRequestAnswer(TTrivialFTPServer& Sender, const std::string& FileName, const TPeerInfo& PeerInfo)>;
// The end of a transfer, on the main thread, after it has released its stream.
using TTransferCompleteEvent
    = std::function<void(TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, bool WriteOperation)>;

// How far a transfer has got, on the main thread: BytesDone so far and, when the stream
// knew it at the start, BytesTotal. Raised at most ten times a second per transfer and
// once more with the final count just before OnTransferComplete.
using TTransferProgressEvent = std::function<void(
    TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal)>;

// Why a transfer failed, on the main thread, just before its OnTransferComplete: the
// failure that ended it and was answered to the peer (its stream's, a time-out, the
// peer's ERROR). A transfer that ends well, or that never started, raises none.
using TTransferFailureEvent
    = std::function<void(TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, const std::exception_ptr& Failure)>;

// A request refused because every place in the table of transfers is held by a transfer
// whose peer answers: raised on the request's thread (the main thread in the window),
// just before the peer is sent its ERROR.
using TTransfersFullEvent = std::function<void(TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo)>;

// The text of that ERROR, code 3: the server's allocation for transfers is exceeded.
inline constexpr const char* TooManyTransfers = "too many transfers";

class TTrivialFTPServer : public TUDPServer {
public:
    TTrivialFTPServer(); // DefaultPort 69
    // Stops listening, then tells running transfers that their server is gone and waits
    // for them (serving the hand-over to the main thread meanwhile) at most about two
    // seconds: each looks at that news after every receive wait of 1500 ms, sends the
    // peer "Operation aborted", releases its stream and ends without a completion call.
    // Destroy the server on the main thread, as the window does with its components.
    ~TTrivialFTPServer() override;

    TAccessFileEvent OnReadFile;
    TAccessFileEvent OnWriteFile;
    TTransferCompleteEvent OnTransferComplete;
    TTransferProgressEvent OnTransferProgress;
    TTransferFailureEvent OnTransferFailure;
    TTransfersFullEvent OnTransfersFull;
    // At most this many transfers at once. A request that finds them all running
    // displaces the oldest whose peer has answered nothing yet (it ends as one that timed
    // out); when every peer answers, the request is refused with TooManyTransfers.
    int MaxTransfers = 64;
    // When transfers resend and give up; each takes it as it is when its request comes.
    TRetransmitSchedule RetransmitSchedule;
    // The hardware address of a request's sender ("aa:bb:cc:dd:ee:ff", empty when
    // unknown), asked on the listener thread so that the window never waits for it, and
    // only for a request that will be asked about: well formed, from a peer that has no
    // transfer running. It runs once per such request, while the listener waits for it:
    // it must answer from what the system already knows, without asking the network.
    // Set it before the server is switched on. Unset: every HardwareAddress stays empty.
    std::function<std::string(const std::string& ipv4)> LookUpHardwareAddress;

    // Called by a transfer at its end, on the main thread. Raises OnTransferComplete.
    virtual void NotifyTransferComplete(bool Success, const TPeerInfo& PeerInfo, bool WriteOperation);
    // Called by a transfer that failed, on the main thread. Raises OnTransferFailure.
    virtual void NotifyTransferFailure(const TPeerInfo& PeerInfo, const std::exception_ptr& Failure);
    // Called by a send transfer on the main thread. Raises OnTransferProgress.
    virtual void NotifyTransferProgress(const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal);

    // Handles one request datagram; called by the listener only.
    virtual void ProcessDatagram(TStream& AData, TSocketHandle& ABinding);

    // Transfers holding a place in the table now (at most MaxTransfers).
    int RunningTransfers() const;

    // Mode word to mode; raises ETFTPIllegalOperation for an unsupported word.
    TransferMode CheckTransferMode(const std::string& ModeWord);

protected:
    void DoUDPRead(TStream& AData, TSocketHandle& ABinding) override;
    void PrepareDelivery(const uint8_t* data, size_t size, const TSocketHandle& binding) override;
    virtual void ServeReadRequest(
        std::string FileName, TransferMode Mode, const TPeerInfo& PeerInfo, const TRequestedOptions& Options);
    virtual void ServeWriteRequest(
        std::string FileName, TransferMode Mode, const TPeerInfo& PeerInfo, const TRequestedOptions& Options);

private:
    friend class TTFTPServerThread;
    struct TParsedRequest {
        uint16_t Opcode = 0;
        std::string FileName;
        TransferMode Mode = ModeOctet;
        TRequestedOptions Options;
    };
    // What the listener found out about the datagram it is delivering: written on its
    // thread before the delivery, taken by the delivery, which the listener waits for.
    struct TLookedUp {
        std::string PeerAddress;
        int PeerPort = 0;
        std::string HardwareAddress;
    };
    // Raises, as the request handling answers, for a request that is not one.
    TParsedRequest ParseRequest(TStream& AData, const TSocketHandle& ABinding);
    void HandleRequest(TStream& AData, TSocketHandle& ABinding, const TLookedUp& lookedUp);
    // Asks the handler; returns its grant (its stream null when it gave none) or raises
    // the refusal's failure.
    TReadGrant AskHandler(const TAccessFileEvent& handler, const std::string& FileName, const TPeerInfo& PeerInfo);
    // A place for the request's transfer, taken before the application is asked, so that
    // a request that cannot have one costs it nothing; raises the refusal otherwise.
    TSeatHold TakeSeat(const TPeerInfo& PeerInfo);
    // A granted transfer whose thread could not be started, its stream released with it:
    // reported as ended without success, as its own end would have been.
    void EndUnstartedTransfer(const TPeerInfo& PeerInfo, bool WriteOperation) noexcept;

    std::shared_ptr<TTransferRegistry> transfers_; // shared with the transfers: see the destructor
    TLookedUp lookedUp_;
};

} // namespace quarnel
