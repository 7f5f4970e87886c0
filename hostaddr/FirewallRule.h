// The loader's way through Windows' firewall. A direct cable to a player is an
// unidentified, public network; when the firewall's first prompt was dismissed, Windows
// made block rules for the program, and a block rule beats any allow rule. So the
// program's inbound rules are replaced by one that lets UDP in from the local subnet only,
// on every profile.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The rule's name: the program's description, as the firewall's prompt shows it.
extern const char* const FirewallRuleName;

// netsh's parameters (after "netsh "), run in order with administrator rights: remove
// every inbound rule for programPath, then add the loader's. None when programPath could
// not be quoted safely.
std::vector<std::string> FirewallOpeningCommands(const std::string& programPath);

// The firewall as it applies to one program, read without administrator rights.
struct TFirewallState {
    bool EnabledForCurrentProfile = false;
    // An enabled inbound rule for the program that blocks, on a current profile.
    bool BlockRule = false;
    // An enabled inbound rule for the program that allows UDP, on a current profile.
    bool AllowRule = false;
};

// True when the firewall would keep a player's requests from the program.
bool FirewallKeepsPlayersOut(const TFirewallState& state);

// One of the firewall's rules for the program, as its interface tells it. Profiles is
// the profile mask (domain 1, private 2, public 4); Protocol IANA's number, 256 for any.
struct TFirewallRuleFacts {
    bool Inbound = false;
    bool Enabled = false;
    bool Blocks = false;
    long Profiles = 0;
    int Protocol = 0;
};

constexpr int AnyProtocol = 256;
constexpr int UdpProtocol = 17;

// The state from what the firewall says: whether it is on for a current profile, which
// profiles are current, and the program's rules.
TFirewallState SummarizeFirewall(bool enabledForCurrentProfile, long currentProfiles, const std::vector<TFirewallRuleFacts>& programRules);

#ifdef _WIN32
// Through the firewall's own COM interface; nullopt when it cannot be read (Wine, a
// third-party firewall in Windows' place, a policy that hides it).
std::optional<TFirewallState> ReadFirewallState(const std::string& programPath);
#endif

} // namespace quarnel
