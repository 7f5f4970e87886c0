#include "app/CableStates.h"

#include "app/CableTexts.h"
#include "hostaddr/BenchSnapshot.h"

namespace quarnel {

namespace C = CableTexts;

namespace {

TCableStep Stay(TCableState state)
{
    return {state, std::nullopt, TCableTimer::None};
}

TCableStep To(TCableState next, TCableTimer timer = TCableTimer::None)
{
    return {next, std::nullopt, timer};
}

TCableStep Say(TCableState next, std::string line, TCableTimer timer = TCableTimer::None)
{
    return {next, std::move(line), timer};
}

// A port with link hears a request, a transfer's begin, its link's loss, as any other.
TCableStep WithLink(TCableState state, TCableEvent event)
{
    switch (event) {
    case TCableEvent::Requested:
        return To(TCableState::Asked);
    case TCableEvent::TransferBegan:
        return To(TCableState::BeingServed);
    case TCableEvent::LinkDown:
        return To(TCableState::NoLink);
    default:
        return Stay(state);
    }
}

} // namespace

bool CableHasLink(TCableState state)
{
    return state != TCableState::NoLink && state != TCableState::RestartingNoLink;
}

std::string NoRequestHint(const TBenchSnapshot& bench)
{
    std::string hint = C::NoRequestHead;
    const auto& firewall = bench.Firewall;
    const bool known = firewall && firewall->Known;
    const bool blocked = known && firewall->KeepsPlayersOut;
    const bool buttonMends = blocked && firewall->ButtonMends;
    const bool addressMissing = !bench.Choice.AddressInPlace;
    bool said = false;
    if (addressMissing) {
        // The button sets the address and opens the firewall in one go.
        hint += buttonMends ? C::AddressMissingFirewallBlocks : C::AddressMissing;
        said = true;
    }
    if (blocked) {
        if (!(addressMissing && buttonMends))
            hint += buttonMends ? C::FirewallBlocksButtonMends : C::FirewallBlocksByHand;
        said = true;
    } else if (!addressMissing && !known) {
        hint += C::FirewallUnknown;
        said = true;
    }
    hint += said ? C::ThenHoldTheButtons : C::HoldTheButtons;
    return hint;
}

TCableStep CableStep(TCableState state, TCableEvent event, const TCableContext& context)
{
    using S = TCableState;
    using E = TCableEvent;
    switch (state) {
    case S::NoLink:
        if (event == E::LinkUp)
            return Say(S::LinkNoRequest, C::LinkUpHead + context.Port + C::LinkUpTail, TCableTimer::Quiet);
        // The transfer's end came after its link had gone: a whole one is a player that
        // restarts already.
        if (event == E::TransferWhole)
            return To(S::RestartingNoLink, TCableTimer::FlashWait);
        return Stay(state);
    case S::LinkBeforeWatch:
    case S::LinkQuiet:
    case S::Asked:
        return WithLink(state, event);
    case S::LinkNoRequest:
        if (event == E::QuietTimeUp) {
            if (!context.Serving || !context.Bench)
                return To(S::LinkQuiet);
            return Say(S::LinkQuiet, NoRequestHint(*context.Bench));
        }
        return WithLink(state, event);
    case S::BeingServed:
        if (event == E::TransferWhole)
            return To(S::ServedWhole, TCableTimer::FlashWait);
        if (event == E::TransferBroken)
            return To(S::BrokenOff);
        if (event == E::LinkDown)
            return Say(S::NoLink, C::LinkLostHead + context.Port + C::LinkLostTail);
        return Stay(state);
    case S::ServedWhole:
        // The flashed player restarts: its link drops, as expected.
        if (event == E::LinkDown)
            return To(S::RestartingNoLink);
        if (event == E::FlashWaitOver)
            return To(S::LinkQuiet);
        return WithLink(state, event);
    case S::RestartingNoLink:
        if (event == E::LinkUp)
            return Say(S::RestartingLinkUp, C::RestartHead + context.Port + C::RestartTail);
        if (event == E::FlashWaitOver)
            return To(S::NoLink);
        return Stay(state);
    case S::RestartingLinkUp:
        if (event == E::LinkDown)
            return To(S::RestartingNoLink);
        if (event == E::FlashWaitOver)
            return To(S::LinkQuiet);
        return WithLink(state, event);
    case S::BrokenOff:
        return WithLink(state, event);
    }
    return Stay(state);
}

const char* CableStateName(TCableState state)
{
    switch (state) {
    case TCableState::NoLink: return "NoLink";
    case TCableState::LinkBeforeWatch: return "LinkBeforeWatch";
    case TCableState::LinkNoRequest: return "LinkNoRequest";
    case TCableState::LinkQuiet: return "LinkQuiet";
    case TCableState::Asked: return "Asked";
    case TCableState::BeingServed: return "BeingServed";
    case TCableState::ServedWhole: return "ServedWhole";
    case TCableState::RestartingNoLink: return "RestartingNoLink";
    case TCableState::RestartingLinkUp: return "RestartingLinkUp";
    case TCableState::BrokenOff: return "BrokenOff";
    }
    return "?";
}

const char* CableEventName(TCableEvent event)
{
    switch (event) {
    case TCableEvent::LinkUp: return "LinkUp";
    case TCableEvent::LinkDown: return "LinkDown";
    case TCableEvent::Requested: return "Requested";
    case TCableEvent::TransferBegan: return "TransferBegan";
    case TCableEvent::TransferWhole: return "TransferWhole";
    case TCableEvent::TransferBroken: return "TransferBroken";
    case TCableEvent::QuietTimeUp: return "QuietTimeUp";
    case TCableEvent::FlashWaitOver: return "FlashWaitOver";
    }
    return "?";
}

} // namespace quarnel
