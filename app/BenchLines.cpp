#include "app/BenchLines.h"

#include "app/FormTexts.h"
#include "app/LogBook.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/StaticAddressCommand.h"

namespace quarnel {

namespace T = FormTexts;

TBenchLines::TBenchLines(TLogBook& log)
    : log_(log)
{
}

// Right only on the player's wired port: the address on Wi-Fi or a virtual adapter does
// not reach the player.
std::string TBenchLines::AddressLine(const TBenchSnapshot& bench) const
{
    return T::LocalAddressLabel + bench.LocalIP + (bench.Choice.AddressInPlace ? T::AddressIsRight : T::AddressMustChange);
}

void TBenchLines::StartUp(const TBenchSnapshot& bench)
{
    const std::string addressLine = AddressLine(bench);
    log_.Append(addressLine);
    if (!bench.AdaptersWhole)
        provisionalAddressLine_ = addressLine;
    LogReadiness(bench);
}

// The start-up could not wait for NetworkManager, whose answers may hold an address
// configured for a port without link: the first whole picture says the line again, with
// what stands between the player and the loader, when it tells otherwise.
void TBenchLines::CorrectAddressLine(const TBenchSnapshot& bench)
{
    if (!provisionalAddressLine_ || !bench.AdaptersWhole)
        return;
    const std::string said = *provisionalAddressLine_;
    provisionalAddressLine_.reset();
    if (AddressLine(bench) == said)
        return;
    log_.Append(AddressLine(bench));
    LogReadiness(bench);
}

void TBenchLines::JudgeFirewall(const TBenchSnapshot& bench)
{
    if (bench.Firewall)
        SayFirewall(*bench.Firewall, bench.Choice.AddressInPlace);
}

// What stands between a player and the loader on this PC, besides the address: a cable
// without link is expected until the player is on; a closed firewall is not.
void TBenchLines::LogReadiness(const TBenchSnapshot& bench)
{
    const TAdapterRecord* port = bench.PlayersPort();
    if (bench.Choice.AddressInPlace && port && !port->LinkUp)
        log_.Append(AddressTexts::PlayerNotConnectedHead + port->Name + AddressTexts::PlayerNotConnectedTail);
    for (const auto& note : StrayAddressNotes(bench.Strays))
        log_.Append(note);
    if (bench.Firewall)
        SayFirewall(*bench.Firewall, bench.Choice.AddressInPlace);
}

namespace {

bool LetsPlayersIn(const TFirewallVerdict& verdict)
{
    return verdict.Known && !verdict.KeepsPlayersOut;
}

} // namespace

// The firewall's lines, once its verdict is known, and again when a new verdict keeps
// the players out (a cable's network, and the profile it is given, may be new). A verdict
// that lets them in after the log asked for the firewall to be opened is told in one
// line: the technician allowed the program in Windows' own prompt, or by hand, and the
// lines above no longer hold.
void TBenchLines::SayFirewall(const TFirewallVerdict& verdict, bool inPlace)
{
    const bool first = !firewallSeen_;
    const bool changed = first || *firewallSeen_ != verdict;
    firewallSeen_ = verdict;
    if (!changed)
        return;
    if (first || verdict.KeepsPlayersOut) {
        for (const auto& line : verdict.Lines)
            log_.Append(line);
        if (verdict.KeepsPlayersOut && verdict.ButtonMends)
            log_.Append(inPlace ? AddressTexts::ButtonOpensFirewall : AddressTexts::ButtonSetsAddressAndFirewall);
        if (verdict.KeepsPlayersOut || verdict.Unread)
            firewallWord_ = TFirewallWord::AsksToOpen;
        else if (LetsPlayersIn(verdict))
            firewallWord_ = TFirewallWord::LetsIn;
        return;
    }
    if (LetsPlayersIn(verdict) && firewallWord_ == TFirewallWord::AsksToOpen && !buttonTellsFirewall_)
        SayLetsInNow();
}

void TBenchLines::SayLetsInNow()
{
    log_.Append(AddressTexts::FirewallNowLetsIn);
    firewallWord_ = TFirewallWord::LetsIn;
}

void TBenchLines::FirewallStepBegins()
{
    buttonTellsFirewall_ = true;
}

std::vector<std::string> TBenchLines::FirewallStepOutcome(const TFirewallVerdict& after)
{
    std::vector<std::string> lines = FirewallOutcomeLines(after);
    if (LetsPlayersIn(after)) {
        // A set-up that ended after its time was up finds the change told already.
        if (firewallWord_ == TFirewallWord::LetsIn)
            lines.clear();
        firewallWord_ = TFirewallWord::LetsIn;
    } else if (!lines.empty()) {
        firewallWord_ = TFirewallWord::AsksToOpen;
    }
    return lines;
}

void TBenchLines::FirewallStepEnds()
{
    buttonTellsFirewall_ = false;
    if (firewallSeen_ && LetsPlayersIn(*firewallSeen_) && firewallWord_ == TFirewallWord::AsksToOpen)
        SayLetsInNow();
}

} // namespace quarnel
