#include "tftp/TrivialFTPServer.h"

#include <chrono>

#include "tftp/TransferRegistry.h"

namespace quarnel {

TTrivialFTPServer::TTrivialFTPServer()
    : transfers_(std::make_shared<TTransferRegistry>())
{
    DefaultPort = 69;
}

TTrivialFTPServer::~TTrivialFTPServer()
{
    // No new request may start a transfer while the object comes apart.
    try {
        SetActive(false);
    } catch (...) {
        // Closing sockets does not fail in a way anyone could act on here.
    }
    transfers_->ServerGone = true;
    transfers_->WakeAll();
    // A transfer notices within one receive wait (1500 ms); the rest is its goodbye.
    transfers_->WaitUntilIdle(std::chrono::milliseconds(2000));
}

void TTrivialFTPServer::NotifyTransferComplete(bool Success, const TPeerInfo& PeerInfo, bool WriteOperation)
{
    if (OnTransferComplete) {
        OnTransferComplete(*this, Success, PeerInfo, WriteOperation);
    }
}

void TTrivialFTPServer::NotifyTransferFailure(const TPeerInfo& PeerInfo, const std::exception_ptr& Failure)
{
    if (OnTransferFailure) {
        OnTransferFailure(*this, PeerInfo, Failure);
    }
}

void TTrivialFTPServer::NotifyTransferProgress(const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal)
{
    if (OnTransferProgress) {
        OnTransferProgress(*this, PeerInfo, BytesDone, BytesTotal);
    }
}

void TTrivialFTPServer::DoUDPRead(TStream& AData, TSocketHandle& ABinding)
{
    ProcessDatagram(AData, ABinding);
}

int TTrivialFTPServer::RunningTransfers() const
{
    return transfers_->Seated();
}

TransferMode TTrivialFTPServer::CheckTransferMode(const std::string& ModeWord)
{
    return ModeFromWord(ModeWord);
}

} // namespace quarnel
