#include "tftp/TransferThreads.h"

#include <utility>

#include "tftp/TransferRegistry.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

TTFTPServerThread::TTFTPServerThread(TTransferDirection direction, TTrivialFTPServer& owner, TransferMode /*mode*/,
    const TPeerInfo& peerInfo, TStream* stream, bool freeStreamOnComplete, int32_t requestedBlockSize)
    : TThread(true)
    , direction_(direction)
    , stream_(stream)
    , client_(std::make_unique<TUDPClient>())
    , requestedBlockSize_(requestedBlockSize)
    , freeStreamOnComplete_(freeStreamOnComplete)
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
    // A transfer that never started leaves its stream to whoever tried to start it.
    if (started_) {
        Finish();
    }
    registry_->Leave();
}

void TTFTPServerThread::Execute()
{
    TTransferSettings settings;
    settings.Direction = direction_;
    settings.RequestedBlockSize = requestedBlockSize_;
    settings.PeerAddress = client_->Host;
    settings.PeerPort = client_->Port;
    settings.Peer = TIPv4Endpoint{ParseIPv4(client_->Host), static_cast<uint16_t>(client_->Port)};
    settings.Schedule = schedule_;
    settings.StopRequested = &registry_->ServerGone;
    TClientChannel channel(*client_);
    TTransferLoop loop(channel, *stream_, std::move(settings));
    loop.Run();
    endFlag_ = loop.EndFlag();
}

void TTFTPServerThread::Finish() noexcept
{
    // The stream goes first: an inflating stream must be released while the file it
    // reads is still open, and the completion handler is where that file is closed.
    if (freeStreamOnComplete_) {
        delete std::exchange(stream_, nullptr);
    }
    try {
        Synchronize([this] { ReportCompletion(); });
    } catch (...) {
        // The completion handler failed. The transfer is over either way, and it still
        // has to close its socket and go; there is nobody left to tell.
    }
    // Still ours only when nobody could be handed the stream: the server is gone.
    delete std::exchange(stream_, nullptr);
    client_.reset();
}

void TTFTPServerThread::ReportCompletion()
{
    // On the main thread, where the server is destroyed too: once this flag is clear
    // here, the server stays alive for the whole call.
    if (registry_->ServerGone.load()) {
        return;
    }
    const TPeerInfo peerInfo{client_->Host, client_->Port};
    TStream* const stream = std::exchange(stream_, nullptr);
    owner_->NotifyTransferComplete(endFlag_, peerInfo, stream, direction_ == TTransferDirection::Receive);
}

TTFTPServerSendFileThread::TTFTPServerSendFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo,
    TStream* stream, bool freeStreamOnComplete, int32_t requestedBlockSize)
    : TTFTPServerThread(TTransferDirection::Send, owner, mode, peerInfo, stream, freeStreamOnComplete, requestedBlockSize)
{
    StartTransfer();
}

TTFTPServerReceiveFileThread::TTFTPServerReceiveFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo,
    TStream* stream, bool freeStreamOnComplete, int32_t requestedBlockSize)
    : TTFTPServerThread(TTransferDirection::Receive, owner, mode, peerInfo, stream, freeStreamOnComplete, requestedBlockSize)
{
    StartTransfer();
}

} // namespace quarnel
