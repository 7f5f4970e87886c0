// The player on the cable as a subject of its own: the bench's changes and serving's
// events go in, the log's lines come out. No form: a log over a recording view, a clock
// of the test's own for the machine's timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "app/LogBook.h"
#include "app/PlayersCable.h"

namespace quarnel::test {
namespace {

// Drives TPlayersCable through TCableBench, where nothing happens unless a test asks for it. A
// test edits the adapters and calls Show, or Link for one port; the old and new pictures are
// compared and the changes handed to the cable. Waits the cable asks for are queued, and they run
// only when Pass moves the time forward. Results are read in two places: the lines in View.Log and
// the state StateOf gives for a port.
TAdapterRecord Wired(const std::string& name, bool linkUp)
{
    TAdapterRecord port;
    port.Name = name;
    port.PhysicalWired = true;
    port.LinkUp = linkUp;
    return port;
}

// The subject with what it needs around it; the bench is the test's, handed over as the
// watcher would, with its changes.
struct TCableBench {
    // The order of the members matters: Log is built on View, and Cable comes last because it uses
    // Log and its callbacks reach Waits, Picture and Serving. The callbacks hold this, so a bench
    // must stay where it was built and not be copied.
    TRecordingView View;
    TLogBook Log{View};
    std::vector<TAdapterRecord> Adapters;
    TBenchSnapshot Picture;
    bool Serving = true;
    int64_t NowMs = 0;
    struct TWait {
        // An absolute moment on the NowMs scale; the delay the cable asks for is added to NowMs
        // when the wait is queued.
        int64_t Due;
        std::function<void()> Then;
    };
    std::vector<TWait> Waits;
    TPlayersCable Cable{Log, {[this](int ms, std::function<void()> then) { Waits.push_back({NowMs + ms, std::move(then)}); },
                                 [this]() -> const TBenchSnapshot& { return Picture; }, [this] { return Serving; }}};

    explicit TCableBench(std::vector<TAdapterRecord> adapters)
        : Adapters(std::move(adapters))
    {
        Picture = Draw();
        // TakeUp gives the cable its starting picture, not a change. A port with link at this
        // point counts as LinkBeforeWatch, so tests that want a player's link start with it down
        // and raise it later.
        Cable.TakeUp(Picture);
    }
    // All but the adapters is fixed, so two pictures can differ only by what a test did to
    // Adapters.
    TBenchSnapshot Draw() const { return DrawBench(Adapters, {"192.168.1.16"}, std::nullopt, true, {}); }
    void Show()
    {
        // The old picture is copied before it is replaced, and the new one is in place before
        // News, since the cable can ask for Picture while it handles the changes.
        const TBenchSnapshot before = Picture;
        Picture = Draw();
        Cable.News(BenchChanges(before, Picture), Picture);
    }
    void Link(const std::string& name, bool up)
    {
        for (auto& adapter : Adapters) {
            if (adapter.Name == name)
                adapter.LinkUp = up;
        }
        Show();
    }
    void Pass(int ms)
    {
        const int64_t until = NowMs + ms;
        // The bound ends the loop if a wait keeps queuing another with no delay, which would
        // otherwise hang the test.
        for (int guard = 0; guard < 1000; ++guard) {
            // Of waits due at the same moment the one queued first is taken, as min_element
            // returns the first smallest.
            auto next = std::min_element(
                Waits.begin(), Waits.end(), [](const TWait& a, const TWait& b) { return a.Due < b.Due; });
            if (next == Waits.end() || next->Due > until)
                break;
            // Time steps to the wait's own moment before it runs, so a wait it queues counts from
            // there: one due at 5000 that asks for 3000 more is due at 8000, and still runs within
            // a Pass that ends at 10000.
            NowMs = next->Due;
            // Taken out and erased before the call, because the call may add to Waits and so
            // invalidate the iterator.
            auto then = std::move(next->Then);
            Waits.erase(next);
            then();
        }
        NowMs = until;
    }
    void Served(const TPeerInfo& player, bool whole)
    {
        Cable.RequestArrived({player, "vmlinux.img", "fw.rom", false});
        Cable.TransferBegan({player, "fw.rom", 1000});
        TTransferEnded ended;
        ended.Peer = player;
        ended.Whole = whole;
        Cable.TransferEnded(ended);
    }
    // The count must come from an earlier size of the same log; a larger one would start past the
    // end.
    std::vector<std::string> Since(size_t count) const { return {View.Log.begin() + static_cast<long>(count), View.Log.end()}; }
};

const TPeerInfo kPlayer{"192.168.1.77", 3001};

// The search is case-sensitive: the first phrase is expected to open a sentence, the second to
// stand inside one.
bool TellsToSwitchOff(const std::string& line)
{
    return line.find("Выключите плеер") != std::string::npos || line.find("перезапустите плеер") != std::string::npos;
}

// After a whole flash the player restarts: its link drops for a moment and comes back.
// Within the next five minutes nothing tells anyone to switch a player off, and the
// restart is named.
TEST(PlayersCableAlone, AfterAWholeFlashTheRestartIsToldAndNothingSaysSwitchItOff)
{
    TCableBench bench({Wired("Ethernet 2", false)});
    bench.Link("Ethernet 2", true);
    bench.Pass(5000);
    bench.Served(kPlayer, true);
    // Counted after the transfer's own lines, so that only what follows the flash is examined.
    const size_t flashed = bench.View.Log.size();
    bench.Pass(20000);
    bench.Link("Ethernet 2", false);
    bench.Pass(2000);
    bench.Link("Ethernet 2", true);
    // 20000 and 2000 ms have already passed since the flash, so this brings the total to exactly
    // 300000, five minutes.
    bench.Pass(5 * 60 * 1000 - 22000);
    const auto lines = bench.Since(flashed);
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 can match only at the start, so this checks how the line begins and
    // leaves its ending free.
    EXPECT_EQ(lines[0].rfind("Связь по кабелю снова есть (подключение «Ethernet 2»): это перезапускается прошитый плеер", 0), 0u);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), TellsToSwitchOff));
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 2"), TCableState::LinkQuiet);

    // The wait over, the next player's link is a player's link again, with its hint.
    bench.Link("Ethernet 2", false);
    bench.Link("Ethernet 2", true);
    bench.Pass(30000);
    ASSERT_FALSE(bench.View.Log.empty());
    EXPECT_TRUE(TellsToSwitchOff(bench.View.Log.back()));
}

TEST(PlayersCableAlone, EveryFreeWiredPortIsFollowedAndTheOfficesIsNot)
{
    TAdapterRecord office = Wired("Office", false);
    // This flag alone sets the port apart from the other two, and it keeps the cable from
    // following it.
    office.LeaseOrGateway = true;
    TCableBench bench({Wired("Ethernet 2", false), Wired("Ethernet 3", false), office});
    bench.Link("Ethernet 3", true);
    bench.Link("Office", true);
    EXPECT_EQ(bench.View.Log, (std::vector<std::string>{"Связь по кабелю с плеером есть (подключение «Ethernet 3»)"}));
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 2"), TCableState::NoLink);
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 3"), TCableState::LinkNoRequest);
    // StateOf gives no value for a port that is not followed. The whole-log comparison above also
    // shows that its link wrote no line.
    EXPECT_FALSE(bench.Cable.StateOf("Office"));
    bench.Link("Ethernet 2", true);
    EXPECT_EQ(bench.View.Log.back(), "Связь по кабелю с плеером есть (подключение «Ethernet 2»)");
    // A request goes to the ports with link: each machine hears it.
    bench.Cable.RequestArrived({kPlayer, "x", "fw.rom", true});
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 2"), TCableState::Asked);
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 3"), TCableState::Asked);
    bench.Pass(60000);
    // The two lines are the two link messages, so a minute of waiting added nothing.
    EXPECT_EQ(bench.View.Log.size(), 2u) << "a player that asked gets no hint";
}

TEST(PlayersCableAlone, ALinkUpAtTheStartSaysNothingOfAPlayer)
{
    TCableBench bench({Wired("Ethernet 2", true)});
    bench.Pass(60000);
    EXPECT_TRUE(bench.View.Log.empty());
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 2"), TCableState::LinkBeforeWatch);
}

TEST(PlayersCableAlone, ADonglePulledOutUnderATransferIsLetGoWithTheLinkLost)
{
    TAdapterRecord dongle = Wired("Ethernet 3", true);
    // The adapter joins a bench that began with none and already has link when it first appears.
    dongle.Device = "enx00e04c680001";
    TCableBench bench({});
    bench.Adapters.push_back(dongle);
    bench.Show();
    bench.Cable.RequestArrived({kPlayer, "x", "fw.rom", false});
    bench.Cable.TransferBegan({kPlayer, "fw.rom", 1000});
    const size_t before = bench.View.Log.size();
    bench.Adapters.clear();
    bench.Show();
    // The order is part of the check: the port's removal is told first, then the link lost under
    // the transfer.
    EXPECT_EQ(bench.Since(before),
        (std::vector<std::string>{"Порт Ethernet отключён от компьютера (подключение «Ethernet 3»)",
            "Связь по кабелю с плеером пропала во время загрузки (подключение «Ethernet 3»): проверьте кабель и питание "
            "плеера."}));
    EXPECT_FALSE(bench.Cable.StateOf("Ethernet 3"));
}

TEST(PlayersCableAlone, TheMachineHearsTheEndOfItsLastTransfer)
{
    TCableBench bench({Wired("Ethernet 2", false)});
    bench.Link("Ethernet 2", true);
    const TPeerInfo second{"192.168.1.78", 3002};
    bench.Cable.TransferBegan({kPlayer, "fw.rom", 1000});
    bench.Cable.TransferBegan({second, "fw.rom", 1000});
    TTransferEnded ended;
    ended.Peer = kPlayer;
    ended.Whole = true;
    bench.Cable.TransferEnded(ended);
    // One transfer has ended whole, but the second is still running, so the port stays
    // BeingServed.
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 2"), TCableState::BeingServed);
    ended.Peer = second;
    ended.Whole = false;
    bench.Cable.TransferEnded(ended);
    // The last transfer to end decides the state: BrokenOff, although the first one was whole.
    EXPECT_EQ(bench.Cable.StateOf("Ethernet 2"), TCableState::BrokenOff);
}

} // namespace
} // namespace quarnel::test
