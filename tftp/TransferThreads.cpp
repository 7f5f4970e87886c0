#include "tftp/TransferThreads.h"

#include <atomic>
#include <utility>

#include "platform/MainThread.h"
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
    const TPeerInfo& peerInfo, TReadGrant grant, const TRequestedOptions& options)
    : TThread(true)
    , direction_(direction)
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
    // Claimed first: only once entered does the destructor, which releases both, run.
    registry_->ClaimPeer(peerInfo.PeerAddress, peerInfo.PeerPortNumber);
    try {
        registry_->Enter();
    } catch (...) {
        registry_->ReleasePeer(peerInfo.PeerAddress, peerInfo.PeerPortNumber);
        throw;
    }
    claimedPeer_ = peerInfo;
    peerClaimed_ = true;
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
    ReleasePeer();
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
    // The peer is known and nobody else has a say in this transfer: the system may
    // drop strangers' datagrams itself and skip the address on every send. Without it,
    // the loop tells strangers apart as it always could.
    try {
        client_->ConnectToHost();
    } catch (const Exception&) {
        // The first send meets the same failure, and the loop answers it.
    }
    TClientChannel channel(*client_);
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
    ReleasePeer();
}

void TTFTPServerThread::ReleasePeer() noexcept
{
    if (std::exchange(peerClaimed_, false)) {
        registry_->ReleasePeer(claimedPeer_.PeerAddress, claimedPeer_.PeerPortNumber);
    }
}

void TTFTPServerThread::PostProgress(int64_t bytesDone) noexcept
{
    progressMailbox_->BytesDone.store(bytesDone, std::memory_order_relaxed);
    if (progressMailbox_->Pending.exchange(true)) {
        return; // the report still queued will carry this count
    }
    try {
        MainThread::Queue([mailbox = progressMailbox_, registry = registry_, owner = owner_, peerInfo = claimedPeer_,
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
    try {
        Synchronize([this] { ReportCompletion(); });
    } catch (...) {
        // The completion handler failed. The transfer is over either way, and it still
        // has to close its socket and go; there is nobody left to tell.
    }
    client_.reset();
}

void TTFTPServerThread::ReportCompletion()
{
    // On the main thread, where the server is destroyed too: once this flag is clear
    // here, the server stays alive for the whole call.
    if (registry_->ServerGone.load()) {
        return;
    }
    const TPeerInfo& peerInfo = claimedPeer_;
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

TTFTPServerSendFileThread::TTFTPServerSendFileThread(
    TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo, TReadGrant grant, const TRequestedOptions& options)
    : TTFTPServerThread(TTransferDirection::Send, owner, mode, peerInfo, std::move(grant), options)
{
    StartTransfer();
}

TTFTPServerReceiveFileThread::TTFTPServerReceiveFileThread(
    TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo, TReadGrant grant, const TRequestedOptions& options)
    : TTFTPServerThread(TTransferDirection::Receive, owner, mode, peerInfo, std::move(grant), options)
{
    StartTransfer();
}

} // namespace quarnel
