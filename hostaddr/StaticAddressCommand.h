// The "IP адрес" command: gives the wired connection the players' address and lets the
// players through the firewall, with the system's own tools, as far as either is needed,
// and, when the address has not changed, opens the system's network-connections window
// for the operator.
#pragma once

#include "hostaddr/BenchSnapshot.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/PlayersNetwork.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

extern const char* const ConnectionsWindowParameters;
// How long the system is given to apply the change before the address is read again,
// where the launcher cannot tell when its programs have ended.
constexpr int AddressChangePauseMs = 8000;
// How long the elevated step may run, once the operator has answered the rights prompt:
// three netsh runs, on a slow PC with an antivirus that looks at each.
constexpr int ElevatedStepTimeoutMs = 60000;

// How long a press waits for the whole picture of the bench (the adapters, the
// firewall's verdict) before it plans from what there is, and how long the outcome waits
// for a fresh look at the bench after the set-up. The hourglass shows meanwhile, and the
// window answers.
constexpr int PressWaitsForPictureMs = 4000;
constexpr int OutcomeWaitsForLookMs = 10000;
struct TCommandBounds {
    int PictureWaitMs = PressWaitsForPictureMs;
    int AfterStepLookMs = OutcomeWaitsForLookMs;
};

// What the command needs of the window. Everything is called on the main thread.
class TAddressCommandHost {
public:
    virtual ~TAddressCommandHost() = default;
    virtual std::string GetLocalIP() = 0;
    virtual void AppendLog(const std::string& utf8Line) = 0;
    virtual void SetAddressButtonEnabled(bool enabled) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // Waits WITHOUT blocking the event loop, then calls then() on the main thread.
    virtual void WaitThen(int milliseconds, std::function<void()> then) = 0;
    // The way back to the main thread for news from other threads: the callable it gives
    // may be called on any thread, even after the window has gone, and runs its routine
    // on the main thread soon, or never once the window has gone.
    virtual std::function<void(std::function<void()>)> MainThreadHandOver() = 0;
    // Native window handle (HWND on Windows), may be null.
    virtual void* OwnerWindow() = 0;
    // After the set-up, before its outcome is read: has the system looked at afresh, then
    // calls then() on the main thread. Where there is nothing to look at, at once.
    virtual void LookAgainThen(std::function<void()> then) { then(); }
};

// How much of the bench the picture behind a plan held: all of it; the adapters, the
// firewall's verdict still to come; or not even the adapters.
enum class TPictureState { Whole, FirewallPending, AdaptersPending };

// What the button does, planned from what the system looks like when it is pressed: the
// programs of the set-up, run in order behind one rights prompt, and the window in which
// the operator can do it by hand.
struct TAddressChangePlan {
    std::vector<TProgramLaunch> ChangeAddress;
    std::optional<TProgramLaunch> ShowConnections;
    // The connection whose address the set-up gives, named in the log before it runs.
    // Empty when the set-up gives no address: already in place, or the choice was left
    // to the operator among Candidates (InUse: the networks in use among them).
    std::string Connection;
    std::vector<std::string> Candidates;
    std::vector<std::string> InUse;
    // None of the candidates has link: the player is off. None of the networks in use has
    // link: they keep another network's settings and work in none now.
    bool CandidatesWithoutLink = false;
    bool InUseWithoutLink = false;
    // The chosen connection, when its name cannot be put on a command line.
    std::string UnusableName;
    // Whether the players' address already sits on the player's wired port. Unset where
    // the adapters were not looked at: the computer's address alone decides then, and
    // the set-up runs only when that is not the players' one.
    std::optional<bool> AddressInPlace;
    // The connection, its address in place, from which the set-up takes the old gateway,
    // and, after the set-up, whether that gateway is gone.
    std::string RemovesOldGatewayFrom;
    std::function<bool()> OldGatewayGone;
    // The set-up lets the players in through the firewall; and whether the firewall is
    // known to let them in already.
    bool MendsFirewall = false;
    bool FirewallLetsPlayersIn = false;
    // Told before anything runs: where else the players' address or network sits.
    std::vector<std::string> Notes;
    // After the set-up: whether that connection now holds the players' address, link or
    // not (when unset, the computer's address alone decides), and the lines that tell
    // the outcome of the rest of the set-up, the firewall's.
    std::function<bool()> ConnectionHasAddress;
    std::function<std::vector<std::string>()> OutcomeLines;
    // The picture it was planned from: a plan from a picture not yet whole is made again
    // once it is, or once the press has waited long enough.
    TPictureState Picture = TPictureState::Whole;
};

// Windows: netsh, hidden, owned by the window, for the connection of the given name
// ("Подключение по локальной сети" when none is given); the connections window through
// rundll32.
TAddressChangePlan NetshAddressChangePlan(void* ownerWindow);
TAddressChangePlan NetshAddressChangePlan(void* ownerWindow, const std::string& connection);

// Windows, the whole set-up in one step: cmd.exe runs netsh for what needs it, the
// chosen connection's address (or only the old gateway taken from it) and then the
// firewall's rule for programPath when firewall says the button mends it. Without
// administrator rights it asks for them through the system's prompt ("runas"), once for
// both. Nothing is run when nothing needs it; with no connection chosen the candidates
// go to the operator.
// cmd.exe and netsh.exe are started by their full paths in systemFolder; the firewall's
// commands come first, the address's last, so that cmd.exe's exit is what the address's
// netsh returned.
// moveAddressFrom: the ports without link that keep the players' address, set back to
// DHCP in the same step, before the address's command.
TAddressChangePlan WindowsSetUpPlan(void* ownerWindow, const TAdapterChoice& choice, const TFirewallVerdict& firewall,
    const std::string& programPath, bool elevated, const std::string& systemFolder,
    const std::vector<std::string>& moveAddressFrom = {});

// Where Windows keeps its own programs (GetSystemDirectoryW); empty when it will not
// say. Elsewhere the folder a Windows plan names, "C:\Windows\System32".
std::string WindowsSystemFolder();

// The lines that tell where else than on the player's port the players' address or
// network sits, for the strays a picture of the bench holds.
std::vector<std::string> StrayAddressNotes(const std::vector<TStrayAddress>& strays);

// How much of the bench a picture holds.
TPictureState PictureStateOf(const TBenchSnapshot& bench);

// This platform's plan, from the picture of the bench: the chosen port, the firewall's
// verdict and the system's programs as the watcher last saw them.
TAddressChangePlan BenchAddressChangePlan(const TBenchSnapshot& bench, void* ownerWindow);
// Each system's plan from a picture of its bench; a firewall not yet read is let open in
// the same prompt, as one that could not be read.
TAddressChangePlan WindowsBenchPlan(const TBenchSnapshot& bench, void* ownerWindow, const std::string& systemFolder);
TAddressChangePlan LinuxBenchPlan(const TBenchSnapshot& bench);

// The whole command behind the button, with the plan made by makePlan, asked at every
// press, and again once the picture is whole when it was not. host and launcher must
// stay alive until host has handed the set-up's end over (or never will).
void RunStaticAddressCommand(TAddressCommandHost& host, TProgramLauncher& launcher,
    const std::function<TAddressChangePlan(void* ownerWindow)>& makePlan, const TCommandBounds& bounds = {});

} // namespace quarnel
