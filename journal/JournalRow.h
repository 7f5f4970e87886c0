// One request that reached the loader, as the flash journal keeps it: who asked, what was
// served, and how it ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

enum class TJournalMode { Served, Test };

enum class TJournalEnding {
    Whole, // the player has the whole image
    BrokenOff, // the transfer began and did not end well
    Refused, // the request was refused: nothing was sent
    SeenInTestMode, // test mode: the player found the loader, and was refused
};

struct TJournalRow {
    // When the request came, as the wall clock and the zone's offset then had it.
    std::chrono::system_clock::time_point Asked;
    int32_t UtcOffsetSeconds = 0;
    // From the request to the transfer's end; none for a request answered at once.
    std::optional<std::chrono::milliseconds> Duration;
    std::string PlayerAddress;
    std::string HardwareAddress; // empty when the system's table had no entry
    std::string Connection; // the connection the request came in on, when known
    std::string RequestedName;
    TJournalMode Mode = TJournalMode::Served;
    std::string ImageName;
    std::string ImagePath;
    std::string ImageKind; // "rom" or "bin"
    // A ROM image's header, as the operator reads it in the log.
    std::string Model;
    std::string FirmwareVersion;
    std::string BuildDate;
    std::string Sha256; // of what is served; empty while the image's check has not vouched for it
    std::optional<int64_t> BytesSent;
    std::optional<int64_t> BytesTotal;
    TJournalEnding Ending = TJournalEnding::Refused;
    // Why it was broken off or refused, in the log's words.
    std::string Why;
};

} // namespace quarnel
