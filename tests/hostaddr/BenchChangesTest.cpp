// What changed between two pictures of the bench, as the watcher hands it over: ports
// plugged in and pulled out, and the link of every free wired port.
#include <gtest/gtest.h>

#include "hostaddr/BenchChanges.h"
#include "hostaddr/BenchWatch.h"
#include "platform/MainThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using TKind = TBenchChange::TKind;

// An empty Device is the default, so cases that don't name one have only the port name to tell
// ports apart. LeaseOrGateway is left unset, which is what makes the port count as free.
TAdapterRecord Wired(const std::string& name, bool linkUp, const std::string& device = {})
{
    TAdapterRecord port;
    port.Name = name;
    port.Device = device;
    port.PhysicalWired = true;
    port.LinkUp = linkUp;
    return port;
}

// Differs from a free wired port only in LeaseOrGateway, so a case using it tests that flag alone.
TAdapterRecord Office(bool linkUp)
{
    TAdapterRecord port = Wired("Office", linkUp);
    port.LeaseOrGateway = true;
    return port;
}

// PhysicalWired stays unset, which keeps this adapter out of the ports.
TAdapterRecord Wifi(bool linkUp)
{
    TAdapterRecord port;
    port.Name = "Wi-Fi";
    port.LinkUp = linkUp;
    return port;
}

// The other arguments are the same on each call, so two benches can differ only in their adapters.
TBenchSnapshot Bench(std::vector<TAdapterRecord> adapters)
{
    return DrawBench(std::move(adapters), {}, std::nullopt, true, {});
}

// The defaulted equality lets whole vectors be compared, so the order of changes is checked as
// well as their content.
struct TChangeSeen {
    TKind Kind;
    std::string Port;
    bool operator==(const TChangeSeen&) const = default;
};

std::vector<TChangeSeen> Seen(const TBenchChanges& changes)
{
    std::vector<TChangeSeen> seen;
    for (const auto& change : changes)
        seen.push_back({change.Kind, change.Port.Name});
    return seen;
}

TEST(BenchChanges, EachFreeWiredPortsLinkAndEveryWiredPortsComingAndGoing)
{
    struct Case {
        const char* name;
        std::vector<TAdapterRecord> before, now;
        std::vector<TChangeSeen> changes;
    };
    // Expected order matters: in the two-port case Ethernet 3 going down precedes Ethernet 2
    // coming up, though Ethernet 2 is listed first. A port appearing or going precedes its own
    // link change. In the rename case the shared device enp3s0 makes it one port, so no port
    // appears or goes, and the change carries the new name.
    const Case cases[] = {
        {"nothing changed", {Wired("Ethernet 2", true)}, {Wired("Ethernet 2", true)}, {}},
        {"the player's link up", {Wired("Ethernet 2", false)}, {Wired("Ethernet 2", true)}, {{TKind::LinkUp, "Ethernet 2"}}},
        {"the player's link down", {Wired("Ethernet 2", true)}, {Wired("Ethernet 2", false)}, {{TKind::LinkDown, "Ethernet 2"}}},
        {"two free ports, each followed", {Wired("Ethernet 2", false), Wired("Ethernet 3", true)},
            {Wired("Ethernet 2", true), Wired("Ethernet 3", false)},
            {{TKind::LinkDown, "Ethernet 3"}, {TKind::LinkUp, "Ethernet 2"}}},
        {"a dongle plugged in with link", {Office(false)}, {Office(false), Wired("Ethernet 3", true, "enx1")},
            {{TKind::PortAppeared, "Ethernet 3"}, {TKind::LinkUp, "Ethernet 3"}}},
        {"a dongle plugged in without link", {}, {Wired("Ethernet 3", false, "enx1")}, {{TKind::PortAppeared, "Ethernet 3"}}},
        {"a dongle pulled out under link", {Wired("Ethernet 3", true, "enx1")}, {},
            {{TKind::PortGone, "Ethernet 3"}, {TKind::LinkDown, "Ethernet 3"}}},
        {"the office's link is no player's", {Office(false)}, {Office(true)}, {}},
        {"Wi-Fi is no port", {Wifi(false)}, {Wifi(true)}, {}},
        {"renamed, the same device", {Wired("Ethernet 2", false, "enp3s0")}, {Wired("Ethernet 5", true, "enp3s0")},
            {{TKind::LinkUp, "Ethernet 5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Seen(BenchChanges(Bench(c.before), Bench(c.now))), c.changes);
    }
    // A free port that took a lease is the office's now: its link is followed no more.
    TAdapterRecord leased = Wired("Ethernet 2", true);
    // The link is up in both pictures, yet LinkDown is expected, because the port has left the
    // free ones.
    leased.LeaseOrGateway = true;
    EXPECT_EQ(Seen(BenchChanges(Bench({Wired("Ethernet 2", true)}), Bench({leased}))),
        (std::vector<TChangeSeen>{{TKind::LinkDown, "Ethernet 2"}}));
}

TEST(BenchChanges, TheWatcherHandsThemOverWithThePictureThatShowsThem)
{
    std::atomic<bool> linkUp{false};
    TBenchReading reading;
    auto notice = std::make_unique<TWakeNotice>();
    // Taken before the move below, as the reading owns the notice from then on.
    TWakeNotice* wake = notice.get();
    reading.Notice = std::move(notice);
    // Far longer than the ten seconds pumpUntil waits, so the second picture has to come from
    // Wake, not from a periodic reread.
    reading.RereadMs = 60000;
    reading.SettleMs = 1;
    reading.Read = [&](const std::function<void(const TBenchSnapshot&)>&) { return Bench({Wired("Ethernet 2", linkUp)}); };
    // Declared before the watch, so it is destroyed after it and the callback's reference stays
    // valid.
    std::vector<TBenchNews> received;
    auto watch = StartBenchWatch(std::move(reading), [&](const TBenchNews& news) { received.push_back(news); });
    ASSERT_TRUE(watch);
    // Runs queued main-thread calls until enough news has arrived or ten seconds pass, so a lost
    // notice fails the test instead of hanging it.
    auto pumpUntil = [&](size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.size() < count && std::chrono::steady_clock::now() < until)
            MainThread::CheckSynchronize(20);
        return received.size() >= count;
    };
    ASSERT_TRUE(pumpUntil(1));
    EXPECT_TRUE(received[0].Changes.empty()) << "the first picture has nothing before it";
    // Set before the wake, so the reading it triggers sees the new link.
    linkUp = true;
    wake->Wake();
    ASSERT_TRUE(pumpUntil(2));
    EXPECT_EQ(Seen(received[1].Changes), (std::vector<TChangeSeen>{{TKind::LinkUp, "Ethernet 2"}}));
    ASSERT_TRUE(received[1].Picture->PlayersPort());
    EXPECT_TRUE(received[1].Picture->PlayersPort()->LinkUp);
}

} // namespace
} // namespace quarnel
