// What changed on the bench between two pictures: a wired port plugged in or pulled out
// (a USB dongle, a dock), and the link of each free wired port coming up or going down
// (a player switched on, restarting, switched off). The watcher hands them over with the
// picture that shows them, so that no reader works the difference out again.
// A pure judgement on the ground floor: it asks the system nothing.
#pragma once

#include "hostaddr/BenchSnapshot.h"

#include <memory>
#include <vector>

namespace quarnel {

struct TBenchChange {
    enum class TKind {
        // A physical wired port that the earlier picture did not have, and one it had.
        PortAppeared,
        PortGone,
        // The link of a free wired port (one that holds no one else's settings): up where
        // it was down or the port is new, down where it was up or the port has gone.
        LinkUp,
        LinkDown,
    };
    TKind Kind = TKind::PortAppeared;
    // The port as the picture that shows the change has it; for a port gone, as the
    // earlier one had it.
    TAdapterRecord Port;

    bool operator==(const TBenchChange&) const = default;
};

using TBenchChanges = std::vector<TBenchChange>;

// The changes from before to now, in the order the log tells them: ports gone, ports
// appeared, links down, links up; each kind in the pictures' order of adapters.
TBenchChanges BenchChanges(const TBenchSnapshot& before, const TBenchSnapshot& now);

// The same port in another picture (SamePort); null when that picture has it no more.
const TAdapterRecord* SamePortIn(const TBenchSnapshot& bench, const TAdapterRecord& port);

// Whether the player may be on this port's cable: a physical wired port that holds none
// of someone else's settings.
bool IsFreeWiredPort(const TAdapterRecord& port);

// One hand-over from the watcher: the picture, and what changed since the one before it
// (nothing with the first).
struct TBenchNews {
    std::shared_ptr<const TBenchSnapshot> Picture;
    TBenchChanges Changes;
};

} // namespace quarnel
