// The port that the start-up says waits for its player, as the window reads it from the
// picture of the bench: the chosen port, holding the players' address, without link.
#pragma once

#include "hostaddr/BenchSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

inline std::optional<std::string> PortWaitingForPlayer(const std::vector<TAdapterRecord>& adapters)
{
    const TBenchSnapshot bench = DrawBench(adapters, {}, std::nullopt, true, {});
    const TAdapterRecord* port = bench.PlayersPort();
    if (bench.Choice.AddressInPlace && port && !port->LinkUp)
        return port->Name;
    return std::nullopt;
}

} // namespace quarnel
