// The journal's own thread: rows are handed to it and return at once, so neither the
// window nor a transfer ever waits for the disk. Each row goes to its month's file as
// soon as it comes. A row that cannot be written (a folder without the right to write, a
// full disk, a file a spreadsheet holds) stays queued and goes with the next row's try;
// the operator is told once when the journal stops being written and once when it is
// written again. Serving never hears of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "journal/JournalFile.h"
#include "journal/JournalRow.h"

namespace quarnel {

class TJournalWriter {
public:
    // Told on the writer's thread: the operator's log line. The caller hands it over.
    using TTell = std::function<void(const std::string& utf8Line)>;
    using TAppend = std::function<TJournalAppend(const std::filesystem::path&, const std::string&, int64_t)>;
    // Run on the writer's thread for each row before it is written: what is to be asked of
    // the system about a row (its connection, a raw image's digest) is asked there.
    using TComplete = std::function<void(TJournalRow&)>;

    // Rows queued beyond this while the journal cannot be written are let go, oldest
    // first: a workshop's month is a few thousand rows.
    static constexpr size_t MaxQueuedRows = 10000;

    // folder empty: the system named no data folder; every row is then let go, and the
    // operator told so once. Starts by making this month's file ready (mending a row an
    // earlier run left torn), so that a folder that cannot be written is told at start.
    TJournalWriter(std::optional<std::filesystem::path> folder, TTell tell, TAppend append = AppendToJournal,
        TComplete complete = {});
    // Writes what is queued, then ends.
    ~TJournalWriter();
    TJournalWriter(const TJournalWriter&) = delete;
    TJournalWriter& operator=(const TJournalWriter&) = delete;

    // Never waits for the disk.
    void Write(TJournalRow row);

    // The file a row of this moment goes to; empty without a folder.
    std::optional<std::filesystem::path> FileFor(std::chrono::system_clock::time_point at) const;

    // Tests: waits until every row handed over has been tried at least once, up to limit.
    bool WaitUntilTried(std::chrono::milliseconds limit);

private:
    struct TQueued {
        std::filesystem::path File;
        std::string Line;
    };
    // Rows as handed over, before they are completed and made lines.
    std::deque<TJournalRow> handed_;
    void Run();
    void WriteQueued(std::unique_lock<std::mutex>& lock);
    void Heard(const std::filesystem::path& file, const TJournalAppend& result);

    const std::optional<std::filesystem::path> folder_;
    const TTell tell_;
    const TAppend append_;
    const TComplete complete_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable tried_;
    std::deque<TQueued> queue_;
    uint64_t handedOver_ = 0;
    uint64_t triedUpTo_ = 0;
    bool stopping_ = false;
    // Fresh rows since the last try: a try is made only for a new row or at the start.
    bool freshRows_ = false;
    // A try is under way, the lock let go while the disk works.
    bool trying_ = false;

    // The writer thread's own.
    std::map<std::filesystem::path, int64_t> knownEnds_;
    bool failing_ = false;
    bool toldNoFolder_ = false;

    std::thread thread_;
};

// The operator's line that names the journal's file.
std::string JournalFileLine(const std::filesystem::path& file);

} // namespace quarnel
