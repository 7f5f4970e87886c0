#include "app/SampleBench.h"

#include "app/FormSeams.h"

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

std::unique_ptr<TLoaderRoot> ReadyBenchRoot(const std::string& executablePath)
{
    TFormSeams seams = ProductionSeams();
    seams.ExecutablePath = [executablePath] { return executablePath; };
    seams.ServerPort = 0; // the picture needs no privileged port
    seams.WatchBench = ReadyBenchHeldStill;
    // The pictures leave nothing in the user's folders.
    seams.JournalFolder = nullptr;
    return std::make_unique<TLoaderRoot>(std::move(seams));
}

} // namespace quarnel
