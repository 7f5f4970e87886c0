// One picture of the bench: the adapters, the player's port and why it is the one, its
// link, where 192.168.1.16 and its network sit, and the firewall's verdict. The watcher
// builds it on its own thread and hands it over whole; the start-up, the cable lines, the
// hint and the "IP адрес" button read the same picture, so they name the same port.
// A record on the ground floor, with the pure judgements it is built from.
#pragma once

#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/LinuxNetworkFacts.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// What the address command needs to know of the system beside its adapters.
struct TBenchSystem {
    // Linux: NetworkManager answered, and it manages the chosen port (a port it leaves
    // alone would never apply a profile).
    bool NetworkManagerAnswered = false;
    bool NetworkManagerManagesPort = false;
    // Linux: the programs the set-up may use; pkexec and what it runs by their full
    // paths.
    bool ConnectionEditorInstalled = false;
    TRootTools RootTools{};
    // Linux: the players' profile's autoconnect priority on the chosen port, above every
    // other profile that may come up there when the player powers on.
    int PlayersProfilePriority = PlayersProfileLeastPriority;
    // Windows: the loader runs with administrator rights already.
    bool Elevated = false;
    // The running program, as the firewall's rule names it.
    std::string ProgramPath;

    bool operator==(const TBenchSystem&) const = default;
};

struct TBenchSnapshot {
    std::vector<TAdapterRecord> Adapters;
    // The player's port, or why there is none.
    TAdapterChoice Choice;
    // This computer's address as the address line gives it.
    std::string LocalIP;
    // 192.168.1.16 and its network on adapters other than the player's port.
    std::vector<TStrayAddress> Strays;
    // Unset until the firewall has been read.
    std::optional<TFirewallVerdict> Firewall;
    // Every question about the adapters has been answered (Linux: NetworkManager's too);
    // until then the picture holds what the kernel alone tells.
    bool AdaptersWhole = false;
    TBenchSystem System;
    // The last fresh look asked for that this picture answers (TBenchWatch::LookAgain).
    int Answers = 0;

    bool operator==(const TBenchSnapshot&) const = default;

    // The player's port, when one is chosen.
    const TAdapterRecord* PlayersPort() const { return Choice.Chosen ? &*Choice.Chosen : nullptr; }
    // The adapter of that name, if the picture has one.
    const TAdapterRecord* AdapterNamed(const std::string& name) const;
};

// The picture drawn from what was read: the choice, the address line's address (the
// host's addresses, then those configured on the player's port while it has no link;
// the players' address only where it is in place) and the strays.
TBenchSnapshot DrawBench(std::vector<TAdapterRecord> adapters, const std::vector<std::string>& hostAddresses,
    std::optional<TFirewallVerdict> firewall, bool adaptersWhole, TBenchSystem system);

// The same port in two pictures: by its device where the system names one, else by name.
bool SamePort(const TAdapterRecord& left, const TAdapterRecord& right);

} // namespace quarnel
