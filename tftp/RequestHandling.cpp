// What the server does with one datagram on its port: parse the request, ask the
// application, open the file when it hands back no stream, start the transfer. Every
// failure on the way is answered with one ERROR packet from the port the request came in on.
#include <string_view>

#include "platform/MainThread.h"
#include "tftp/ErrorPackets.h"
#include "tftp/TransferRegistry.h"
#include "tftp/TransferThreads.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

void TTrivialFTPServer::ProcessDatagram(TStream& AData, TSocketHandle& ABinding)
{
    // A failure of the application's own look at the datagram is not the peer's business.
    if (OnUDPRead) {
        OnUDPRead(*this, AData, ABinding);
    }
    const std::string peerAddress = ABinding.PeerIP;
    const int peerPort = ABinding.PeerPort;
    // A peer whose transfer is still running asks again because our first answer was
    // slow to reach it: that transfer is its answer. A second one would race the first
    // for its port, and an ERROR would reach the port that is receiving DATA.
    if (transfers_->IsPeerBusy(peerAddress, peerPort)) {
        return;
    }
    try {
        HandleRequest(AData, ABinding);
    } catch (const ETFTPException& failure) {
        SendExceptionError(*this, peerAddress, peerPort, failure);
    } catch (const Exception& failure) {
        // Not a protocol refusal: the peer hears of it, and so does the listener.
        SendExceptionError(*this, peerAddress, peerPort, failure);
        throw;
    }
}

void TTrivialFTPServer::HandleRequest(TStream& AData, TSocketHandle& ABinding)
{
    uint8_t opcodeBytes[2];
    AData.ReadBuffer(opcodeBytes, 2);
    const uint16_t opcode = GetWord(opcodeBytes);
    if (opcode != OpReadRequest && opcode != OpWriteRequest) {
        throw ETFTPIllegalOperation("Unexpected operation from " + ABinding.PeerIP + ":" + std::to_string(ABinding.PeerPort));
    }
    std::string text(static_cast<size_t>(AData.Size() - AData.Position()), '\0');
    AData.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));

    std::string_view rest = text;
    const std::string fileName(TakeTextField(rest));
    const std::string modeWord(TakeTextField(rest));
    // The mode comes first, so a bad mode is what the peer hears of even when the option is bad too.
    const TransferMode mode = CheckTransferMode(modeWord);
    const TRequestedOptions options = ParseRequestedOptions(rest);
    const TPeerInfo peerInfo{ABinding.PeerIP, ABinding.PeerPort};
    if (opcode == OpReadRequest) {
        ServeReadRequest(fileName, mode, peerInfo, options);
    } else {
        ServeWriteRequest(fileName, mode, peerInfo, options);
    }
}

std::unique_ptr<TStream> TTrivialFTPServer::AskHandler(
    const TAccessFileEvent& handler, std::string& FileName, const TPeerInfo& PeerInfo, bool& FreeStreamOnComplete)
{
    bool grantAccess = true;
    TStream* stream = nullptr;
    FreeStreamOnComplete = true;
    if (handler) {
        handler(*this, FileName, PeerInfo, grantAccess, stream, FreeStreamOnComplete);
    } else {
        grantAccess = false;
    }
    // A stream handed back with a refusal stays with the handler.
    if (!grantAccess) {
        throw ETFTPAccessViolation("Access to " + FileName + " denied");
    }
    return std::unique_ptr<TStream>(stream);
}

void TTrivialFTPServer::EndUnstartedTransfer(
    const TPeerInfo& PeerInfo, std::unique_ptr<TStream> stream, bool freeStream, bool WriteOperation) noexcept
{
    // Whoever granted the request may hold things for the transfer until it hears of its
    // end (the window keeps the image file open): a transfer whose thread never ran ends
    // as any failed one does, its stream released first when it was the transfer's to release.
    if (freeStream) {
        stream.reset();
    }
    try {
        MainThread::Synchronize([&] { NotifyTransferComplete(false, PeerInfo, stream.release(), WriteOperation); });
    } catch (...) {
        // As at the end of a transfer: a failing completion handler changes nothing here.
    }
}

void TTrivialFTPServer::ServeReadRequest(
    std::string FileName, TransferMode Mode, const TPeerInfo& PeerInfo, const TRequestedOptions& Options)
{
    try {
        bool freeStream = true;
        std::unique_ptr<TStream> stream = AskHandler(OnReadFile, FileName, PeerInfo, freeStream);
        if (!stream) {
            stream = std::make_unique<TFileStream>(Utf8ToPath(FileName), fmOpenRead | fmShareDenyWrite);
            freeStream = true;
        }
        try {
            new TTFTPServerSendFileThread(*this, Mode, PeerInfo, stream.get(), freeStream, Options);
        } catch (...) {
            EndUnstartedTransfer(PeerInfo, std::move(stream), freeStream, false);
            throw;
        }
        stream.release(); // the transfer owns it now
    } catch (const EFOpenError& failure) {
        throw ETFTPFileNotFound(failure.Message());
    }
}

void TTrivialFTPServer::ServeWriteRequest(
    std::string FileName, TransferMode Mode, const TPeerInfo& PeerInfo, const TRequestedOptions& Options)
{
    try {
        bool freeStream = true;
        std::unique_ptr<TStream> stream = AskHandler(OnWriteFile, FileName, PeerInfo, freeStream);
        if (!stream) {
            stream = std::make_unique<TFileStream>(Utf8ToPath(FileName), fmCreate);
            freeStream = true;
        }
        try {
            new TTFTPServerReceiveFileThread(*this, Mode, PeerInfo, stream.get(), freeStream, Options);
        } catch (...) {
            EndUnstartedTransfer(PeerInfo, std::move(stream), freeStream, true);
            throw;
        }
        stream.release(); // the transfer owns it now
    } catch (const EFCreateError& failure) {
        throw ETFTPAllocationExceeded(failure.Message());
    }
}

} // namespace quarnel
