// What a row still needs from the system, asked on the journal's own thread as the row
// is written: the connection its player is reached on, and a raw image's SHA-256 (a raw
// image has no check at its choice to work it out with, so the journal reads it once).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "hostaddr/NeighbourTable.h"
#include "journal/JournalRow.h"

namespace quarnel {

struct TRowFactsSeams {
    std::function<std::optional<TNeighbour>(const std::string& ipv4)> NeighbourOf;
    // The lower-case hexadecimal SHA-256 of the file's every byte; empty when it cannot be read.
    std::function<std::string(const std::string& utf8Path)> DigestOfFile;
};

TRowFactsSeams SystemRowFactsSeams();

// Completes rows; keeps the digests it has worked out, by file and its state on disk.
class TRowFacts {
public:
    explicit TRowFacts(TRowFactsSeams seams = SystemRowFactsSeams());
    void Complete(TJournalRow& row);

private:
    void AddConnection(TJournalRow& row);
    void AddRawImageDigest(TJournalRow& row);

    TRowFactsSeams seams_;
    struct TDigested {
        std::string Path;
        uintmax_t Size = 0;
        std::filesystem::file_time_type WriteTime;
        std::string Sha256;
    };
    std::optional<TDigested> lastDigest_;
};

} // namespace quarnel
