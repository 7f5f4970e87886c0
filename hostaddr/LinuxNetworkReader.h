// Reading this Linux computer's network set-up, read-only: what the bench's watcher asks
// at each look. The parser (LinuxNetworkParser.h) judges what it reads.
#pragma once

#include "hostaddr/LinuxNetworkFacts.h"
#include "hostaddr/LinuxNetworkParser.h"
#include "hostaddr/ProgramLauncher.h"

#include <vector>

namespace quarnel {

// The kernel's interfaces, as /sys/class/net and getifaddrs show them.
std::vector<TNetworkInterface> ListNetworkInterfaces();

// Asks nmcli the parser's questions through launcher (untranslated; no answer counts as
// no NetworkManager), each profile of wired type once, 5 s a question at most.
TNmcliAnswers AskNetworkManager(TProgramLauncher& launcher);

// pkexec, sh and ip from /usr/bin, /bin, /usr/sbin and /sbin.
TRootTools SystemRootTools();

} // namespace quarnel
