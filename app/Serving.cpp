#include "app/Serving.h"

#include <algorithm>

#include "app/BusyCursor.h"
#include "app/FailureWords.h"
#include "app/Figures.h"
#include "app/FirmwareImage.h"
#include "app/FormTexts.h"
#include "app/FormView.h"
#include "app/LogBook.h"
#include "app/RequestFlood.h"
#include "app/RequestedName.h"

namespace quarnel {

namespace T = FormTexts;

namespace {

// Every player of a bench carries the same address: the hardware address tells which
// unit asked. Left out when the system's table does not know it.
std::string PlayerAddressLine(const TPeerInfo& peer)
{
    std::string line = T::PlayerAddressLabel + peer.PeerAddress;
    if (!peer.HardwareAddress.empty())
        line += T::PlayerHardwareHead + peer.HardwareAddress + T::PlayerHardwareTail;
    return line;
}

} // namespace

TServing::TServing(TFormView& view, TLogBook& log, TBusyCursor& busy, TFirmwareImage& image, TClock now)
    : view_(view)
    , log_(log)
    , busy_(busy)
    , image_(image)
    , now_(std::move(now))
{
}

TRequestAnswer TServing::Request(const TPeerInfo& peer, const std::string& fileName, const std::string& selection,
    bool testMode, const std::string& localIP)
{
    for (auto* listener : listeners_)
        listener->RequestArrived({peer, fileName, selection, testMode});
    if (testMode) {
        log_.Request(T::TestModeFound + localIP);
        log_.Request(PlayerAddressLine(peer));
        log_.Request(T::RequestedFileLabel + LoggableRequestedName(fileName));
        Refused(peer, TRefusalReason::TestMode, {});
        return TRequestRefusal{};
    }
    TImageAnswer answer = image_.Answer(selection);
    if (answer.RequestLinesFollow) {
        log_.Request(PlayerAddressLine(peer));
        log_.Request(T::RequestedFileLabel + LoggableRequestedName(fileName));
    }
    if (!answer.Granted()) {
        // Its line says why; the hourglass and the ticker are for a transfer, and none runs.
        if (answer.VoidsChoice)
            image_.VoidChoice(answer.Words);
        else if (!answer.Words.empty())
            log_.Request(answer.Words);
        Refused(peer, answer.Why, answer.Words);
        return std::move(answer.Answer);
    }
    const std::optional<int64_t> size = std::get<TReadGrant>(answer.Answer).Size;
    busy_.Hold(TBusyCursor::THolder::Serving, true);
    view_.SetTickerRunning(true);
    transfers_.Begin(peer.PeerAddress, peer.PeerPortNumber, now_(), size, selection);
    failureOnTaskbar_ = false;
    ShowProgress();
    for (auto* listener : listeners_)
        listener->TransferBegan({peer, selection, size});
    return std::move(answer.Answer);
}

void TServing::Refused(const TPeerInfo& peer, TRefusalReason why, const std::string& words)
{
    for (auto* listener : listeners_)
        listener->RequestRefused({peer, why, words});
}

void TServing::Progress(const TPeerInfo& peer, int64_t bytesDone, std::optional<int64_t> bytesTotal)
{
    if (transfers_.Advance(peer.PeerAddress, peer.PeerPortNumber, bytesDone, bytesTotal))
        ShowProgress();
}

void TServing::Failure(const TPeerInfo& peer, const std::exception_ptr& failure)
{
    transfers_.NoteFailure(peer.PeerAddress, peer.PeerPortNumber, failure, ServedImageTrouble(failure));
}

void TServing::Complete(const TPeerInfo& peer, bool success, const std::string& selection)
{
    const auto record = transfers_.End(peer.PeerAddress, peer.PeerPortNumber);
    // The hourglass and the ticker belong to every transfer under way, not to this one.
    if (transfers_.Empty()) {
        busy_.Hold(TBusyCursor::THolder::Serving, false);
        view_.SetTickerRunning(false);
        tickerText_.clear();
        view_.SetPanelText(3, tickerText_);
    }
    // A stranger's transfer that gave way to a newer request, in a flood: counted into
    // the flood's line.
    if (record && GaveWayToANewerRequest(record->Failure) && !log_.GaveWay(peer.PeerAddress)) {
        ShowProgress();
        TellEnded(peer, success, *record);
        return;
    }
    // A technician who reads the first line walks away: it must not follow a transfer
    // that ended by time-out, by the player's error or by a damaged image. A damaged
    // image is not worth another try: its own line, last, says so instead. Another
    // image chosen since is worth one, and the next request gets that.
    const bool imageSpoilt = !success && record && record->ImageTrouble && record->ImagePath == selection;
    if (!imageSpoilt)
        log_.Append(success ? T::LoadFinished : T::LoadInterrupted);
    if (success)
        log_.Append(T::KeepPlayerOn);
    if (record)
        LogTotals(*record, success);
    if (imageSpoilt)
        image_.VoidChoice(*record->ImageTrouble + T::ChooseFileAgain);
    // A flash takes minutes, and the technician is at the next player meanwhile.
    if (!view_.WindowInFront())
        view_.AskForAttention(success ? TAttention::TransferDone : TAttention::TransferFailed);
    if (!success) {
        failureOnTaskbar_ = true;
        const int percent = record && record->BytesTotal ? PercentOf(record->BytesDone, *record->BytesTotal) : 0;
        view_.SetTaskbarProgress(TTaskbarProgress::Error, percent);
    }
    ShowProgress();
    if (record)
        TellEnded(peer, success, *record);
}

void TServing::TellEnded(const TPeerInfo& peer, bool success, const TTransferRecord& record)
{
    TTransferEnded ended;
    ended.Peer = peer;
    ended.Image = record.ImagePath;
    ended.Whole = success;
    ended.Failure = record.Failure;
    ended.BytesDone = record.BytesDone;
    ended.BytesHeard = record.ProgressHeard;
    ended.BytesTotal = record.BytesTotal;
    ended.Duration = now_() - record.Started;
    for (auto* listener : listeners_)
        listener->TransferEnded(ended);
}

void TServing::TableFull(const TPeerInfo& peer)
{
    if (log_.TableFull(peer.PeerAddress))
        log_.Append(T::TransfersFull);
    Refused(peer, TRefusalReason::TransfersFull, T::TransfersFull);
}

void TServing::ShowProgress()
{
    const auto percent = transfers_.LeastPercent();
    const std::string title
        = percent ? std::to_string(*percent) + T::TitlePercentTail + T::WindowCaption : std::string(T::WindowCaption);
    if (title != windowTitle_) {
        windowTitle_ = title;
        view_.SetWindowTitle(title);
    }
    if (percent)
        view_.SetTaskbarProgress(TTaskbarProgress::Normal, *percent);
    else if (!failureOnTaskbar_)
        view_.SetTaskbarProgress(TTaskbarProgress::None, 0);
}

void TServing::LogTotals(const TTransferRecord& record, bool success)
{
    const std::string player = T::TotalsPlayer + record.PeerAddress + T::TotalsSent;
    if (success) {
        // Without a word from the transfer, a whole transfer has sent what it was to send.
        const std::optional<int64_t> sent = record.ProgressHeard ? std::optional<int64_t>(record.BytesDone) : record.BytesTotal;
        if (!sent)
            return;
        const double seconds = std::chrono::duration<double>(now_() - record.Started).count();
        const double rate = static_cast<double>(*sent) / 1048576.0 / std::max(seconds, 0.001);
        log_.Append(player + GroupedCount(*sent) + T::TotalsBytes + T::TotalsIn + OneDecimal(seconds) + T::TotalsSeconds
            + OneDecimal(rate) + T::TotalsRate);
        return;
    }
    // How far a failed transfer got is known only from its own word.
    if (!record.ProgressHeard)
        return;
    if (record.BytesTotal) {
        log_.Append(player + GroupedCount(record.BytesDone) + T::TotalsOf + GroupedCount(*record.BytesTotal) + T::TotalsBytes
            + " (" + std::to_string(PercentOf(record.BytesDone, *record.BytesTotal)) + T::TotalsPercent);
    } else {
        log_.Append(player + GroupedCount(record.BytesDone) + T::TotalsBytes);
    }
}

void TServing::Tick()
{
    tickerText_ += T::TickerBar;
    if (tickerText_.size() > static_cast<size_t>(T::TickerMaxBars))
        tickerText_.clear();
    view_.SetPanelText(3, tickerText_);
}

} // namespace quarnel
