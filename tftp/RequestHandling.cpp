// What the server does with one datagram on its port: parse the request, ask the
// application, open the file when it hands back no stream, start the transfer. Every
// failure on the way is answered with one ERROR packet from the port the request came in on.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <variant>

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
    // Whatever the listener found out belongs to this datagram alone.
    const TLookedUp lookedUp = std::exchange(lookedUp_, TLookedUp{});
    // A peer whose transfer is still running asks again because our first answer was
    // slow to reach it: that transfer is its answer. A second one would race the first
    // for its port, and an ERROR would reach the port that is receiving DATA.
    if (transfers_->IsPeerBusy(peerAddress, peerPort)) {
        return;
    }
    try {
        HandleRequest(AData, ABinding, lookedUp);
    } catch (const ETFTPException& failure) {
        SendExceptionError(*this, peerAddress, peerPort, failure);
    } catch (const Exception& failure) {
        // Not a protocol refusal: the peer hears of it, and so does the listener.
        SendExceptionError(*this, peerAddress, peerPort, failure);
        throw;
    }
}

TTrivialFTPServer::TParsedRequest TTrivialFTPServer::ParseRequest(TStream& AData, const TSocketHandle& ABinding)
{
    uint8_t opcodeBytes[2];
    AData.ReadBuffer(opcodeBytes, 2);
    TParsedRequest request;
    request.Opcode = GetWord(opcodeBytes);
    if (request.Opcode != OpReadRequest && request.Opcode != OpWriteRequest) {
        throw ETFTPIllegalOperation("Unexpected operation from " + ABinding.PeerIP + ":" + std::to_string(ABinding.PeerPort));
    }
    std::string text(static_cast<size_t>(AData.Size() - AData.Position()), '\0');
    AData.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));

    std::string_view rest = text;
    request.FileName = std::string(TakeTextField(rest));
    const std::string modeWord(TakeTextField(rest));
    // The mode comes first, so a bad mode is what the peer hears of even when the option is bad too.
    request.Mode = CheckTransferMode(modeWord);
    request.Options = ParseRequestedOptions(rest);
    return request;
}

void TTrivialFTPServer::PrepareDelivery(const uint8_t* data, size_t size, const TSocketHandle& binding)
{
    lookedUp_ = TLookedUp{};
    if (!LookUpHardwareAddress || transfers_->IsPeerBusy(binding.PeerIP, binding.PeerPort)) {
        return;
    }
    // Parsed here once more, so that a malformed datagram (a scanner's, a flood's) costs
    // no look-up: the delivery parses it again and answers it.
    TMemoryStream datagram(std::vector<uint8_t>(data, data + size));
    try {
        const TParsedRequest request = ParseRequest(datagram, binding);
        if (!(request.Opcode == OpReadRequest ? OnReadFile : OnWriteFile)) {
            return; // refused without a question
        }
    } catch (const Exception&) {
        return;
    }
    lookedUp_ = TLookedUp{binding.PeerIP, binding.PeerPort, LookUpHardwareAddress(binding.PeerIP)};
}

void TTrivialFTPServer::HandleRequest(TStream& AData, TSocketHandle& ABinding, const TLookedUp& lookedUp)
{
    const TParsedRequest request = ParseRequest(AData, ABinding);
    TPeerInfo peerInfo{ABinding.PeerIP, ABinding.PeerPort};
    if (lookedUp.PeerAddress == peerInfo.PeerAddress && lookedUp.PeerPort == peerInfo.PeerPortNumber) {
        peerInfo.HardwareAddress = lookedUp.HardwareAddress;
    }
    if (request.Opcode == OpReadRequest) {
        ServeReadRequest(request.FileName, request.Mode, peerInfo, request.Options);
    } else {
        ServeWriteRequest(request.FileName, request.Mode, peerInfo, request.Options);
    }
}

TReadGrant TTrivialFTPServer::AskHandler(const TAccessFileEvent& handler, const std::string& FileName, const TPeerInfo& PeerInfo)
{
    const std::string denied = "Access to " + FileName + " denied";
    if (!handler) {
        throw ETFTPAccessViolation(denied);
    }
    TRequestAnswer answer = handler(*this, FileName, PeerInfo);
    if (auto* grant = std::get_if<TReadGrant>(&answer)) {
        return std::move(*grant);
    }
    const std::exception_ptr reason = std::get<TRequestRefusal>(answer).Reason;
    if (!reason) {
        throw ETFTPAccessViolation(denied);
    }
    try {
        std::rethrow_exception(reason);
    } catch (const Exception&) {
        throw; // its class says the code, its message the text
    } catch (const std::exception& failure) {
        // Not one of ours: the peer still hears why, under the code of no class.
        throw Exception(failure.what());
    } catch (...) {
        throw ETFTPAccessViolation(denied);
    }
}

TSeatHold TTrivialFTPServer::TakeSeat(const TPeerInfo& PeerInfo)
{
    // A transfer asked to give way notices at once, or at worst at the end of its
    // current receive wait.
    const std::chrono::milliseconds limit(std::max(0, RetransmitSchedule.WakeUpMs) + 1000);
    TSeatHold seat = transfers_->TakeSeat(PeerInfo.PeerAddress, PeerInfo.PeerPortNumber, MaxTransfers, limit);
    if (seat) {
        return seat;
    }
    if (OnTransfersFull) {
        OnTransfersFull(*this, PeerInfo);
    }
    throw ETFTPAllocationExceeded(TooManyTransfers);
}

void TTrivialFTPServer::EndUnstartedTransfer(const TPeerInfo& PeerInfo, bool WriteOperation) noexcept
{
    // Whoever granted the request may hold things for the transfer until it hears of its
    // end: a transfer whose thread never ran ends as any failed one does, its stream
    // released first.
    try {
        MainThread::Synchronize([&] { NotifyTransferComplete(false, PeerInfo, WriteOperation); });
    } catch (...) {
        // As at the end of a transfer: a failing completion handler changes nothing here.
    }
}

void TTrivialFTPServer::ServeReadRequest(
    std::string FileName, TransferMode Mode, const TPeerInfo& PeerInfo, const TRequestedOptions& Options)
{
    try {
        // Without a handler the answer is known without a place.
        TSeatHold seat = OnReadFile ? TakeSeat(PeerInfo) : TSeatHold{};
        TReadGrant grant = AskHandler(OnReadFile, FileName, PeerInfo);
        if (!grant.Stream) {
            grant.Stream = std::make_unique<TFileStream>(Utf8ToPath(FileName), fmOpenRead | fmShareDenyWrite);
            grant.Size.reset();
        }
        try {
            new TTFTPServerSendFileThread(*this, Mode, PeerInfo, std::move(seat), std::move(grant), Options);
        } catch (...) {
            EndUnstartedTransfer(PeerInfo, false);
            throw;
        }
    } catch (const EFOpenError& failure) {
        throw ETFTPFileNotFound(failure.Message());
    }
}

void TTrivialFTPServer::ServeWriteRequest(
    std::string FileName, TransferMode Mode, const TPeerInfo& PeerInfo, const TRequestedOptions& Options)
{
    try {
        TSeatHold seat = OnWriteFile ? TakeSeat(PeerInfo) : TSeatHold{};
        TReadGrant grant = AskHandler(OnWriteFile, FileName, PeerInfo);
        if (!grant.Stream) {
            grant.Stream = std::make_unique<TFileStream>(Utf8ToPath(FileName), fmCreate);
        }
        try {
            new TTFTPServerReceiveFileThread(*this, Mode, PeerInfo, std::move(seat), std::move(grant), Options);
        } catch (...) {
            EndUnstartedTransfer(PeerInfo, true);
            throw;
        }
    } catch (const EFCreateError& failure) {
        throw ETFTPAllocationExceeded(failure.Message());
    }
}

} // namespace quarnel
