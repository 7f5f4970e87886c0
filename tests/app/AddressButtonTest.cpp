// The "IP адрес" button as a subject of its own: the plan made from the picture at the
// press, and the outcome read from the picture drawn after the set-up, of the same port.
// No form: a log over a recording view, a launcher that starts nothing and ends at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "RecordingView.h"
#include "app/AddressButton.h"
#include "app/BusyCursor.h"
#include "app/LogBook.h"
#include "hostaddr/ProgramLauncher.h"

namespace quarnel::test {
namespace {

class TEndsAtOnce : public TProgramLauncher {
public:
    explicit TEndsAtOnce(int& launched)
        : launched_(launched)
    {
    }
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override { launched_ += static_cast<int>(programs.size()); }
    void RunInOrderThen(const std::vector<TProgramLaunch>& programs, int, std::function<void(TChainEnd)> ended) override
    {
        LaunchInOrder(programs);
        ended(TChainEnd::Ended);
    }

private:
    int& launched_;
};

TAdapterRecord PlayersPortWith(std::vector<std::string> addresses)
{
    return PlayersPort("Ethernet 2", true, std::move(addresses));
}

struct TButtonBench {
    TRecordingView View;
    TLogBook Log{View};
    TBusyCursor Busy{[this](bool busy) { View.SetBusyCursor(busy); }};
    TBenchSnapshot Picture;
    // The picture the fresh look after the set-up draws.
    TBenchSnapshot AfterSetUp;
    int Launched = 0;
    int Looks = 0;
    TAddressButton Button{View, Log, Busy, Surroundings()};

    TAddressButton::TSurroundings Surroundings()
    {
        TAddressButton::TSurroundings around;
        around.Guarded = [](const std::function<void()>& then) { then(); };
        around.Bench = [this]() -> const TBenchSnapshot& { return Picture; };
        around.LookAgainThen = [this](std::function<void()> then) {
            ++Looks;
            Picture = AfterSetUp;
            then();
        };
        around.MakeLauncher = [this] { return std::make_unique<TEndsAtOnce>(Launched); };
        around.MakeAddressPlan = [](const TBenchSnapshot&, void* owner) { return NetshAddressChangePlan(owner, "Ethernet 2"); };
        return around;
    }
};

TEST(AddressButton, WithTheAddressInPlaceItAsksForNothing)
{
    TButtonBench bench;
    bench.Picture = DrawBench({PlayersPortWith({"192.168.1.16"})}, {"192.168.1.16"}, std::nullopt, true, {});
    bench.Button.Press();
    EXPECT_EQ(bench.View.Log, std::vector<std::string>{"IP адрес уже установлен: 192.168.1.16"});
    EXPECT_EQ(bench.Launched, 0);
    EXPECT_FALSE(bench.View.Busy);
}

// The computer has the players' address after the set-up in both runs; only the port's
// own address, in the picture drawn afterwards, tells whether the change took.
TEST(AddressButton, TheOutcomeIsThePortsInThePictureAfterTheSetUp)
{
    struct Case {
        const char* name;
        std::vector<std::string> portAfter;
        std::string outcome;
    };
    const Case cases[] = {
        {"the port has it", {"192.168.1.16"}, "IP адрес изменен на: 192.168.1.16"},
        {"another adapter has it", {}, "IP адрес не изменен, текущий: 192.168.1.16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TButtonBench bench;
        bench.Picture = DrawBench({PlayersPortWith({})}, {"10.20.30.40"}, std::nullopt, true, {});
        bench.AfterSetUp = DrawBench({PlayersPortWith(c.portAfter)}, {"192.168.1.16"}, std::nullopt, true, {});
        bench.Button.Press();
        ASSERT_FALSE(bench.View.Log.empty());
        EXPECT_EQ(bench.View.Log.front(), "Адрес 192.168.1.16 задаётся подключению «Ethernet 2»");
        EXPECT_TRUE(bench.View.Busy);
        ASSERT_TRUE(PumpUntil(bench.View, [&] { return !bench.View.Busy; }, 20000));
        EXPECT_EQ(bench.Looks, 1) << "the outcome waits for a fresh look";
        EXPECT_GE(bench.Launched, 1);
        EXPECT_NE(std::find(bench.View.Log.begin(), bench.View.Log.end(), c.outcome), bench.View.Log.end())
            << bench.View.Log.back();
    }
}

} // namespace
} // namespace quarnel::test
