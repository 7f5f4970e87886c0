// Whether the system's firewall lets a player's requests reach the loader, as the log
// and the "IP адрес" button need to know it. The start-up, the address command and the
// watch on the player's cable all ask the same question of the same function.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

struct TFirewallVerdict {
    // False when the firewall's state could not be read (no Windows firewall here, Wine,
    // a third-party firewall in its place): nothing is claimed either way then.
    bool Known = false;
    // A player's request would be dropped before it reaches the loader.
    bool KeepsPlayersOut = false;
    // The "IP адрес" button can let the player in (a rule for this program), as opposed
    // to a setting of the user's own that the loader never changes behind their back.
    bool ButtonMends = false;
    // What the log says of it, one sentence each: what blocks, where, and what to do.
    // Empty when the firewall lets players in, or where there is nothing to say.
    std::vector<std::string> Lines;
};

// The system's firewall for the program at programPath (UTF-8, the running executable).
TFirewallVerdict JudgeSystemFirewall(const std::string& programPath);

} // namespace quarnel
