// What the loader's behaviour takes from its surroundings, apart from the window. The
// program passes the defaults; tests pass their own so that the loader runs in a
// temporary folder, on a free port, without starting programs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/LinkWatcher.h"

namespace quarnel {

class TProgramLauncher;
struct TAddressChangePlan;
class TStream;

// Opens a chosen image for its whole check, for reading, shared with other readers only.
std::unique_ptr<TStream> OpenImageFileToCheck(const std::string& utf8Path);

struct TFormSeams {
    // Full path of the running executable, in native form; the program folder comes from it.
    std::function<std::string()> ExecutablePath;
    // UDP port of the TFTP server: the players ask on 69.
    int ServerPort = 69;
    // This computer's IPv4 address as dotted text, or the empty text.
    std::function<std::string()> GetLocalIP;
    // The wired connection that holds the players' address while its port has no link
    // (the player is off or not plugged in yet), if one does.
    std::function<std::optional<std::string>()> PortWaitingForLink;
    // Whether the players' address sits on the player's wired port, and where else it
    // or its network sits.
    std::function<TAddressStanding()> AddressStanding;
    // What the system's firewall does with a player's requests to the loader.
    std::function<TFirewallVerdict()> JudgeFirewall;
    // Runs the system's programs for the address command.
    std::function<std::unique_ptr<TProgramLauncher>()> MakeLauncher;
    // Looks at the system and plans the address command's change, through the launcher
    // for any question, for the window given.
    std::function<TAddressChangePlan(TProgramLauncher&, void* ownerWindow)> MakeAddressPlan;
    // The file that the whole-image check reads; held open while it reads.
    std::function<std::unique_ptr<TStream>(const std::string& utf8Path)> OpenImageToCheck = OpenImageFileToCheck;
    // The clock that times transfers for the operator.
    std::function<std::chrono::steady_clock::time_point()> Now = [] { return std::chrono::steady_clock::now(); };
    // Watches the link of the player's cable; nullptr, or left empty, where there is none.
    std::function<std::unique_ptr<TLinkWatcher>(TLinkNewsHandler)> WatchPlayersCable;
    // Waits without holding up the window, then runs then() on the main thread; left
    // empty, the window's own wait serves.
    std::function<void(int milliseconds, std::function<void()> then)> WaitThen;
};

// The seams of the real program.
TFormSeams ProductionSeams();

} // namespace quarnel
