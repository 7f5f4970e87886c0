// Whether the system's firewall lets a player's requests reach the loader, as the log
// and the "IP адрес" button need to know it. The start-up, the address command and the
// watch on the player's cable all ask the same question of the same function.
#pragma once

#include "hostaddr/FirewallRule.h"

#include <string>
#include <vector>

namespace quarnel {

struct TFirewallVerdict {
    // False when the firewall's state could not be read (no Windows firewall here, Wine),
    // or when Windows Firewall is off in a judged profile, so that another firewall, or
    // none, decides there: the verdict never says the player gets through then.
    bool Known = false;
    // A player's request would be dropped before it reaches the loader, by what Windows
    // Firewall does in the profiles where it is on.
    bool KeepsPlayersOut = false;
    // The "IP адрес" button can let the player in (a rule for this program), as opposed
    // to a setting of the user's own that the loader never changes behind their back.
    // Another cause may still keep the player out: Lines name each one.
    bool ButtonMends = false;
    // What the log says of it, one sentence each: what blocks, where, and what to do.
    // Empty when the firewall lets players in, or where there is nothing to say.
    std::vector<std::string> Lines;
    // What the log says when this verdict is drawn again after the button has run and the
    // player is still kept out: Lines, with the button's own remedy replaced by the next
    // step by hand.
    std::vector<std::string> AfterButtonLines;
    // Windows Firewall is there, and could not be read (or not in time): the button then
    // lets the players in all the same, behind the prompt it asks anyway.
    bool Unread = false;

    bool operator==(const TFirewallVerdict&) const = default;
};

// The system's firewall for the program at programPath (UTF-8, the running executable).
TFirewallVerdict JudgeSystemFirewall(const std::string& programPath);

// The verdict from what the firewall said. Judged are the Public profile, which a direct
// cable to a player gets once the player is on, and the profiles in use now.
TFirewallVerdict JudgeFirewallFacts(const TFirewallFacts& facts, const std::string& programPath, const TPathSpelling& spelling);

// The verdict when the firewall cannot be read; the line that says so, and Unread, are
// left out where there is no Windows firewall to speak of (Linux, Wine).
TFirewallVerdict UnreadFirewallVerdict(bool windowsFirewallExpected);

// The lines after the button's elevated chain, from the verdict drawn again then: the
// firewall now lets players in, or what still keeps them out and what to do, or that
// another firewall decides; nothing when it cannot be read.
std::vector<std::string> FirewallOutcomeLines(const TFirewallVerdict& after);

} // namespace quarnel
