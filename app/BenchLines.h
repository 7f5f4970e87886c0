// The bench as the log tells it: the address line of the start-up, what stands between a
// player and the loader besides the address (a cable without link, a stray address, the
// firewall), the address line said again when the first whole picture tells otherwise,
// and the firewall's lines again when a new verdict keeps the players out.
#pragma once

#include <optional>
#include <string>

#include "hostaddr/BenchSnapshot.h"

namespace quarnel {

class TLogBook;

class TBenchLines {
public:
    explicit TBenchLines(TLogBook& log);

    // The start-up's lines after the banner, from the picture as it stands.
    void StartUp(const TBenchSnapshot& bench);
    // Each picture after the start-up: the address line once more, when the first whole
    // picture tells otherwise than the start-up's...
    void CorrectAddressLine(const TBenchSnapshot& bench);
    // ...and, after the cable's lines, the firewall's verdict as the new picture gives it.
    void JudgeFirewall(const TBenchSnapshot& bench);

private:
    std::string AddressLine(const TBenchSnapshot& bench) const;
    void LogReadiness(const TBenchSnapshot& bench);
    void SayFirewall(const TFirewallVerdict& verdict, bool inPlace);

    TLogBook& log_;
    // The address line as the start-up wrote it, while it was drawn from a picture that
    // was not whole yet: the whole one corrects it once, if it tells otherwise.
    std::optional<std::string> provisionalAddressLine_;
    // The firewall's verdict as the log last told it.
    std::optional<TFirewallVerdict> firewallSaid_;
};

} // namespace quarnel
