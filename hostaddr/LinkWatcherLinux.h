// The Linux watch on the player's cable: the kernel's link news (rtnetlink, RTMGRP_LINK)
// on a thread of the watcher's own, with the carrier in /sys/class/net as the state at
// the start and whenever news was lost.
#pragma once

#include "hostaddr/LinkWatcher.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

struct TLinuxCableWatch {
    // The port to watch (its Name for the operator, its Device for the kernel), asked
    // on the watcher's thread, since NetworkManager may take its time; nothing when the
    // choice is not clear, and then the watcher sends nothing.
    std::function<std::optional<TAdapterRecord>()> ChoosePort;
    std::filesystem::path ClassNet = "/sys/class/net";
    // Without the kernel's news, or when its socket cannot be had, the carrier is read
    // every PollMs.
    bool Netlink = true;
    int PollMs = 1000;
};

// Starts the watcher's thread; nullptr when the thread cannot be started. Destroying the
// watcher ends the thread at once, unless it is still waiting for ChoosePort.
std::unique_ptr<TLinkWatcher> WatchLinuxCable(TLinuxCableWatch how, TLinkNewsHandler handler);

// Whether the interface's carrier is up: /sys/class/net/<device>/carrier reads 1. The
// file cannot be read while the interface is administratively down: no link then.
bool ReadCarrier(const std::filesystem::path& classNet, const std::string& device);

// One RTM_NEWLINK or RTM_DELLINK message of the kernel's.
struct TLinkMessage {
    std::string Name;
    bool LowerUp = false; // IFF_LOWER_UP: the carrier, while the interface is up
    bool Removed = false; // RTM_DELLINK: the interface is gone (a USB adapter pulled out)
};

// The link messages in one datagram from a NETLINK_ROUTE socket, in order; messages of
// other types, and those without a name, are left out. Never reads past size, whatever
// the lengths inside claim.
std::vector<TLinkMessage> ParseLinkMessages(const unsigned char* data, std::size_t size);

} // namespace quarnel
