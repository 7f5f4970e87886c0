// The player on the cable: one machine of CableStates.h for each free wired port, fed
// with the bench's changes as the watcher hands them over and with serving's events, and
// the lines about ports plugged in and pulled out. It keeps the machines' timers.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/CableStates.h"
#include "app/ServingEvents.h"
#include "hostaddr/BenchChanges.h"

namespace quarnel {

class TLogBook;

class TPlayersCable : public TServingListener {
public:
    struct TSurroundings {
        // Waits without holding up the window, then runs then() on the main thread.
        std::function<void(int milliseconds, std::function<void()> then)> WaitThen;
        // The latest picture of the bench.
        std::function<const TBenchSnapshot&()> Bench;
        // Whether the server listens.
        std::function<bool()> Serving;
    };

    TPlayersCable(TLogBook& log, TSurroundings surroundings);

    // Follows the free wired ports of a picture taken as it is, without news (the one
    // the start-up reads): a link already up then says nothing of a player.
    void TakeUp(const TBenchSnapshot& picture);
    // The watcher's news: what changed, and the picture that shows it.
    void News(const TBenchChanges& changes, const TBenchSnapshot& picture);

    // The machine's state of the port of that name; none when the port is not followed.
    std::optional<TCableState> StateOf(const std::string& portName) const;

    void RequestArrived(const TRequestArrived& request) override;
    void TransferBegan(const TTransferBegan& began) override;
    void TransferEnded(const TTransferEnded& ended) override;

private:
    struct TPort {
        TAdapterRecord Record;
        TCableState State = TCableState::NoLink;
        // Counts the timers started, so that an earlier one that fires finds itself stale.
        int Round = 0;
        // The transfers under way through this port, by peer.
        std::set<std::string> Transfers;
    };

    void Feed(const std::string& key, TCableEvent event);
    void Follow(const TBenchSnapshot& picture);

    TLogBook& log_;
    TSurroundings around_;
    std::map<std::string, TPort> ports_;
};

} // namespace quarnel
