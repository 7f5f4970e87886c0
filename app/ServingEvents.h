// What serving tells those who follow it (the player's cable, a journal of flashes): a
// request arrived (told before anything is done with it), it was refused and why, a
// transfer began, a transfer ended (each told after the log's own lines for it). All on
// the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "app/FirmwareImage.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

struct TRequestArrived {
    TPeerInfo Peer;
    // The name the player asked for, as it came.
    std::string FileName;
    // The image it will be answered with: the current selection.
    std::string Image;
    bool TestMode = false;
};

struct TRequestRefused {
    TPeerInfo Peer;
    TRefusalReason Why = TRefusalReason::PreparationFailed;
    // The operator's line that said why; empty where an earlier line did (a header).
    std::string Words;
};

struct TTransferBegan {
    TPeerInfo Peer;
    std::string Image;
    // What the player is to receive, when it is known before the first byte.
    std::optional<int64_t> BytesTotal;
};

struct TTransferEnded {
    TPeerInfo Peer;
    std::string Image;
    // The player acknowledged the last block.
    bool Whole = false;
    // Broken off: what ended it (a time-out, the player's ERROR, a damaged image), when
    // the transfer said.
    std::exception_ptr Failure;
    // What the transfer's own reports counted, and what it was to send.
    int64_t BytesDone = 0;
    bool BytesHeard = false;
    std::optional<int64_t> BytesTotal;
    std::chrono::steady_clock::duration Duration{};
};

class TServingListener {
public:
    virtual ~TServingListener() = default;
    virtual void RequestArrived(const TRequestArrived&) { }
    virtual void RequestRefused(const TRequestRefused&) { }
    virtual void TransferBegan(const TTransferBegan&) { }
    virtual void TransferEnded(const TTransferEnded&) { }
};

} // namespace quarnel
