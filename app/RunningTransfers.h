// The transfers under way, as the window follows them: when each began, how far it has
// got and how much it sends in all, when that is known. A transfer is known by its
// player's address and port; the same player may have more than one (a request again
// from the same port after a file change), and they end oldest first.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <list>
#include <optional>
#include <string>

namespace quarnel {

struct TTransferRecord {
    std::string PeerAddress;
    int32_t PeerPort = 0;
    std::chrono::steady_clock::time_point Started;
    int64_t BytesDone = 0;
    bool ProgressHeard = false;
    std::optional<int64_t> BytesTotal;
    // The image file it serves, and what its failure said of that image, if anything.
    std::string ImagePath;
    std::optional<std::string> ImageTrouble;
    // What ended it, when it failed and the transfer said why.
    std::exception_ptr Failure;
};

class TRunningTransfers {
public:
    void Begin(const std::string& address, int32_t port, std::chrono::steady_clock::time_point now,
        std::optional<int64_t> bytesTotal, const std::string& imagePath = {});
    // Whether the transfer is known; an unknown one is ignored.
    bool Advance(const std::string& address, int32_t port, int64_t bytesDone, std::optional<int64_t> bytesTotal);
    // Keeps the transfer's failure, and what it said of its image, for its end.
    void NoteFailure(const std::string& address, int32_t port, const std::exception_ptr& failure,
        const std::optional<std::string>& imageTrouble);
    // The transfer's record, now that it has ended; empty when it was never begun here.
    std::optional<TTransferRecord> End(const std::string& address, int32_t port);

    bool Empty() const { return records_.empty(); }
    // The least advanced of the transfers whose total is known, in whole percent; empty
    // when no such transfer runs. With two players, the flash is done when the slower is.
    std::optional<int> LeastPercent() const;

private:
    std::list<TTransferRecord>::iterator Find(const std::string& address, int32_t port);

    std::list<TTransferRecord> records_;
};

} // namespace quarnel
