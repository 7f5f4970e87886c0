// A reading of the bench whose every question to the system is bounded in time and can
// be left behind: the host's addresses, the adapters, the firewall. The watcher's worker
// then never hangs in a question, the picture comes within the bounds whatever the
// system does, and the window closes without waiting for one that does not answer.
// The questions themselves are the platform's; this is the same on every platform.
#pragma once

#include "hostaddr/BenchWatch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

struct TBenchQuestions {
    // This computer's addresses, as the address line takes them.
    std::function<std::vector<std::string>()> HostAddresses;
    // Every adapter; nullopt when the system would not list them.
    std::function<std::optional<std::vector<TAdapterRecord>>()> Adapters;
    // The firewall's verdict for the program at the path.
    std::function<TFirewallVerdict(const std::string& programPath)> Firewall;
    // What is read at once and never hangs: the program's path, its rights.
    std::function<TBenchSystem()> System;
};

struct TQuestionBounds {
    int HostAddressesMs = 3000;
    int AdaptersMs = 5000;
    // A policy with thousands of rules takes seconds to enumerate on a slow PC.
    int FirewallMs = 15000;
};

// Each look: the system's quick facts, the host's addresses and the adapters, handed over
// early; then the firewall. An answer that does not come within its bound is taken as
// the last one given, or, before any, as none: no addresses, adapters not yet whole, a
// firewall that could not be read.
TBenchReading BoundedBenchReading(TBenchQuestions questions, TQuestionBounds bounds = {});

} // namespace quarnel
