// The address command on Linux: the system's own tools in the network shell's place.
// NetworkManager's nmcli changes the wired connection where NetworkManager runs and
// manages the port; the ip tool, through pkexec for the administrator's consent, does it
// where it does not. Either gives the connection the players' address and network only,
// never a gateway or the default route, so that the rest of the PC's network is left
// alone.
#pragma once

#include "hostaddr/StaticAddressCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The name of the connection profile made for a player's port that has none yet.
extern const char* const NewPlayerConnectionName;

// The programs the ip way runs with raised rights, by their full paths, each found in the
// system's own folders only (never through PATH, which the user sets); empty for one
// that is missing.
struct TRootTools {
    std::string Pkexec{};
    std::string Shell{};
    std::string Ip{};
};

// pkexec, sh and ip from /usr/bin, /bin, /usr/sbin and /sbin (POSIX only).
TRootTools SystemRootTools();

// NetworkManager's autoconnect priorities: the players' profile gets at least the first,
// and never more than the second, the most nmcli accepts.
constexpr int PlayersProfileLeastPriority = 100;
constexpr int MostAutoconnectPriority = 999;

// What the Linux plan needs to know about this computer. Every member has its default,
// so that a description names only what matters to it.
struct TLinuxNetworkFacts {
    // NetworkManager's wired connection to change (its UUID), when NetworkManager runs
    // and the chosen port has one.
    std::optional<std::string> EthernetConnection{};
    // The chosen wired network interface: for a new profile, or for the ip tool.
    std::optional<std::string> WiredInterface{};
    bool ConnectionEditorInstalled = false;
    // Whether NetworkManager runs and manages the chosen port: a port without a profile
    // then gets a new one. A port it leaves alone ("unmanaged") would never apply a
    // profile, so it goes the ip way.
    bool NetworkManagerManagesPort = false;
    // The connection named in the log, and the ports the operator chooses among when
    // nothing was chosen.
    std::string ConnectionName{};
    std::vector<std::string> Candidates{};
    // pkexec, which asks for the administrator's consent for the ip way, and what it runs.
    TRootTools RootTools{};
    // The players' profile's autoconnect priority, so that it, and not an older DHCP
    // profile of the port, comes up when the player powers on.
    int PlayersProfilePriority = PlayersProfileLeastPriority;
};

TAddressChangePlan LinuxAddressChangePlan(const TLinuxNetworkFacts& facts);

// "192.168.1.16/24": the players' address with the length of its network mask.
std::string RequiredAddressWithPrefix();

// nmcli with arguments, hidden, its words untranslated: they (device states above all)
// are read. Its manual asks scripts for LC_ALL=C, but in the plain C locale GLib prints
// each Cyrillic letter of a profile's name as "?"; C.UTF-8 keeps the names, and an empty
// LANGUAGE keeps a desktop's list of languages from translating the words after all.
// Where C.UTF-8 is missing, nmcli falls back to C: names suffer, the words stay right.
TProgramLaunch NmcliCommand(std::vector<std::string> arguments);
// "LC_ALL=C.UTF-8", "LANGUAGE=".
std::vector<std::string> NmcliEnvironment();

// What the ip way runs as root, the port's link brought up with the address: one
// command, so that pkexec asks once ("/bin/sh", "-c", "/usr/sbin/ip address replace …"),
// by the tools' full paths (their bare names where they are missing, for a person to
// read).
std::vector<std::string> IpRootCommand(const std::string& device, const TRootTools& tools);

// An argument vector as a POSIX shell line that gives back the same vector.
std::string ShellCommandLine(const std::vector<std::string>& argv);

} // namespace quarnel
