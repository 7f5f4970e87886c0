#include "tftp/TransferThreads.h"

#include <atomic>
#include <utility>

#include "platform/MainThread.h"
#include "tftp/Errors.h"
#include "tftp/TransferRegistry.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

// The latest count and whether a hand-over carrying it is still queued: however slow the
// main thread, a transfer has at most one progress report waiting there, and the
// transfer never waits for it.
struct TTFTPServerThread::TProgressMailbox {
    std::atomic<int64_t> BytesDone{0};
    std::atomic<bool> Pending{false};
};

TTFTPServerThread::TTFTPServerThread(TTransferDirection direction, TTrivialFTPServer& owner, TransferMode /*mode*/,
    const TPeerInfo& peerInfo, TSeatHold seat, TReadGrant grant, const TRequestedOptions& options)
    : TThread(true)
    , direction_(direction)
    , seat_(std::move(seat))
    , stream_(std::move(grant.Stream))
    , client_(std::make_unique<TUDPClient>())
    , options_(options)
    , bytesTotal_(grant.Size)
    , progressMailbox_(std::make_shared<TProgressMailbox>())
    , owner_(&owner)
    , registry_(owner.transfers_)
    , schedule_(owner.RetransmitSchedule)
{
    // The mode is not kept: both modes move the bytes unchanged.
    client_->ReceiveTimeout = 1500;
    client_->Host = peerInfo.PeerAddress;
    client_->Port = peerInfo.PeerPortNumber;
    client_->BufferSize = DefaultBlockSize + TftpHeaderSize;
    FreeOnTerminate = true;
    // A transfer's deepest call is a stream's read, which keeps its buffers on the heap:
    // a quarter of a MiB is many times what it uses, and with the table full the
    // transfers hold 16 MiB of address space instead of half a GiB.
    StackSize = 256 * 1024;
    peer_ = peerInfo;
    registry_->Enter();
}

void TTFTPServerThread::StartTransfer()
{
    // Set before the start: from then on the thread may end and free the object at any moment.
    started_ = true;
    try {
        Start();
    } catch (...) {
        started_ = false;
        throw;
    }
}

TTFTPServerThread::~TTFTPServerThread()
{
    // A transfer that never started has nothing to report: whoever tried to start it does.
    if (started_) {
        Finish();
    }
    StopExchanging();
    seat_.Release();
    registry_->Leave();
}

namespace {

std::optional<int64_t> KnownRemainingSizeOf(TStream& stream) noexcept
{
    try {
        return stream.KnownRemainingSize();
    } catch (...) {
        // Not knowing the size is allowed; failing over it is not.
        return std::nullopt;
    }
}

} // namespace

namespace {

// The transfer's own socket, which tells the table where a request to give way reaches
// it once its first packet has gone out (and with it, the system has given it a port).
class TSeatedChannel : public TClientChannel {
public:
    TSeatedChannel(TUDPClient& client, TSeatHold& seat)
        : TClientChannel(client)
        , client_(client)
        , seat_(seat)
    {
    }
    void Send(const uint8_t* data, size_t size) override
    {
        TClientChannel::Send(data, size);
        if (std::exchange(listening_, true)) {
            return;
        }
        if (!seat_.Registry().Listening(seat_.Seat(), static_cast<uint16_t>(client_.LocalPort()))) {
            throw ETFTPGaveWay();
        }
    }

private:
    TUDPClient& client_;
    TSeatHold& seat_;
    bool listening_ = false;
};

} // namespace

void TTFTPServerThread::Execute()
{
    TTransferSettings settings;
    settings.Direction = direction_;
    settings.RequestedBlockSize = options_.BlockSize;
    settings.OptionAckClosingZero = options_.BlockSizeFirst;
    settings.PeerAddress = client_->Host;
    settings.PeerPort = client_->Port;
    settings.Peer = TIPv4Endpoint{ParseIPv4(client_->Host), static_cast<uint16_t>(client_->Port)};
    settings.Schedule = schedule_;
    settings.StopRequested = &registry_->ServerGone;
    settings.GiveWayRequested = &seat_.Seat().GiveWay;
    settings.PeerAnswered = [this] {
        if (!seat_.Registry().Answered(seat_.Seat())) {
            return false;
        }
        // The peer is known now and nobody else has a say in this transfer: the system
        // may drop strangers' datagrams itself and skip the address on every send. Not
        // before: until its peer answers, a transfer may be asked to give way, and that
        // request comes as a datagram from elsewhere. Without it, the loop tells
        // strangers apart as it always could.
        try {
            client_->ConnectToHost();
        } catch (const Exception&) {
            // The next send meets the same failure, and the loop answers it.
        }
        return true;
    };
    std::optional<TTransferProgressMeter> progress;
    if (direction_ == TTransferDirection::Send) {
        if (!bytesTotal_) {
            bytesTotal_ = KnownRemainingSizeOf(*stream_);
        }
        // Zero is how a client asks, and curl refuses it as an answer: an empty image is
        // announced by its empty first block instead.
        if (options_.TransferSize && bytesTotal_.value_or(0) > 0) {
            settings.AnnouncedTransferSize = bytesTotal_;
        }
        progress.emplace([this](int64_t bytesDone) { PostProgress(bytesDone); });
        settings.Progress = &*progress;
    }
    TSeatedChannel channel(*client_, seat_);
    TTransferLoop loop(channel, *stream_, std::move(settings));
    loop.Run();
    endFlag_ = loop.EndFlag();
    failure_ = loop.Failure();
    // A sender that ends well has sent everything, acknowledged or not (the last ACK may
    // be lost); one that fails has got as far as the peer confirmed.
    if (progress) {
        finalBytesDone_ = endFlag_ ? loop.DataBytesSent() : progress->BytesDone();
    }
    // The peer is done with this transfer: a request from it now is a new one.
    StopExchanging();
}

void TTFTPServerThread::StopExchanging() noexcept
{
    if (std::exchange(exchanging_, false) && seat_) {
        seat_.Registry().StopExchanging(seat_.Seat());
    }
}

void TTFTPServerThread::PostProgress(int64_t bytesDone) noexcept
{
    progressMailbox_->BytesDone.store(bytesDone, std::memory_order_relaxed);
    if (progressMailbox_->Pending.exchange(true)) {
        return; // the report still queued will carry this count
    }
    try {
        MainThread::Queue([mailbox = progressMailbox_, registry = registry_, owner = owner_, peerInfo = peer_,
                              bytesTotal = bytesTotal_] {
            mailbox->Pending.store(false);
            // On the main thread, where the server is destroyed: see ReportCompletion.
            if (registry->ServerGone.load()) {
                return;
            }
            owner->NotifyTransferProgress(peerInfo, mailbox->BytesDone.load(std::memory_order_relaxed), bytesTotal);
        });
    } catch (...) {
        // A report that cannot be queued is skipped; the transfer itself goes on.
        progressMailbox_->Pending.store(false);
    }
}

void TTFTPServerThread::Finish() noexcept
{
    stream_.reset();
    // The socket and the place go before the report, which waits for the main thread:
    // a new request, handled there, may be waiting for this place.
    StopExchanging();
    client_.reset();
    seat_.Release();
    try {
        Synchronize([this] { ReportCompletion(); });
    } catch (...) {
        // The completion handler failed. The transfer is over either way; there is
        // nobody left to tell.
    }
}

void TTFTPServerThread::ReportCompletion()
{
    // On the main thread, where the server is destroyed too: once this flag is clear
    // here, the server stays alive for the whole call.
    if (registry_->ServerGone.load()) {
        return;
    }
    const TPeerInfo& peerInfo = peer_;
    if (direction_ == TTransferDirection::Send) {
        try {
            owner_->NotifyTransferProgress(peerInfo, finalBytesDone_, bytesTotal_);
        } catch (...) {
            // How far it got is news; the end itself must still be told.
        }
    }
    if (failure_) {
        try {
            owner_->NotifyTransferFailure(peerInfo, failure_);
        } catch (...) {
            // Why it failed is news; the end itself must still be told.
        }
    }
    owner_->NotifyTransferComplete(endFlag_, peerInfo, direction_ == TTransferDirection::Receive);
}

TTFTPServerSendFileThread::TTFTPServerSendFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo,
    TSeatHold seat, TReadGrant grant, const TRequestedOptions& options)
    : TTFTPServerThread(TTransferDirection::Send, owner, mode, peerInfo, std::move(seat), std::move(grant), options)
{
    StartTransfer();
}

TTFTPServerReceiveFileThread::TTFTPServerReceiveFileThread(TTrivialFTPServer& owner, TransferMode mode,
    const TPeerInfo& peerInfo, TSeatHold seat, TReadGrant grant, const TRequestedOptions& options)
    : TTFTPServerThread(TTransferDirection::Receive, owner, mode, peerInfo, std::move(seat), std::move(grant), options)
{
    StartTransfer();
}

} // namespace quarnel
