// The flash journal as the window keeps it: it follows serving and makes one row of each
// request that reached the loader, with the image as the window knows it (the header,
// the digest of its check), and hands the row to the journal's own thread. What that
// thread has to tell the operator (the journal cannot be written, is written again, had a
// torn row) comes back to the log through the main-thread hand-over.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ServingEvents.h"
#include "journal/FlashJournal.h"
#include "journal/JournalWriter.h"
#include "journal/RowFacts.h"

namespace quarnel {

class TFirmwareImage;
struct RomHeader;

class TFlashJournalFollower : public TServingListener {
public:
    struct TSurroundings {
        // The journal's folder; empty when the system names none.
        std::optional<std::filesystem::path> Folder;
        // The operator's log, on the main thread.
        std::function<void(const std::string& line)> AppendLog;
        // Runs a routine of the journal's own through the window's failure guard.
        std::function<void(const std::function<void()>&)> Guarded;
        // How the rows reach the disk; the journal file's own way when left empty.
        TJournalWriter::TAppend Append;
        TJournalClock Clock = SystemJournalClock();
        TRowFactsSeams Facts = SystemRowFactsSeams();
    };

    // The image must outlive the follower.
    TFlashJournalFollower(const TFirmwareImage& image, TSurroundings surroundings);
    // Writes the rows still queued, then lets the journal's thread go.
    ~TFlashJournalFollower() override;

    // The operator's start-up line that names this month's file; empty without a folder.
    std::optional<std::string> FileLine() const;

    void RequestArrived(const TRequestArrived& request) override;
    void RequestRefused(const TRequestRefused& refused) override;
    void TransferBegan(const TTransferBegan& began) override;
    void TransferEnded(const TTransferEnded& ended) override;

    // Tests: waits until the journal's thread has tried every row handed to it.
    bool WaitUntilWritten(std::chrono::milliseconds limit) { return writer_->WaitUntilTried(limit); }

private:
    enum class THeaderKnown { No, ReadForThisRequest, IfVouched };
    TJournalRequest RequestOf(const TPeerInfo& peer, THeaderKnown header) const;

    const TFirmwareImage& image_;
    std::function<void(const std::string& line)> appendLog_;
    std::function<void(const std::function<void()>&)> guarded_;
    // Read and cleared on the main thread only: news from the journal's thread that
    // comes after the window has gone finds it cleared and is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The request heard arriving, until its answer is heard.
    std::optional<TRequestArrived> arrived_;
    std::unique_ptr<TJournalWriter> writer_;
    TFlashJournal journal_;
};

// Why a transfer was broken off, in the operator's words, from the failure that ended it.
std::string BrokenOffWords(const std::exception_ptr& failure);

} // namespace quarnel
