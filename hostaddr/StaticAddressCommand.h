// The "IP адрес" command: gives the wired connection the players' address through the
// system's own tools and, when the address has not changed after a pause, opens the
// system's network-connections window for the operator.
#pragma once

#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The address that the players expect of this computer, compared as exact text.
extern const char* const RequiredLocalIP;
extern const char* const SubnetMask;
// The players' network's gateway, which the loader no longer gives the PC: a gateway on
// the player's cable would pull the PC's internet down it.
extern const char* const DefaultGateway;
// The network shell's parameters as the loader first gave them, gateway and metric
// included, byte for byte (111 characters, UTF-8 here); NetshParametersFor now gives the
// address and mask only.
extern const char* const NetshParameters;
extern const char* const ConnectionsWindowParameters;
// How long the system is given to apply the change before the address is read again.
constexpr int AddressChangePauseMs = 8000;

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
    // Native window handle (HWND on Windows), may be null.
    virtual void* OwnerWindow() = 0;
};

// The programs that give the wired connection the players' address, started in order
// before the pause, and the window in which the operator can do it by hand.
struct TAddressChangePlan {
    std::vector<TProgramLaunch> ChangeAddress;
    std::optional<TProgramLaunch> ShowConnections;
    // The connection being changed, named in the log before the pause. Empty with no
    // change planned: the choice was left to the operator among Candidates.
    std::string Connection;
    std::vector<std::string> Candidates;
    // With no change planned although a connection was chosen (no way to ask for the
    // rights): the line that tells the operator what to do instead of the candidates.
    std::string NoChangeReason;
    // After the pause: whether that connection now holds the players' address, link or
    // not (when unset, the computer's address alone decides), and the lines that tell
    // the outcome of the rest of the change, the firewall's.
    std::function<bool()> ConnectionHasAddress;
    std::function<std::vector<std::string>()> OutcomeLines;
};

// Windows: netsh, hidden, owned by the window, for the connection of the given name
// ("Подключение по локальной сети" when none is given); the connections window through
// rundll32.
TAddressChangePlan NetshAddressChangePlan(void* ownerWindow);
TAddressChangePlan NetshAddressChangePlan(void* ownerWindow, const std::string& connection);

// Windows, the whole set-up in one step: cmd.exe runs netsh for the chosen connection's
// address and then lets programPath in through the firewall. Without administrator
// rights it asks for them through the system's prompt ("runas"), once for both. With no
// connection chosen, nothing is run and the candidates go to the operator.
TAddressChangePlan WindowsSetUpPlan(
    void* ownerWindow, const TAdapterChoice& choice, const std::string& programPath, bool elevated);

// This platform's plan. It looks at the system when it is made: on Windows it lists the
// network adapters for the wired connection's name; on Linux it asks NetworkManager
// through launcher, and reads the wired interfaces and installed programs.
TAddressChangePlan SystemAddressChangePlan(TProgramLauncher& launcher, void* ownerWindow);
// The same, asking through the system's own launcher.
TAddressChangePlan SystemAddressChangePlan(void* ownerWindow);

// The whole command behind the button, with this platform's plan. host and launcher
// must stay alive until the pause has ended and host has called back (or never will).
void RunStaticAddressCommand(TAddressCommandHost& host, TProgramLauncher& launcher);

// The same with the plan made by makePlan, which is asked only when the address has
// to change.
void RunStaticAddressCommand(
    TAddressCommandHost& host, TProgramLauncher& launcher, const std::function<TAddressChangePlan(void* ownerWindow)>& makePlan);

} // namespace quarnel
