// One thread per accepted request, each with its own UDP socket (and so its own port):
// the send direction serves a read request, the receive direction a write request.
// A transfer owns itself from the moment it starts: nobody keeps or stops it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "platform/Stream.h"
#include "platform/Thread.h"
#include "platform/Udp.h"
#include "tftp/Packets.h"
#include "tftp/ReadAnswer.h"
#include "tftp/TransferLoop.h"
#include "tftp/TransferRegistry.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

class TTrivialFTPServer;
class TTransferRegistry;
struct TPeerInfo;

class TTFTPServerThread : public TThread {
public:
    ~TTFTPServerThread() override;

protected:
    // Fills every field; the leaf starts the thread once the object is whole.
    TTFTPServerThread(TTransferDirection direction, TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo,
        TSeatHold seat, TReadGrant grant, const TRequestedOptions& options);
    void StartTransfer();
    void Execute() override;

private:
    void Finish() noexcept;
    void ReportCompletion();
    void StopExchanging() noexcept;
    // Hands the count to the main thread without waiting; at most one report waits there at a time.
    void PostProgress(int64_t bytesDone) noexcept;

    const TTransferDirection direction_;
    // The transfer's place in its server's table, given back before its end is reported.
    TSeatHold seat_;
    // Released before the end is reported: an inflating stream must go while the file it
    // reads is still open, and the completion handler is where that file is closed.
    std::unique_ptr<TStream> stream_;
    std::unique_ptr<TUDPClient> client_;
    TRequestedOptions options_;
    // Known at the start of a send (from the grant, else from the stream); announced as
    // tsize and given with every progress report.
    std::optional<int64_t> bytesTotal_;
    int64_t finalBytesDone_ = 0;
    TPeerInfo peer_;
    bool exchanging_ = true;
    struct TProgressMailbox;
    std::shared_ptr<TProgressMailbox> progressMailbox_;
    bool endFlag_ = false;
    std::exception_ptr failure_;
    TTrivialFTPServer* owner_;
    std::shared_ptr<TTransferRegistry> registry_;
    TRetransmitSchedule schedule_; // the server's, as it was when the request came
    bool started_ = false;
};

class TTFTPServerSendFileThread : public TTFTPServerThread {
public:
    TTFTPServerSendFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo, TSeatHold seat,
        TReadGrant grant, const TRequestedOptions& options);
};

class TTFTPServerReceiveFileThread : public TTFTPServerThread {
public:
    TTFTPServerReceiveFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo, TSeatHold seat,
        TReadGrant grant, const TRequestedOptions& options);
};

} // namespace quarnel
