// A TTrivialFTPServer on a loopback port that serves one firmware image to every read
// request, the way the loader does: a ".bin"-style file as it is stored, or the payload
// of a packed image through an inflating stream standing behind the header.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/FlashJournal.h"
#include "journal/JournalWriter.h"
#include "platform/ScratchFile.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::interop {

// Packed: the payload inflated ahead of the transfer on a thread of its own. Window: as the
// window serves an image its check has vouched for: its size announced, the payload
// served from the copy the check kept (without room for a copy, as Unchecked). Inline:
// inflated by the transfer itself as it goes (for comparison). Unchecked: as the window
// serves an image no check vouches for: checked whole by each transfer before its first
// byte, then inflated ahead of it.
enum class ImageKind { Plain, Packed, Window, Inline, Unchecked };

struct TransferReport {
    bool Success = false;
    std::string PeerAddress;
    int PeerPort = 0;
};

class ImageServer {
public:
    // Listens on 127.0.0.1 at a port of the system's choosing. Call on the main thread.
    // With a journal folder, each request costs what it costs in the window: the sender's
    // hardware address looked up on the listener, and a flash journal row written there.
    ImageServer(std::string path, ImageKind kind, std::optional<std::filesystem::path> journalFolder = std::nullopt);
    // Waits (bounded) for running transfers to report, then stops listening.
    ~ImageServer();
    ImageServer(const ImageServer&) = delete;
    ImageServer& operator=(const ImageServer&) = delete;

    int Port() const { return port_; }
    // For the transfers of requests that come from now on.
    void SetRetransmitSchedule(const TRetransmitSchedule& schedule) { server_.RetransmitSchedule = schedule; }
    // Serves the hand-over to the main thread for up to timeoutMs.
    void Pump(int timeoutMs);
    // Pumps until every granted transfer has reported its end, or the limit runs out.
    bool WaitForTransfers(std::chrono::milliseconds limit);

    int Granted() const { return granted_; }
    const std::vector<TransferReport>& Completed() const { return completed_; }
    // Requests that the handler itself refused (an image it could not open).
    const std::vector<std::string>& Refusals() const { return refusals_; }

private:
    TRequestAnswer ReadFile(const std::string& FileName, const TPeerInfo& PeerInfo);
    void TransferComplete(bool Success, const TPeerInfo& PeerInfo);

    std::string path_;
    ImageKind kind_;
    TTrivialFTPServer server_;
    int port_ = 0;
    int granted_ = 0;
    std::vector<TransferReport> completed_;
    std::vector<std::string> refusals_;
    // The open image file under each packed transfer's inflating stream, by peer port:
    // it must outlive the stream, which the transfer releases before it reports its end.
    std::multimap<int, std::unique_ptr<TFileStream>> sources_;
    // Window: the payload's size, found by inflating the whole image once at the start.
    int64_t payloadBytes_ = 0;
    // Window: the payload as the check inflated it, when its disk had room for it.
    std::shared_ptr<const TScratchFile> payloadCopy_;
    // With a journal folder: the window's journal, its rows made as the window makes them.
    std::unique_ptr<TJournalWriter> journalWriter_;
    std::unique_ptr<TFlashJournal> journal_;
};

} // namespace quarnel::interop
