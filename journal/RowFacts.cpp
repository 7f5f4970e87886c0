#include "journal/RowFacts.h"

#include <chrono>
#include <system_error>

#include "firmware/ImageCheck.h"
#include "platform/Exceptions.h"
#include "platform/Sha256.h"
#include "platform/Stream.h"

namespace quarnel {

TRowFactsSeams SystemRowFactsSeams()
{
    TRowFactsSeams seams;
    seams.NeighbourOf = [](const std::string& ipv4) { return NeighbourOf(ipv4); };
    seams.DigestOfFile = [](const std::string& utf8Path) -> std::string {
        try {
            TFileStream file(Utf8ToPath(utf8Path), fmOpenRead | fmShareDenyWrite);
            const TImageCheckOutcome outcome = ReadRawToEnd(file, nullptr);
            return outcome.ServedSha256 ? HexOf(*outcome.ServedSha256) : std::string();
        } catch (const Exception&) {
            return {};
        }
    };
    return seams;
}

TRowFacts::TRowFacts(TRowFactsSeams seams)
    : seams_(std::move(seams))
{
}

void TRowFacts::Complete(TJournalRow& row)
{
    AddConnection(row);
    AddRawImageDigest(row);
}

// The entry is asked again now, and believed only while it still names the same unit.
void TRowFacts::AddConnection(TJournalRow& row)
{
    if (!row.Connection.empty() || row.HardwareAddress.empty() || !seams_.NeighbourOf)
        return;
    const auto neighbour = seams_.NeighbourOf(row.PlayerAddress);
    if (neighbour && neighbour->HardwareAddress == row.HardwareAddress)
        row.Connection = neighbour->Connection;
}

// Only a file not written since the request can tell what that request was served.
void TRowFacts::AddRawImageDigest(TJournalRow& row)
{
    if (row.ImageKind != "bin" || !row.Sha256.empty() || row.ImagePath.empty() || !seams_.DigestOfFile)
        return;
    std::error_code failure;
    const auto path = Utf8ToPath(row.ImagePath);
    const auto size = std::filesystem::file_size(path, failure);
    if (failure)
        return;
    const auto written = std::filesystem::last_write_time(path, failure);
    if (failure)
        return;
    if (std::chrono::file_clock::to_sys(written) > row.Asked)
        return;
    if (lastDigest_ && lastDigest_->Path == row.ImagePath && lastDigest_->Size == size && lastDigest_->WriteTime == written) {
        row.Sha256 = lastDigest_->Sha256;
        return;
    }
    const std::string digest = seams_.DigestOfFile(row.ImagePath);
    // Written while it was read: what was read is no longer sure to be what was served.
    const auto after = std::filesystem::last_write_time(path, failure);
    if (digest.empty() || failure || after != written)
        return;
    lastDigest_ = TDigested{row.ImagePath, size, written, digest};
    row.Sha256 = digest;
}

} // namespace quarnel
