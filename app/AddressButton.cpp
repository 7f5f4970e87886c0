#include "app/AddressButton.h"

#include "app/BusyCursor.h"
#include "app/FormView.h"
#include "app/LogBook.h"
#include "hostaddr/BenchChanges.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/ProgramLauncher.h"
#include "platform/MainThread.h"

namespace quarnel {

// The address command's view of the window.
class TAddressButton::THost : public TAddressCommandHost {
public:
    THost(TAddressButton& button, std::unique_ptr<TProgramLauncher> launcher)
        : button_(button)
        , launcher_(std::move(launcher))
    {
    }
    ~THost() override { *alive_ = false; }

    TProgramLauncher& Launcher() { return *launcher_; }

    std::string GetLocalIP() override { return button_.around_.Bench().LocalIP; }
    void AppendLog(const std::string& utf8Line) override { button_.log_.Append(utf8Line); }
    void SetAddressButtonEnabled(bool enabled) override
    {
        button_.view_.SetAddressButtonEnabled(enabled);
        // The button is given back once the command has told its outcome, or failed.
        if (enabled)
            button_.CommandEnded();
    }
    void SetBusyCursor(bool busy) override { button_.busy_.Hold(TBusyCursor::THolder::AddressCommand, busy); }
    void WaitThen(int ms, std::function<void()> then) override
    {
        button_.view_.WaitThen(ms, [this, then = std::move(then)] { button_.around_.Guarded(then); });
    }
    std::function<void(std::function<void()>)> MainThreadHandOver() override
    {
        // The flag is read and cleared on the main thread only, so news that arrives
        // after the window has gone finds it cleared and is dropped.
        return [alive = alive_, this](std::function<void()> then) {
            MainThread::Queue([alive, this, then = std::move(then)] {
                if (*alive)
                    button_.around_.Guarded(then);
            });
        };
    }
    void* OwnerWindow() override { return button_.view_.OwnerWindow(); }
    void LookAgainThen(std::function<void()> then) override
    {
        button_.around_.LookAgainThen([this, then = std::move(then)] { button_.around_.Guarded(then); });
    }

private:
    TAddressButton& button_;
    std::unique_ptr<TProgramLauncher> launcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

TAddressButton::TAddressButton(TFormView& view, TLogBook& log, TBusyCursor& busy, TSurroundings surroundings)
    : view_(view)
    , log_(log)
    , busy_(busy)
    , around_(std::move(surroundings))
{
}

TAddressButton::~TAddressButton() = default;

void TAddressButton::Press()
{
    if (!host_)
        host_ = std::make_unique<THost>(*this, around_.MakeLauncher());
    RunStaticAddressCommand(*host_, host_->Launcher(), [this](void* ownerWindow) { return PlanFromBench(ownerWindow); });
}

// The plan from the picture as it stands at the press; its outcome is read from the
// picture drawn after the set-up, of the same port.
TAddressChangePlan TAddressButton::PlanFromBench(void* ownerWindow)
{
    const TBenchSnapshot& bench = around_.Bench();
    TAddressChangePlan plan = around_.MakeAddressPlan ? around_.MakeAddressPlan(bench, ownerWindow) : TAddressChangePlan{};
    // The chosen port as the picture of the moment shows it, found by its device.
    const TAdapterRecord* chosen = bench.PlayersPort();
    const std::optional<TAdapterRecord> port = chosen ? std::optional<TAdapterRecord>(*chosen) : std::nullopt;
    auto portNow = [this, port](const std::string& name) {
        const TBenchSnapshot& now = around_.Bench();
        return port ? SamePortIn(now, *port) : now.AdapterNamed(name);
    };
    if (!plan.Connection.empty() && !plan.ConnectionHasAddress) {
        plan.ConnectionHasAddress = [portNow, name = plan.Connection] {
            const TAdapterRecord* now = portNow(name);
            return now && HasPlayersAddress(*now);
        };
    }
    // The gateway earlier versions set is gone once the port's stored settings no longer
    // hold it.
    if (!plan.RemovesOldGatewayFrom.empty() && !plan.OldGatewayGone) {
        plan.OldGatewayGone = [portNow, name = plan.RemovesOldGatewayFrom] {
            const TAdapterRecord* now = portNow(name);
            return now && !now->LoadersOldGateway;
        };
    }
    if (plan.MendsFirewall && !plan.OutcomeLines) {
        if (!firewallStepUnderWay_ && around_.FirewallStepBegins)
            around_.FirewallStepBegins();
        firewallStepUnderWay_ = true;
        plan.OutcomeLines = [this] {
            const TBenchSnapshot& now = around_.Bench();
            if (!now.Firewall)
                return std::vector<std::string>{};
            return around_.FirewallStepOutcome ? around_.FirewallStepOutcome(*now.Firewall) : FirewallOutcomeLines(*now.Firewall);
        };
    }
    return plan;
}

void TAddressButton::CommandEnded()
{
    if (!firewallStepUnderWay_)
        return;
    firewallStepUnderWay_ = false;
    if (around_.FirewallStepEnds)
        around_.FirewallStepEnds();
}

} // namespace quarnel
