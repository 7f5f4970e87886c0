// The player's way through the bench, one free wired port's machine, row by row: each
// event in each state, the state it leads to, the line it writes or the silence it keeps,
// and the timer it starts. No form, no window: the pure table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CableStates.h"
#include "hostaddr/BenchSnapshot.h"

namespace quarnel {
namespace {

using S = TCableState;
using E = TCableEvent;

// Which line a step writes: none, or one of the cable's lines for the port.
enum class TLine { Silence, LinkUp, Hint, LinkLost, Restart };

struct Row {
    S state;
    E event;
    S next;
    TLine line;
    TCableTimer timer;
};

constexpr auto None = TCableTimer::None;
constexpr auto Quiet = TCableTimer::Quiet;
constexpr auto Flash = TCableTimer::FlashWait;
constexpr auto Silence = TLine::Silence;

// Every state, every event.
const Row Table[] = {
    // No link: only a link that comes up is news; a transfer whole whose link had gone
    // already is a flashed player that restarts.
    {S::NoLink, E::LinkUp, S::LinkNoRequest, TLine::LinkUp, Quiet},
    {S::NoLink, E::LinkDown, S::NoLink, Silence, None},
    {S::NoLink, E::Requested, S::NoLink, Silence, None},
    {S::NoLink, E::TransferBegan, S::NoLink, Silence, None},
    {S::NoLink, E::TransferWhole, S::RestartingNoLink, Silence, Flash},
    {S::NoLink, E::TransferBroken, S::NoLink, Silence, None},
    {S::NoLink, E::QuietTimeUp, S::NoLink, Silence, None},
    {S::NoLink, E::FlashWaitOver, S::NoLink, Silence, None},
    // A link from before the watch says nothing of a player, until a player asks.
    {S::LinkBeforeWatch, E::LinkUp, S::LinkBeforeWatch, Silence, None},
    {S::LinkBeforeWatch, E::LinkDown, S::NoLink, Silence, None},
    {S::LinkBeforeWatch, E::Requested, S::Asked, Silence, None},
    {S::LinkBeforeWatch, E::TransferBegan, S::BeingServed, Silence, None},
    {S::LinkBeforeWatch, E::TransferWhole, S::LinkBeforeWatch, Silence, None},
    {S::LinkBeforeWatch, E::TransferBroken, S::LinkBeforeWatch, Silence, None},
    {S::LinkBeforeWatch, E::QuietTimeUp, S::LinkBeforeWatch, Silence, None},
    {S::LinkBeforeWatch, E::FlashWaitOver, S::LinkBeforeWatch, Silence, None},
    // A player's link, no request yet: the hint once the quiet time is up.
    {S::LinkNoRequest, E::LinkUp, S::LinkNoRequest, Silence, None},
    {S::LinkNoRequest, E::LinkDown, S::NoLink, Silence, None},
    {S::LinkNoRequest, E::Requested, S::Asked, Silence, None},
    {S::LinkNoRequest, E::TransferBegan, S::BeingServed, Silence, None},
    {S::LinkNoRequest, E::TransferWhole, S::LinkNoRequest, Silence, None},
    {S::LinkNoRequest, E::TransferBroken, S::LinkNoRequest, Silence, None},
    {S::LinkNoRequest, E::QuietTimeUp, S::LinkQuiet, TLine::Hint, None},
    {S::LinkNoRequest, E::FlashWaitOver, S::LinkNoRequest, Silence, None},
    // Hinted once: nothing more until the link drops or a player asks.
    {S::LinkQuiet, E::LinkUp, S::LinkQuiet, Silence, None},
    {S::LinkQuiet, E::LinkDown, S::NoLink, Silence, None},
    {S::LinkQuiet, E::Requested, S::Asked, Silence, None},
    {S::LinkQuiet, E::TransferBegan, S::BeingServed, Silence, None},
    {S::LinkQuiet, E::TransferWhole, S::LinkQuiet, Silence, None},
    {S::LinkQuiet, E::TransferBroken, S::LinkQuiet, Silence, None},
    {S::LinkQuiet, E::QuietTimeUp, S::LinkQuiet, Silence, None},
    {S::LinkQuiet, E::FlashWaitOver, S::LinkQuiet, Silence, None},
    // Asked and refused (test mode, no image): the player hears the loader; serving's own
    // lines say the rest.
    {S::Asked, E::LinkUp, S::Asked, Silence, None},
    {S::Asked, E::LinkDown, S::NoLink, Silence, None},
    {S::Asked, E::Requested, S::Asked, Silence, None},
    {S::Asked, E::TransferBegan, S::BeingServed, Silence, None},
    {S::Asked, E::TransferWhole, S::Asked, Silence, None},
    {S::Asked, E::TransferBroken, S::Asked, Silence, None},
    {S::Asked, E::QuietTimeUp, S::Asked, Silence, None},
    {S::Asked, E::FlashWaitOver, S::Asked, Silence, None},
    // Being served: a link lost is told at once; a whole transfer starts the flash's wait.
    {S::BeingServed, E::LinkUp, S::BeingServed, Silence, None},
    {S::BeingServed, E::LinkDown, S::NoLink, TLine::LinkLost, None},
    {S::BeingServed, E::Requested, S::BeingServed, Silence, None},
    {S::BeingServed, E::TransferBegan, S::BeingServed, Silence, None},
    {S::BeingServed, E::TransferWhole, S::ServedWhole, Silence, Flash},
    {S::BeingServed, E::TransferBroken, S::BrokenOff, Silence, None},
    {S::BeingServed, E::QuietTimeUp, S::BeingServed, Silence, None},
    {S::BeingServed, E::FlashWaitOver, S::BeingServed, Silence, None},
    // Served whole: the player writes its firmware; its link dropping is its restart.
    {S::ServedWhole, E::LinkUp, S::ServedWhole, Silence, None},
    {S::ServedWhole, E::LinkDown, S::RestartingNoLink, Silence, None},
    {S::ServedWhole, E::Requested, S::Asked, Silence, None},
    {S::ServedWhole, E::TransferBegan, S::BeingServed, Silence, None},
    {S::ServedWhole, E::TransferWhole, S::ServedWhole, Silence, None},
    {S::ServedWhole, E::TransferBroken, S::ServedWhole, Silence, None},
    {S::ServedWhole, E::QuietTimeUp, S::ServedWhole, Silence, None},
    {S::ServedWhole, E::FlashWaitOver, S::LinkQuiet, Silence, None},
    // Restarting: the link back is told as the restart, with a word for the next player.
    {S::RestartingNoLink, E::LinkUp, S::RestartingLinkUp, TLine::Restart, None},
    {S::RestartingNoLink, E::LinkDown, S::RestartingNoLink, Silence, None},
    {S::RestartingNoLink, E::Requested, S::RestartingNoLink, Silence, None},
    {S::RestartingNoLink, E::TransferBegan, S::RestartingNoLink, Silence, None},
    {S::RestartingNoLink, E::TransferWhole, S::RestartingNoLink, Silence, None},
    {S::RestartingNoLink, E::TransferBroken, S::RestartingNoLink, Silence, None},
    {S::RestartingNoLink, E::QuietTimeUp, S::RestartingNoLink, Silence, None},
    {S::RestartingNoLink, E::FlashWaitOver, S::NoLink, Silence, None},
    {S::RestartingLinkUp, E::LinkUp, S::RestartingLinkUp, Silence, None},
    {S::RestartingLinkUp, E::LinkDown, S::RestartingNoLink, Silence, None},
    {S::RestartingLinkUp, E::Requested, S::Asked, Silence, None},
    {S::RestartingLinkUp, E::TransferBegan, S::BeingServed, Silence, None},
    {S::RestartingLinkUp, E::TransferWhole, S::RestartingLinkUp, Silence, None},
    {S::RestartingLinkUp, E::TransferBroken, S::RestartingLinkUp, Silence, None},
    {S::RestartingLinkUp, E::QuietTimeUp, S::RestartingLinkUp, Silence, None},
    {S::RestartingLinkUp, E::FlashWaitOver, S::LinkQuiet, Silence, None},
    // Broken off, link up: serving has said «Повторите загрузку!»; the player may ask again.
    {S::BrokenOff, E::LinkUp, S::BrokenOff, Silence, None},
    {S::BrokenOff, E::LinkDown, S::NoLink, Silence, None},
    {S::BrokenOff, E::Requested, S::Asked, Silence, None},
    {S::BrokenOff, E::TransferBegan, S::BeingServed, Silence, None},
    {S::BrokenOff, E::TransferWhole, S::BrokenOff, Silence, None},
    {S::BrokenOff, E::TransferBroken, S::BrokenOff, Silence, None},
    {S::BrokenOff, E::QuietTimeUp, S::BrokenOff, Silence, None},
    {S::BrokenOff, E::FlashWaitOver, S::BrokenOff, Silence, None},
};

const std::string kLinkUp = "Связь по кабелю с плеером есть (подключение «Ethernet 2»)";
const std::string kLinkLost
    = "Связь по кабелю с плеером пропала во время загрузки (подключение «Ethernet 2»): проверьте кабель и питание плеера.";
const std::string kRestart = "Связь по кабелю снова есть (подключение «Ethernet 2»): это перезапускается прошитый плеер — не "
                             "выключайте его, пока он не запустится. Если это уже следующий плеер, он должен быть включён с "
                             "зажатыми «ОК» и «Setup».";
// The bench of these rows: the players' address in place, a firewall that lets them in.
const std::string kHint = "30 секунд есть связь с плеером, но запроса нет. Выключите плеер и включите снова, удерживая «ОК» и "
                          "«Setup».";

TBenchSnapshot ReadyBench()
{
    TAdapterRecord port;
    port.Name = "Ethernet 2";
    port.PhysicalWired = true;
    port.LinkUp = true;
    port.Addresses = {"192.168.1.16"};
    TFirewallVerdict letsIn;
    letsIn.Known = true;
    return DrawBench({port}, {"192.168.1.16"}, letsIn, true, {});
}

std::optional<std::string> Expected(TLine line)
{
    switch (line) {
    case TLine::Silence: return std::nullopt;
    case TLine::LinkUp: return kLinkUp;
    case TLine::Hint: return kHint;
    case TLine::LinkLost: return kLinkLost;
    case TLine::Restart: return kRestart;
    }
    return std::nullopt;
}

TEST(CableStates, EachEventInEachState)
{
    const TBenchSnapshot bench = ReadyBench();
    const TCableContext context{"Ethernet 2", &bench, true};
    constexpr int States = 10;
    constexpr int Events = 8;
    ASSERT_EQ(std::size(Table), static_cast<size_t>(States * Events)) << "a state or an event left out of the table";
    for (const Row& row : Table) {
        SCOPED_TRACE(std::string(CableStateName(row.state)) + " + " + CableEventName(row.event));
        const TCableStep step = CableStep(row.state, row.event, context);
        EXPECT_EQ(CableStateName(step.Next), std::string(CableStateName(row.next)));
        EXPECT_EQ(step.Line, Expected(row.line));
        EXPECT_EQ(step.Timer, row.timer);
    }
    // Each pair once.
    for (int s = 0; s < States; ++s) {
        for (int e = 0; e < Events; ++e) {
            int seen = 0;
            for (const Row& row : Table)
                seen += static_cast<int>(row.state) == s && static_cast<int>(row.event) == e;
            EXPECT_EQ(seen, 1) << CableStateName(static_cast<S>(s)) << " + " << CableEventName(static_cast<E>(e));
        }
    }
}

// From a whole flash until its wait is over, no step tells anyone to switch a player off.
TEST(CableStates, NothingInTheFlashsWaitTellsAnyoneToSwitchAPlayerOff)
{
    const TBenchSnapshot bench = ReadyBench();
    const TCableContext context{"Ethernet 2", &bench, true};
    for (const S state : {S::ServedWhole, S::RestartingNoLink, S::RestartingLinkUp}) {
        for (int e = 0; e < 8; ++e) {
            const TCableStep step = CableStep(state, static_cast<E>(e), context);
            if (step.Line) {
                EXPECT_EQ(step.Line->find("Выключите"), std::string::npos) << *step.Line;
                EXPECT_NE(step.Line->find("перезапускается прошитый плеер"), std::string::npos) << *step.Line;
            }
        }
    }
}

// Without an image the loader does not listen, and the log has said why: no hint.
TEST(CableStates, TheQuietTimeGivesNoHintWhileNothingIsServed)
{
    const TBenchSnapshot bench = ReadyBench();
    const TCableStep step = CableStep(S::LinkNoRequest, E::QuietTimeUp, {"Ethernet 2", &bench, false});
    EXPECT_EQ(step.Next, S::LinkQuiet);
    EXPECT_FALSE(step.Line);
}

} // namespace
} // namespace quarnel
