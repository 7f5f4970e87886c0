// The loader's way through Windows' firewall. A direct cable to a player is an
// unidentified network, which Windows puts in the Public profile once the player is on;
// when the firewall's first prompt was answered with its defaults, Windows made an allow
// rule for Private and a block rule for Public, and a block rule beats any allow rule. So
// the program's inbound rules are replaced by one that lets UDP in from the local subnet
// only, on every profile.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
struct INetFwRule; // netfw.h
#endif

namespace quarnel {

// The rule's name: the program's description, as the firewall's prompt shows it.
extern const char* const FirewallRuleName;

// netsh's parameters (after "netsh "), run in order with administrator rights: remove
// every inbound rule for programPath, then add the loader's. None when programPath could
// not be quoted safely.
std::vector<std::string> FirewallOpeningCommands(const std::string& programPath);

// The firewall's profiles, as its interface numbers them (NET_FW_PROFILE_TYPE2).
enum class TFirewallProfile { Domain, Private, Public };
constexpr std::array<TFirewallProfile, 3> FirewallProfiles
    = {TFirewallProfile::Domain, TFirewallProfile::Private, TFirewallProfile::Public};
constexpr long ProfileBit(TFirewallProfile profile)
{
    return 1L << static_cast<int>(profile);
}
constexpr long AllProfiles = 0x7FFFFFFF; // NET_FW_PROFILE2_ALL, as rules made with profile=any carry it

constexpr int AnyProtocol = 256;
constexpr int UdpProtocol = 17;
constexpr int TcpProtocol = 6;

// One inbound rule as the firewall's interface tells it; the texts in its own syntax
// ("*" for any, keywords, comma-separated lists).
struct TFirewallRuleFacts {
    std::string Name;
    std::string ApplicationName; // empty: every program
    bool Enabled = true;
    bool Blocks = false;
    long Profiles = AllProfiles;
    int Protocol = AnyProtocol;
    std::string LocalPorts = "*";
    std::string RemotePorts = "*";
    std::string LocalAddresses = "*";
    std::string RemoteAddresses = "*";
    std::string InterfaceTypes = "All";
    // A condition beyond those above that the reading does not weigh: interfaces named one
    // by one, an app package, an owner, authorised users or machines, IPsec's demands.
    // An allow rule with one may leave the player out; a block rule may still catch them.
    bool UnweighedCondition = false;
};

// One profile's own settings.
struct TFirewallProfileFacts {
    bool Enabled = true;
    // "Block all incoming connections, including those in the list of allowed apps".
    bool BlockAllInbound = false;
    bool DefaultInboundBlocks = true;
};

// Everything the verdict is drawn from: the profiles the PC's networks are in now, each
// profile's settings, and the inbound rules that may concern the program (those of some
// program path, and those of no program at all; rules of services never apply to it).
struct TFirewallFacts {
    long CurrentProfiles = 0;
    std::array<TFirewallProfileFacts, 3> Profiles{};
    std::vector<TFirewallRuleFacts> InboundRules;
    // A domain's group policy governs the profiles in use, so that a rule added on this
    // PC, as the button adds one, does not take effect.
    bool LocalRulesOverridden = false;

    const TFirewallProfileFacts& Of(TFirewallProfile profile) const { return Profiles[static_cast<std::size_t>(profile)]; }
    TFirewallProfileFacts& Of(TFirewallProfile profile) { return Profiles[static_cast<std::size_t>(profile)]; }
};

// What a rule says beyond its scope, as read from it (INetFwRule::Interfaces and
// INetFwRule3): the number of interfaces it names, and texts that are empty where the
// rule has no such condition; nullopt for what the rule would not tell.
struct TFirewallRuleConditions {
    std::optional<long> NamedInterfaces = 0;
    std::optional<std::string> AppPackageId = std::string();
    std::optional<std::string> UserOwner = std::string();
    std::optional<std::string> LocalUsers = std::string();
    std::optional<std::string> RemoteUsers = std::string();
    std::optional<std::string> RemoteMachines = std::string();
    std::optional<long> SecureFlags = 0; // NET_FW_AUTHENTICATE_NONE
};

// Whether any of them, or any that was not told, narrows the rule: TFirewallRuleFacts's
// UnweighedCondition.
bool HasUnweighedCondition(const TFirewallRuleConditions& conditions);

// A player's request as the firewall sees it: UDP to port 69 of 192.168.1.16, from some
// address of 192.168.1.0/24 and a port of the player's choosing, over a wired (LAN)
// interface. An allow rule must plainly let in all of them, with no condition the reading
// does not weigh; a block rule stops the player unless its scope plainly leaves them out.
bool ScopeLetsAllPlayersIn(const TFirewallRuleFacts& rule);
bool ScopeTouchesPlayers(const TFirewallRuleFacts& rule);

// The firewall's address list ("*", "LocalSubnet", "192.168.1.0/24", "10.0.0.0/255.0.0.0",
// "192.168.0.1-192.168.3.254", comma-separated): whether it plainly holds every address
// of the players' subnet, and whether it may hold any of them. IPv6 and the keywords for
// the PC's own servers hold none; other keywords and malformed items hold none of the
// first and may hold all of the second.
bool AddressListHoldsPlayersSubnet(const std::string& list);
bool AddressListTouchesPlayersSubnet(const std::string& list);

// How Windows spells a path before it compares a rule's program with the running one:
// environment variables expanded, short (8.3) names made long. Letter case is ignored
// after that. Each is the identity when left empty.
struct TPathSpelling {
    std::function<std::string(const std::string&)> ExpandEnvironment;
    std::function<std::string(const std::string&)> LongName;
};

bool SameProgramPath(const std::string& rulePath, const std::string& programPath, const TPathSpelling& spelling);

// Letters compared without case as Windows' ordinal comparison does for the scripts that
// program paths are written in (Latin, Greek, Cyrillic).
bool EqualIgnoringCase(const std::string& a, const std::string& b);

#ifdef _WIN32
// Through the firewall's own COM interface, without administrator rights; nullopt when
// it cannot be read (Wine, a policy that hides it). A third-party firewall in Windows'
// place shows as Windows Firewall off in its profiles, and the verdict says so.
std::optional<TFirewallFacts> ReadFirewallFacts(const std::string& programPath);

// What one rule says beyond its scope, through INetFwRule and, where the rule has it,
// INetFwRule3.
TFirewallRuleConditions ReadRuleConditions(INetFwRule& rule);

// ExpandEnvironmentStringsW and GetLongPathNameW.
TPathSpelling WindowsPathSpelling();

// Wine answers the firewall's interface with stand-ins that say nothing of the host's own
// firewall.
bool RunningUnderWine();
#endif

} // namespace quarnel
