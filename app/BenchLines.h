// The bench as the log tells it: the address line of the start-up, what stands between a
// player and the loader besides the address (a cable without link, a stray address, the
// firewall), the address line said again when the first whole picture tells otherwise,
// and the firewall's lines again when a new verdict keeps the players out, or lets them
// in after the log said it would not.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

    // The "IP адрес" button's set-up that opens the firewall tells its own outcome: from
    // its start to the command's end, a verdict that lets the players in is left to it.
    void FirewallStepBegins();
    // The button's lines on the firewall after its set-up, from the verdict drawn then;
    // nothing where the log has told that verdict's news already.
    std::vector<std::string> FirewallStepOutcome(const TFirewallVerdict& after);
    // The button's command has ended, told the firewall's outcome or not (a prompt
    // answered «Нет» while Windows' own prompt was allowed): what it left untold is said.
    void FirewallStepEnds();

private:
    // The log's last word on the firewall: none yet (or nothing to do about it), that it
    // is to be opened (it keeps the players out, or could not be read), that it lets
    // the players in.
    enum class TFirewallWord { None, AsksToOpen, LetsIn };

    std::string AddressLine(const TBenchSnapshot& bench) const;
    void LogReadiness(const TBenchSnapshot& bench);
    void SayFirewall(const TFirewallVerdict& verdict, bool inPlace);
    void SayLetsInNow();

    TLogBook& log_;
    // The address line as the start-up wrote it, while it was drawn from a picture that
    // was not whole yet: the whole one corrects it once, if it tells otherwise.
    std::optional<std::string> provisionalAddressLine_;
    // The firewall's verdict as the last picture gave it, and the log's last word on it.
    std::optional<TFirewallVerdict> firewallSeen_;
    TFirewallWord firewallWord_ = TFirewallWord::None;
    bool buttonTellsFirewall_ = false;
};

} // namespace quarnel
