// The whole-image check of a chosen ROM image, on a worker thread so that the window
// stays responsive and players are served meanwhile. Its outcome reaches the window on
// the main thread, through the hand-over, unless the check was stopped first.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "firmware/ImageCheck.h"
#include "platform/ScratchFile.h"
#include "platform/Stream.h"
#include "platform/Thread.h"

namespace quarnel {

// What makes a file the one that was checked: a file replaced or written since shows
// another size or time of last writing.
struct TFileIdentity {
    int64_t Size = 0;
    std::filesystem::file_time_type WriteTime;
    bool operator==(const TFileIdentity&) const = default;
};

// Empty when the file cannot be looked at.
std::optional<TFileIdentity> IdentityOf(const std::string& utf8Path);

struct TImageCheckReport {
    std::string Path;
    // With the SHA-256 of the payload when the image is whole.
    TImageCheckOutcome Outcome;
    // The file as it was while it was read; empty when it could not be opened.
    std::optional<TFileIdentity> Identity;
    // A whole image's payload as inflated by the check, for the players to be served
    // without inflating it again; empty when no disk had room for it (see PayloadCopy.h).
    std::shared_ptr<const TScratchFile> InflatedPayload;
};

class TImageCheckThread : public TThread {
public:
    using TOpener = std::function<std::unique_ptr<TStream>(const std::string& utf8Path)>;
    using TDone = std::function<void(const TImageCheckReport&)>;

    // Starts at once. done runs on the main thread, never after Terminate has been called
    // there.
    TImageCheckThread(std::string utf8Path, TOpener open, TDone done);
    ~TImageCheckThread() override;

protected:
    void Execute() override;

private:
    std::string path_;
    TOpener open_;
    TDone done_;
};

} // namespace quarnel
