// The log under a flood of requests. A player's request writes its lines (what is being
// loaded, the player's address, the file it asked for), and a transfer that gave way to a
// newer request writes its end. A stranger sending thousands of requests a second would
// bury the technician's lines under its own and keep the window busy drawing: while they
// come faster than a person reads, they are counted instead, into one line a second that
// says how many came and from where. A transfer that was served, or that broke off after
// its peer had answered, keeps its own lines: those never come in floods.
//
// Knows no window and no clock of its own: the caller says what happened when, and
// writes the lines this hands back.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quarnel {

// Whether the failure that ended a transfer is that it gave way to a newer request.
bool GaveWayToANewerRequest(const std::exception_ptr& failure) noexcept;

class TRequestFlood {
public:
    using Clock = std::chrono::steady_clock;

    // Events a second that still write their own lines; a person reads about as fast.
    static constexpr int ReadablePerSecond = 3;
    // How many of a second's addresses the summary names; the rest it counts.
    static constexpr size_t AddressesNamed = 5;
    // Distinct addresses counted in one second; beyond, the summary says "more than".
    static constexpr size_t AddressesCounted = 1024;
    // A full table is told again only after this long without a refusal.
    static constexpr std::chrono::seconds RefusalQuiet{10};

    // A request from address came at now: true when its lines are to be written, false
    // when it is counted into the summary instead.
    bool Request(const std::string& address, Clock::time_point now);
    // A transfer with address that gave way to a newer request ended at now: true when
    // its end is to be written.
    bool GaveWay(const std::string& address, Clock::time_point now);
    // A request from address was refused at now because every transfer's peer answers:
    // true when the log is to say so, once in a flood.
    bool Refused(const std::string& address, Clock::time_point now);

    // The summary of a second that has ended by now, once; empty when that second
    // counted nothing or none has ended.
    std::optional<std::string> TakeSummary(Clock::time_point now);
    // When the second under way ends, while it has counted something for its summary.
    std::optional<Clock::time_point> SummaryDue() const;

private:
    // Closes the second under way when now is past it, its summary made ready.
    void Close(Clock::time_point now);
    // Closes as above, and starts a second when none runs.
    void Roll(Clock::time_point now);
    // One more event of the second under way: true when it writes its own lines.
    bool Count(Clock::time_point now);
    void Note(const std::string& address);
    std::string Summary() const;

    std::optional<Clock::time_point> secondStart_;
    std::optional<Clock::time_point> quietFrom_; // the end of the last second closed
    bool flooding_ = false;
    int events_ = 0; // in the second under way, written or counted
    int64_t requests_ = 0; // counted, not written
    int64_t gaveWay_ = 0;
    int64_t refused_ = 0;
    std::vector<std::string> named_;
    std::unordered_set<std::string> addresses_;
    std::optional<std::string> ready_; // the summary of a second that has ended
    std::optional<Clock::time_point> lastRefusal_;
};

} // namespace quarnel
