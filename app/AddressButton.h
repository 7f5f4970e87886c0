// The "IP адрес" button: the address command run on the picture of the bench as it stands
// at the press, its outcome read from the picture drawn after the set-up, of the same
// port. It lives as long as the window: the command goes on after the pause, when the
// click has long returned.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostaddr/StaticAddressCommand.h"

namespace quarnel {

class TBusyCursor;
class TFormView;
class TLogBook;
class TProgramLauncher;
struct TBenchSnapshot;

class TAddressButton {
public:
    struct TSurroundings {
        // Runs a callback of the command's through the window's failure guard.
        std::function<void(const std::function<void()>&)> Guarded;
        // The latest picture of the bench.
        std::function<const TBenchSnapshot&()> Bench;
        // Has the bench looked at afresh, then runs then() on the main thread.
        std::function<void(std::function<void()>)> LookAgainThen;
        std::function<std::unique_ptr<TProgramLauncher>()> MakeLauncher;
        std::function<TAddressChangePlan(const TBenchSnapshot&, void* ownerWindow)> MakeAddressPlan;
        // The log's word on the firewall, kept by the bench's lines: a set-up that opens
        // the firewall tells its own outcome through it, so that one change is told once.
        // Unset, the outcome is told as the verdict drawn after the set-up gives it.
        std::function<void()> FirewallStepBegins;
        std::function<std::vector<std::string>(const TFirewallVerdict& after)> FirewallStepOutcome;
        std::function<void()> FirewallStepEnds;
    };

    TAddressButton(TFormView& view, TLogBook& log, TBusyCursor& busy, TSurroundings surroundings);
    ~TAddressButton();
    TAddressButton(const TAddressButton&) = delete;
    TAddressButton& operator=(const TAddressButton&) = delete;

    void Press();

private:
    class THost;
    TAddressChangePlan PlanFromBench(void* ownerWindow);
    void CommandEnded();

    TFormView& view_;
    TLogBook& log_;
    TBusyCursor& busy_;
    TSurroundings around_;
    std::unique_ptr<THost> host_;
    // From the plan that opens the firewall to the command's end.
    bool firewallStepUnderWay_ = false;
};

} // namespace quarnel
