/*
 * Moves rows from the callers to the journal files on one background thread. Write puts a row in
 * handed_ and wakes Run; WriteQueued takes the rows out, completes them, turns them into lines in
 * queue_, then appends these file by file and passes each result to Heard. mutex_ guards the
 * queues, counters and flags and is let go around the appends and the operator's lines, while
 * knownEnds_, failing_ and toldNoFolder_ belong to the writer thread alone.
 */
#include "journal/JournalWriter.h"

#include "journal/JournalCsv.h"
#include "journal/JournalTexts.h"
#include "journal/UtcOffset.h"
#include "platform/Stream.h"

namespace quarnel {

namespace J = JournalTexts;

namespace {

const char* WordsFor(TJournalTrouble trouble)
{
    switch (trouble) {
    case TJournalTrouble::Refused: return J::FolderRefused;
    case TJournalTrouble::DiskFull: return J::DiskFull;
    case TJournalTrouble::Held: return J::FileHeld;
    default: return J::WriteFailed;
    }
}

} // namespace

std::string JournalFileLine(const std::filesystem::path& file)
{
    return J::JournalFileLabel + PathToUtf8(file);
}

TJournalWriter::TJournalWriter(std::optional<std::filesystem::path> folder, TTell tell, TAppend append, TComplete complete)
    : folder_(std::move(folder))
    , tell_(std::move(tell))
    , append_(std::move(append))
    , complete_(std::move(complete))
    , freshRows_(true)
{
    // Started last, when the members Run reads are set; freshRows_, already true, makes the first
    // pass happen without a row.
    thread_ = std::thread([this] { Run(); });
}

TJournalWriter::~TJournalWriter()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, or Run could test the flag, miss the change and sleep through the
        // notify, leaving join waiting.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::optional<std::filesystem::path> TJournalWriter::FileFor(std::chrono::system_clock::time_point at) const
{
    if (!folder_)
        return std::nullopt;
    return *folder_ / Utf8ToPath(JournalFileNameFor(at, UtcOffsetAt(at)));
}

void TJournalWriter::Write(TJournalRow row)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Counted and flagged even without a folder, so that a pass still runs and releases
        // WaitUntilTried.
        ++handedOver_;
        freshRows_ = true;
        if (folder_)
            handed_.push_back(std::move(row));
    }
    wake_.notify_one();
}

bool TJournalWriter::WaitUntilTried(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The counts alone already match at 0 before the first pass has run; the two flags make the
    // wait cover that pass as well.
    return tried_.wait_for(lock, limit, [this] { return triedUpTo_ == handedOver_ && !freshRows_ && !trying_; });
}

void TJournalWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A failed append does not set freshRows_, so the thread sleeps until the next Write
        // instead of retrying in a loop.
        wake_.wait(lock, [this] { return stopping_ || freshRows_; });
        if (freshRows_)
            WriteQueued(lock);
        // Rows that came while the disk was busy are tried once more before the end.
        if (stopping_ && !freshRows_)
            return;
    }
}

// Called with the lock held; lets it go while the disk is busy.
void TJournalWriter::WriteQueued(std::unique_lock<std::mutex>& lock)
{
    // Cleared before the lock is let go, so a Write during the disk work sets it again and gets
    // another pass.
    freshRows_ = false;
    trying_ = true;
    // If 3 rows are counted here and 2 more arrive during the pass, triedUpTo_ ends at 3 against
    // handedOver_ at 5, and waiters keep waiting.
    const uint64_t tried = handedOver_;
    if (!folder_) {
        const bool tell = !toldNoFolder_;
        toldNoFolder_ = true;
        lock.unlock();
        if (tell && tell_)
            tell_(std::string(J::NotWrittenHead) + J::WriteFailed + J::NotWrittenMiddle + J::NoDataFolder);
        lock.lock();
        triedUpTo_ = tried;
        trying_ = false;
        tried_.notify_all();
        return;
    }
    // The rows handed over, completed and made lines away from the lock.
    std::deque<TJournalRow> rows;
    rows.swap(handed_);
    lock.unlock();
    std::deque<TQueued> lines;
    for (auto& row : rows) {
        if (complete_)
            complete_(row);
        lines.push_back({*FileFor(row.Asked), JournalLine(row)});
    }
    lock.lock();
    for (auto& line : lines) {
        queue_.push_back(std::move(line));
        if (queue_.size() > MaxQueuedRows)
            queue_.pop_front();
    }
    // At the start, with nothing queued: this month's file made ready.
    if (queue_.empty() && rows.empty()) {
        const std::filesystem::path file = *FileFor(std::chrono::system_clock::now());
        lock.unlock();
        Heard(file, append_(file, std::string(), knownEnds_.count(file) ? knownEnds_[file] : -1));
        lock.lock();
    }
    // The queue in runs of one file each, oldest first; a run that fails stays, with all
    // after it, for the next try.
    while (!queue_.empty()) {
        const std::filesystem::path file = queue_.front().File;
        std::string lines;
        size_t count = 0;
        // With two July lines and then one August line queued, the first round appends two
        // together and the next round one.
        for (const auto& queued : queue_) {
            if (queued.File != file)
                break;
            lines += queued.Line;
            ++count;
        }
        lock.unlock();
        const auto known = knownEnds_.find(file);
        const TJournalAppend result = append_(file, lines, known == knownEnds_.end() ? -1 : known->second);
        Heard(file, result);
        lock.lock();
        if (result.Trouble != TJournalTrouble::None)
            break;
        // Rows queued meanwhile stand behind these; only these go.
        for (size_t i = 0; i < count && !queue_.empty(); ++i)
            queue_.pop_front();
    }
    triedUpTo_ = tried;
    trying_ = false;
    tried_.notify_all();
}

// On the writer's thread, without the lock.
void TJournalWriter::Heard(const std::filesystem::path& file, const TJournalAppend& result)
{
    if (result.Trouble != TJournalTrouble::None) {
        // Forgets the end, so the next append to this file is given -1 instead of a position the
        // failed write may have made stale.
        knownEnds_.erase(file);
        if (!failing_ && tell_)
            tell_(std::string(J::NotWrittenHead) + WordsFor(result.Trouble) + J::NotWrittenMiddle + PathToUtf8(file)
                + J::NotWrittenTail);
        failing_ = true;
        return;
    }
    knownEnds_[file] = result.End;
    if (result.TornRowRemoved && tell_)
        tell_(J::TornRowRemoved + PathToUtf8(file));
    if (failing_ && tell_)
        tell_(J::WrittenAgain + PathToUtf8(file));
    failing_ = false;
}

} // namespace quarnel
