// Serving the players: a request's answer and its lines, the transfers under way, the
// hourglass and the ticker, the window's title and taskbar button while a flash runs, and
// the totals at each end. Those who follow serving hear its events (ServingEvents.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RunningTransfers.h"
#include "app/ServingEvents.h"
#include "tftp/ReadAnswer.h"

namespace quarnel {

class TBusyCursor;
class TFirmwareImage;
class TFormView;
class TLogBook;

class TServing {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // All of them must outlive serving.
    TServing(TFormView& view, TLogBook& log, TBusyCursor& busy, TFirmwareImage& image, TClock now);

    // Those told of serving's events, in the order they were added; each must outlive serving.
    void Listen(TServingListener& listener) { listeners_.push_back(&listener); }

    // A player's read request, answered with the selection, or refused in test mode.
    // localIP is this computer's address, for the test mode's line. Its lines are the
    // log's request lines (TLogBook::Request): counted in a flood.
    TRequestAnswer Request(const TPeerInfo& peer, const std::string& fileName, const std::string& selection, bool testMode,
        const std::string& localIP);
    void Progress(const TPeerInfo& peer, int64_t bytesDone, std::optional<int64_t> bytesTotal);
    void Failure(const TPeerInfo& peer, const std::exception_ptr& failure);
    // A transfer has ended; selection is the current one, for a damaged image to void it.
    void Complete(const TPeerInfo& peer, bool success, const std::string& selection);
    // A request refused before it was heard: every place for a transfer is held by a
    // transfer whose peer answers.
    void TableFull(const TPeerInfo& peer);
    // The ticker's second.
    void Tick();

private:
    void Refused(const TPeerInfo& peer, TRefusalReason why, const std::string& words);
    void ShowProgress();
    void TellEnded(const TPeerInfo& peer, bool success, const TTransferRecord& record);
    void LogTotals(const TTransferRecord& record, bool success);

    TFormView& view_;
    TLogBook& log_;
    TBusyCursor& busy_;
    TFirmwareImage& image_;
    TClock now_;
    std::vector<TServingListener*> listeners_;
    TRunningTransfers transfers_;
    std::string tickerText_;
    std::string windowTitle_;
    bool failureOnTaskbar_ = false;
};

} // namespace quarnel
