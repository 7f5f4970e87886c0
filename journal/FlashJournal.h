// The flash journal as a listener of serving: it hears each request's answer and each
// transfer's course and end, and makes one row of every request that reached the loader:
// at once for one refused or seen in test mode, at the transfer's end for one granted.
// It asks nothing of the system and never waits: its rows go to a sink (the writer's
// queue). Called on the main thread, as the serving events are.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "journal/JournalRow.h"

namespace quarnel {

// The image a request was answered with, as the window's check and header know it.
struct TJournalImage {
    std::string Path;
    std::string Name;
    std::string Kind; // "rom" or "bin"
    std::string Model;
    std::string FirmwareVersion;
    std::string BuildDate;
    std::string Sha256;
};

// A request as it reached the loader.
struct TJournalRequest {
    std::string PlayerAddress;
    int32_t PlayerPort = 0;
    std::string HardwareAddress;
    std::string Connection;
    std::string RequestedName;
    TJournalImage Image;
};

struct TJournalClock {
    std::function<std::chrono::system_clock::time_point()> Wall;
    std::function<std::chrono::steady_clock::time_point()> Steady;
    std::function<int32_t(std::chrono::system_clock::time_point)> UtcOffset;
};

TJournalClock SystemJournalClock();

class TFlashJournal {
public:
    using TSink = std::function<void(TJournalRow)>;

    explicit TFlashJournal(TSink sink, TJournalClock clock = SystemJournalClock());

    // A request answered at once: no transfer follows.
    void Refused(const TJournalRequest& request, const std::string& why);
    void SeenInTestMode(const TJournalRequest& request);
    // A request granted: its row waits for its transfer's end.
    void Granted(const TJournalRequest& request, std::optional<int64_t> bytesTotal);
    void Progress(const std::string& address, int32_t port, int64_t bytesDone, std::optional<int64_t> bytesTotal);
    // Why the transfer is ending badly, as the log says it; heard before its end.
    void BrokenOffBecause(const std::string& address, int32_t port, const std::string& why);
    // The transfer's end. bytesSent, when given, overrides what progress told.
    void Ended(const std::string& address, int32_t port, bool success, std::optional<int64_t> bytesSent = std::nullopt);

    // Transfers heard granted and not yet ended.
    size_t Open() const { return open_.size(); }

private:
    struct TOpenTransfer {
        TJournalRow Row;
        int32_t Port = 0;
        std::chrono::steady_clock::time_point Started;
        bool ProgressHeard = false;
    };
    TJournalRow RowOf(const TJournalRequest& request, TJournalMode mode) const;
    std::list<TOpenTransfer>::iterator Find(const std::string& address, int32_t port);

    TSink sink_;
    TJournalClock clock_;
    // The same player may have two under way (a request again from the same port after
    // a file change): they end oldest first.
    std::list<TOpenTransfer> open_;
};

} // namespace quarnel
