#include "app/SampleBench.h"

#include "hostaddr/BenchSnapshot.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/PlayersNetwork.h"

namespace quarnel {

std::unique_ptr<TBenchWatch> ReadyBenchHeldStill(TBenchHandler handler)
{
    TAdapterRecord port;
    port.Name = "Ethernet";
    port.PhysicalWired = true;
    port.LinkUp = true;
    port.Addresses = {RequiredLocalIP};
    TFirewallVerdict letsIn;
    letsIn.Known = true;
    return HoldStillBench(DrawBench({port}, {RequiredLocalIP}, letsIn, true, {}), std::move(handler));
}

} // namespace quarnel
