#include "hostaddr/BenchChanges.h"

namespace quarnel {

const TAdapterRecord* SamePortIn(const TBenchSnapshot& bench, const TAdapterRecord& port)
{
    for (const auto& adapter : bench.Adapters) {
        if (SamePort(adapter, port))
            return &adapter;
    }
    return nullptr;
}

namespace {

bool FreeWithLink(const TAdapterRecord* port)
{
    return port && IsFreeWiredPort(*port) && port->LinkUp;
}

} // namespace

bool IsFreeWiredPort(const TAdapterRecord& port)
{
    return port.PhysicalWired && !IsSomeoneElsesNetwork(port);
}

TBenchChanges BenchChanges(const TBenchSnapshot& before, const TBenchSnapshot& now)
{
    using TKind = TBenchChange::TKind;
    TBenchChanges changes;
    for (const auto& gone : before.Adapters) {
        if (gone.PhysicalWired && !SamePortIn(now, gone))
            changes.push_back({TKind::PortGone, gone});
    }
    for (const auto& added : now.Adapters) {
        if (added.PhysicalWired && !SamePortIn(before, added))
            changes.push_back({TKind::PortAppeared, added});
    }
    // A port that stops being free (it got a lease: the office's cable) is followed no
    // more, and its link is let go as if it had dropped.
    for (const auto& was : before.Adapters) {
        const TAdapterRecord* still = SamePortIn(now, was);
        if (FreeWithLink(&was) && !FreeWithLink(still))
            changes.push_back({TKind::LinkDown, still ? *still : was});
    }
    for (const auto& port : now.Adapters) {
        if (FreeWithLink(&port) && !FreeWithLink(SamePortIn(before, port)))
            changes.push_back({TKind::LinkUp, port});
    }
    return changes;
}

} // namespace quarnel
