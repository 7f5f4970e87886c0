// One thread per accepted request, each with its own UDP socket (and so its own port):
// the send direction serves a read request, the receive direction a write request.
// A transfer owns itself from the moment it starts: nobody keeps or stops it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Stream.h"
#include "platform/Thread.h"
#include "platform/Udp.h"
#include "tftp/Packets.h"
#include "tftp/TransferLoop.h"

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
        TStream* stream, bool freeStreamOnComplete, int32_t requestedBlockSize);
    void StartTransfer();
    void Execute() override;

private:
    void Finish() noexcept;
    void ReportCompletion();

    const TTransferDirection direction_;
    TStream* stream_;
    std::unique_ptr<TUDPClient> client_;
    int32_t requestedBlockSize_;
    bool endFlag_ = false;
    bool freeStreamOnComplete_;
    TTrivialFTPServer* owner_;
    std::shared_ptr<TTransferRegistry> registry_;
    TRetransmitSchedule schedule_; // the server's, as it was when the request came
    bool started_ = false;
};

class TTFTPServerSendFileThread : public TTFTPServerThread {
public:
    TTFTPServerSendFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo, TStream* stream,
        bool freeStreamOnComplete, int32_t requestedBlockSize);
};

class TTFTPServerReceiveFileThread : public TTFTPServerThread {
public:
    TTFTPServerReceiveFileThread(TTrivialFTPServer& owner, TransferMode mode, const TPeerInfo& peerInfo, TStream* stream,
        bool freeStreamOnComplete, int32_t requestedBlockSize);
};

} // namespace quarnel
