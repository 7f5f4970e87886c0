#include "app/RunningTransfers.h"

#include <algorithm>

#include "app/Figures.h"

namespace quarnel {

void TRunningTransfers::Begin(const std::string& address, int32_t port, std::chrono::steady_clock::time_point now,
    std::optional<int64_t> bytesTotal, const std::string& imagePath)
{
    TTransferRecord record;
    record.PeerAddress = address;
    record.PeerPort = port;
    record.Started = now;
    record.BytesTotal = bytesTotal;
    record.ImagePath = imagePath;
    records_.push_back(std::move(record));
}

std::list<TTransferRecord>::iterator TRunningTransfers::Find(const std::string& address, int32_t port)
{
    // Returns the first match. As Begin appends, that is the oldest of several transfers with the
    // same address and port.
    return std::find_if(records_.begin(), records_.end(),
        [&](const TTransferRecord& record) { return record.PeerAddress == address && record.PeerPort == port; });
}

bool TRunningTransfers::Advance(const std::string& address, int32_t port, int64_t bytesDone, std::optional<int64_t> bytesTotal)
{
    const auto record = Find(address, port);
    if (record == records_.end())
        return false;
    // The count is the whole amount so far and replaces the old one.
    record->BytesDone = bytesDone;
    record->ProgressHeard = true;
    // A report without a total leaves an earlier known total in place.
    if (bytesTotal)
        record->BytesTotal = bytesTotal;
    return true;
}

void TRunningTransfers::NoteFailure(const std::string& address, int32_t port, const std::exception_ptr& failure,
    const std::optional<std::string>& imageTrouble)
{
    const auto record = Find(address, port);
    if (record == records_.end())
        return;
    record->Failure = failure;
    if (imageTrouble)
        record->ImageTrouble = imageTrouble;
}

std::optional<TTransferRecord> TRunningTransfers::End(const std::string& address, int32_t port)
{
    const auto record = Find(address, port);
    if (record == records_.end())
        return std::nullopt;
    // Moved out first, because erase destroys the record.
    TTransferRecord ended = std::move(*record);
    records_.erase(record);
    return ended;
}

std::optional<int> TRunningTransfers::LeastPercent() const
{
    std::optional<int> least;
    for (const TTransferRecord& record : records_) {
        // Without a total there is no percentage, so the record is passed over. Transfers at 30
        // and 80 percent give 30.
        if (!record.BytesTotal)
            continue;
        const int percent = PercentOf(record.BytesDone, *record.BytesTotal);
        if (!least || percent < *least)
            least = percent;
    }
    return least;
}

} // namespace quarnel
