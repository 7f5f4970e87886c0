// One picture of the bench: the adapters, the player's port and why it is the one, its
// link, where 192.168.1.16 and its network sit, and the firewall's verdict. The watcher
// builds it on its own thread and hands it over whole; the start-up, the cable lines, the
// hint and the "IP адрес" button read the same picture, so they name the same port.
// A record on the ground floor, with the pure judgements it is built from.
#pragma once

#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/LinuxNetworkFacts.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// What the address command needs to know of the system beside its adapters.
struct TBenchSystem {
    // Linux: NetworkManager's word on each physical wired port, by its device; a port
    // it said nothing of is one it does not manage.
    std::map<std::string, TLinuxPortFacts> LinuxPorts{};
    // Linux: the programs the set-up may use; pkexec and what it runs by their full
    // paths.
    bool ConnectionEditorInstalled = false;
    TRootTools RootTools{};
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
    // Linux: what the address plan needs to know, built with the picture from its own
    // choice of port, so that the button changes the port the picture names.
    TLinuxNetworkFacts LinuxFacts;

    bool operator==(const TBenchSnapshot&) const = default;

    // The player's port, when one is chosen.
    const TAdapterRecord* PlayersPort() const { return Choice.Chosen ? &*Choice.Chosen : nullptr; }
    // The adapter of that name, if the picture has one.
    const TAdapterRecord* AdapterNamed(const std::string& name) const;
};

// The picture drawn from what was read: the choice, the address line's address (the
// host's addresses, then those configured on the player's port while it has no link;
// the players' address only where it is in place), the strays, and the Linux plan's
// facts about the chosen port.
TBenchSnapshot DrawBench(std::vector<TAdapterRecord> adapters, const std::vector<std::string>& hostAddresses,
    std::optional<TFirewallVerdict> firewall, bool adaptersWhole, TBenchSystem system);

// The same port in two pictures: by its device where the system names one, else by name.
bool SamePort(const TAdapterRecord& left, const TAdapterRecord& right);

} // namespace quarnel
