#include "journal/FlashJournal.h"

#include "journal/UtcOffset.h"

namespace quarnel {

TJournalClock SystemJournalClock()
{
    return {[] { return std::chrono::system_clock::now(); }, [] { return std::chrono::steady_clock::now(); }, UtcOffsetAt};
}

TFlashJournal::TFlashJournal(TSink sink, TJournalClock clock)
    : sink_(std::move(sink))
    , clock_(std::move(clock))
{
}

TJournalRow TFlashJournal::RowOf(const TJournalRequest& request, TJournalMode mode) const
{
    TJournalRow row;
    row.Asked = clock_.Wall();
    row.UtcOffsetSeconds = clock_.UtcOffset(row.Asked);
    row.PlayerAddress = request.PlayerAddress;
    row.HardwareAddress = request.HardwareAddress;
    row.Connection = request.Connection;
    row.RequestedName = request.RequestedName;
    row.Mode = mode;
    row.ImageName = request.Image.Name;
    row.ImagePath = request.Image.Path;
    row.ImageKind = request.Image.Kind;
    row.Model = request.Image.Model;
    row.FirmwareVersion = request.Image.FirmwareVersion;
    row.BuildDate = request.Image.BuildDate;
    row.Sha256 = request.Image.Sha256;
    return row;
}

void TFlashJournal::Refused(const TJournalRequest& request, const std::string& why)
{
    TJournalRow row = RowOf(request, TJournalMode::Served);
    row.Ending = TJournalEnding::Refused;
    row.Why = why;
    row.BytesSent = 0;
    sink_(std::move(row));
}

void TFlashJournal::SeenInTestMode(const TJournalRequest& request)
{
    TJournalRow row = RowOf(request, TJournalMode::Test);
    row.Ending = TJournalEnding::SeenInTestMode;
    row.BytesSent = 0;
    sink_(std::move(row));
}

void TFlashJournal::Granted(const TJournalRequest& request, std::optional<int64_t> bytesTotal)
{
    TOpenTransfer transfer;
    transfer.Row = RowOf(request, TJournalMode::Served);
    transfer.Row.BytesTotal = bytesTotal;
    transfer.Port = request.PlayerPort;
    transfer.Started = clock_.Steady();
    open_.push_back(std::move(transfer));
}

std::list<TFlashJournal::TOpenTransfer>::iterator TFlashJournal::Find(const std::string& address, int32_t port)
{
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->Row.PlayerAddress == address && it->Port == port)
            return it;
    }
    return open_.end();
}

void TFlashJournal::Progress(const std::string& address, int32_t port, int64_t bytesDone, std::optional<int64_t> bytesTotal)
{
    const auto transfer = Find(address, port);
    if (transfer == open_.end())
        return;
    transfer->Row.BytesSent = bytesDone;
    transfer->ProgressHeard = true;
    if (bytesTotal)
        transfer->Row.BytesTotal = bytesTotal;
}

void TFlashJournal::BrokenOffBecause(const std::string& address, int32_t port, const std::string& why)
{
    const auto transfer = Find(address, port);
    if (transfer != open_.end())
        transfer->Row.Why = why;
}

void TFlashJournal::Ended(const std::string& address, int32_t port, bool success, std::optional<int64_t> bytesSent)
{
    const auto transfer = Find(address, port);
    if (transfer == open_.end())
        return;
    TJournalRow row = std::move(transfer->Row);
    row.Duration = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Steady() - transfer->Started);
    if (bytesSent)
        row.BytesSent = bytesSent;
    // A whole transfer that told nothing on its way has sent what it was to send.
    else if (success && !transfer->ProgressHeard)
        row.BytesSent = row.BytesTotal;
    row.Ending = success ? TJournalEnding::Whole : TJournalEnding::BrokenOff;
    if (success)
        row.Why.clear();
    open_.erase(transfer);
    sink_(std::move(row));
}

} // namespace quarnel
