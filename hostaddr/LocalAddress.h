// This computer's own IPv4 address, as the operator and the players' network see it.
// The choices are pure; the host lookup is the platform's, and fast: it asks neither
// NetworkManager nor the adapters' stored settings.
#pragma once

#include "hostaddr/PlayersNetwork.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The addresses this computer lists for itself now. Windows: the host entry's (Winsock
// 1.1), whatever adapters they belong to. Linux: the host entry's that are not loopback,
// then the interfaces' ones (many Linux systems list 127.0.1.1 first for their own name).
// Keeps no state; may be called on any thread.
std::vector<std::string> LookUpHostAddresses();

// The choice behind the address line: "192.168.1.16" when the list holds it (exact
// text), else the list's first address, else the empty text. A laptop with Wi-Fi and a
// cable to the player lists the cable's address anywhere, often second.
std::string ChooseLocalIP(const std::vector<std::string>& addresses);

// The addresses that the Linux lookup chooses from, in order: the host entry's dotted
// addresses that are not loopback, then the interfaces' ones.
std::vector<std::string> PosixCandidateAddresses(
    const std::vector<std::string>& hostEntryAddresses, const std::vector<std::string>& interfaceAddresses);

// The addresses configured on physical wired ports that have no link, which the system
// does not list while the cable leads to a player that is still off.
std::vector<std::string> AddressesWaitingForLink(const std::vector<TAdapterRecord>& adapters);

} // namespace quarnel
