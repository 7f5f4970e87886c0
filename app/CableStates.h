// The player's way through the bench, as one free wired port sees it: from no link, to a
// player's link, its request, its transfer, and the restart after a whole flash. One table
// of states and events; every cable line and every hint the log writes comes from it.
// Pure: the port's machine (PlayersCable.h) feeds it and keeps its timers.
#pragma once

#include <optional>
#include <string>

namespace quarnel {

struct TBenchSnapshot;

enum class TCableState {
    // The port has no link: no player on it, or one switched off.
    NoLink,
    // Link since before the loader watched: it may as well be any network, nothing is said.
    LinkBeforeWatch,
    // A player's link came up; it has not asked yet (the quiet time runs).
    LinkNoRequest,
    // The quiet time passed without a request; the hint has been given.
    LinkQuiet,
    // A player asked and was refused (test mode, no image): it is there and hears us.
    Asked,
    // The firmware is going out.
    BeingServed,
    // The player got the whole firmware and writes it now: the flash's wait runs, link up.
    ServedWhole,
    // In the flash's wait, the link dropped: the flashed player restarts...
    RestartingNoLink,
    // ...and its link is back, or the next player's is.
    RestartingLinkUp,
    // The transfer broke off with the link up: the player may ask again.
    BrokenOff,
};

enum class TCableEvent {
    LinkUp,
    LinkDown,
    // A player asked, whatever the answer.
    Requested,
    TransferBegan,
    TransferWhole,
    TransferBroken,
    // The quiet time after a link came up has passed.
    QuietTimeUp,
    // The flash's wait after a whole transfer has passed.
    FlashWaitOver,
};

// What a step asks the port's machine to time next.
enum class TCableTimer { None, Quiet, FlashWait };

// The quiet time after a link comes up before the hint: a player switched on with its
// buttons held asks within seconds.
inline constexpr int CableQuietMs = 30000;
// The flash's wait: «подождите 3-5 минут», its longer end. For that time nothing tells
// anyone to switch a player off.
inline constexpr int FlashWaitMs = 5 * 60 * 1000;

// What the step sees of its surroundings.
struct TCableContext {
    // The port's name, as the lines give it.
    std::string Port;
    // The latest picture of the bench, for the hint.
    const TBenchSnapshot* Bench = nullptr;
    // Whether the loader serves at all: without an image it does not listen, and the log
    // has said why.
    bool Serving = true;
};

struct TCableStep {
    TCableState Next;
    // The line the step writes; none: it keeps silent.
    std::optional<std::string> Line;
    TCableTimer Timer = TCableTimer::None;
};

TCableStep CableStep(TCableState state, TCableEvent event, const TCableContext& context);

// The hint after a link with no request, in the order the picture gives: the missing
// address first, then the firewall, then switching the player off and on.
std::string NoRequestHint(const TBenchSnapshot& bench);

// Whether the state has the port's link up.
bool CableHasLink(TCableState state);

const char* CableStateName(TCableState state);
const char* CableEventName(TCableEvent event);

} // namespace quarnel
