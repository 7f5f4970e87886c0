#include "app/ImageCheckThread.h"

#include <system_error>

#include "firmware/PayloadCopy.h"
#include "firmware/RomHeader.h"
#include "platform/Exceptions.h"

namespace quarnel {

std::optional<TFileIdentity> IdentityOf(const std::string& utf8Path)
{
    std::error_code failure;
    const auto path = Utf8ToPath(utf8Path);
    const auto size = std::filesystem::file_size(path, failure);
    if (failure)
        return std::nullopt;
    const auto written = std::filesystem::last_write_time(path, failure);
    if (failure)
        return std::nullopt;
    return TFileIdentity{static_cast<int64_t>(size), written};
}

TImageCheckThread::TImageCheckThread(std::string utf8Path, TOpener open, TDone done)
    : TThread(true)
    , path_(std::move(utf8Path))
    , open_(std::move(open))
    , done_(std::move(done))
{
    Start();
}

TImageCheckThread::~TImageCheckThread()
{
    Terminate();
    WaitFor();
}

void TImageCheckThread::Execute()
{
    TImageCheckReport report;
    report.Path = path_;
    report.Outcome.Verdict = TImageCheckVerdict::Damaged;
    try {
        // Held for the whole check, so the file cannot be written meanwhile and the
        // identity taken here is that of the bytes read.
        const std::unique_ptr<TStream> file = open_(path_);
        report.Identity = IdentityOf(path_);
        TPayloadCopy copy;
        report.Outcome = InflateToEnd(
            *file, [this] { return Terminated(); }, [&copy](const uint8_t* bytes, int32_t count) { copy.Take(bytes, count); },
            TServedDigest::Work);
        if (report.Outcome.Verdict == TImageCheckVerdict::Whole)
            report.InflatedPayload = copy.Whole(report.Outcome.InflatedBytes - RomHeaderSize);
    } catch (const Exception&) {
        report.Identity.reset();
    }
    if (Terminated())
        return;
    Synchronize([this, &report] {
        // Terminate is called on the main thread, so this look cannot miss it.
        if (!Terminated())
            done_(report);
    });
}

} // namespace quarnel
