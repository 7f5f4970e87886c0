#include "app/BenchLines.h"

#include "app/FormTexts.h"
#include "app/LogBook.h"
#include "hostaddr/AddressTexts.h"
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

// The firewall's lines, once its verdict is known, and again when a new verdict keeps
// the players out (a cable's network, and the profile it is given, may be new).
void TBenchLines::SayFirewall(const TFirewallVerdict& verdict, bool inPlace)
{
    const bool first = !firewallSaid_;
    if (!first && (*firewallSaid_ == verdict || !verdict.KeepsPlayersOut)) {
        firewallSaid_ = verdict;
        return;
    }
    firewallSaid_ = verdict;
    for (const auto& line : verdict.Lines)
        log_.Append(line);
    if (verdict.KeepsPlayersOut && verdict.ButtonMends)
        log_.Append(inPlace ? AddressTexts::ButtonOpensFirewall : AddressTexts::ButtonSetsAddressAndFirewall);
}

} // namespace quarnel
