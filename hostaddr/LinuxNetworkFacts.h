// What the Linux address plan needs to know about this computer, as the probe of
// NetworkManager and the kernel finds it: a record that includes nothing of the plan's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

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
    // pkexec, which asks for the administrator's consent for the ip way.
    bool PkexecInstalled = false;
};

} // namespace quarnel
