#include "app/PlayersCable.h"

#include <vector>

#include "app/CableTexts.h"
#include "app/LogBook.h"

namespace quarnel {

namespace C = CableTexts;

namespace {

// A port is known by its device where the system names one, else by its name, as in
// SamePort.
std::string KeyOf(const TAdapterRecord& port)
{
    return port.Device.empty() ? "name:" + port.Name : "device:" + port.Device;
}

std::string PeerKey(const TPeerInfo& peer)
{
    return peer.PeerAddress + ":" + std::to_string(peer.PeerPortNumber);
}

} // namespace

TPlayersCable::TPlayersCable(TLogBook& log, TSurroundings surroundings)
    : log_(log)
    , around_(std::move(surroundings))
{
}

void TPlayersCable::TakeUp(const TBenchSnapshot& picture)
{
    Follow(picture);
}

void TPlayersCable::News(const TBenchChanges& changes, const TBenchSnapshot& picture)
{
    using TKind = TBenchChange::TKind;
    for (const auto& change : changes) {
        const std::string key = KeyOf(change.Port);
        switch (change.Kind) {
        case TKind::PortGone:
            log_.Append(C::PortGoneHead + change.Port.Name + C::PortGoneTail);
            break;
        case TKind::PortAppeared:
            log_.Append(C::PortAppearedHead + change.Port.Name + C::PortAppearedTail);
            break;
        case TKind::LinkUp:
            ports_.try_emplace(key).first->second.Record = change.Port;
            Feed(key, TCableEvent::LinkUp);
            break;
        case TKind::LinkDown:
            if (ports_.count(key))
                Feed(key, TCableEvent::LinkDown);
            break;
        }
    }
    Follow(picture);
}

// The free wired ports of the picture are the ones followed: a new one starts from its
// link as it stands, one gone or taken by someone else's settings is let go.
void TPlayersCable::Follow(const TBenchSnapshot& picture)
{
    std::map<std::string, TPort> followed;
    for (const auto& adapter : picture.Adapters) {
        if (!IsFreeWiredPort(adapter))
            continue;
        const std::string key = KeyOf(adapter);
        auto known = ports_.find(key);
        TPort port;
        if (known != ports_.end()) {
            port = std::move(known->second);
        } else {
            port.State = adapter.LinkUp ? TCableState::LinkBeforeWatch : TCableState::NoLink;
        }
        port.Record = adapter;
        followed.emplace(key, std::move(port));
    }
    ports_ = std::move(followed);
}

void TPlayersCable::Feed(const std::string& key, TCableEvent event)
{
    const auto found = ports_.find(key);
    if (found == ports_.end())
        return;
    TPort& port = found->second;
    TCableContext context;
    context.Port = port.Record.Name;
    context.Bench = &around_.Bench();
    context.Serving = around_.Serving();
    const TCableStep step = CableStep(port.State, event, context);
    port.State = step.Next;
    if (step.Line)
        log_.Append(*step.Line);
    if (step.Timer == TCableTimer::None)
        return;
    const int round = ++port.Round;
    const bool quiet = step.Timer == TCableTimer::Quiet;
    around_.WaitThen(quiet ? CableQuietMs : FlashWaitMs, [this, key, round, quiet] {
        const auto still = ports_.find(key);
        if (still != ports_.end() && still->second.Round == round)
            Feed(key, quiet ? TCableEvent::QuietTimeUp : TCableEvent::FlashWaitOver);
    });
}

// A request's datagram names no port: every port with link may have carried it.
void TPlayersCable::RequestArrived(const TRequestArrived& /*request*/)
{
    std::vector<std::string> linked;
    for (const auto& [key, port] : ports_) {
        if (CableHasLink(port.State))
            linked.push_back(key);
    }
    for (const auto& key : linked)
        Feed(key, TCableEvent::Requested);
}

void TPlayersCable::TransferBegan(const TTransferBegan& began)
{
    std::vector<std::string> linked;
    for (auto& [key, port] : ports_) {
        if (CableHasLink(port.State)) {
            port.Transfers.insert(PeerKey(began.Peer));
            linked.push_back(key);
        }
    }
    for (const auto& key : linked)
        Feed(key, TCableEvent::TransferBegan);
}

// The port's machine hears the end of the last of its transfers.
void TPlayersCable::TransferEnded(const TTransferEnded& ended)
{
    std::vector<std::string> done;
    for (auto& [key, port] : ports_) {
        if (port.Transfers.erase(PeerKey(ended.Peer)) && port.Transfers.empty())
            done.push_back(key);
    }
    for (const auto& key : done)
        Feed(key, ended.Whole ? TCableEvent::TransferWhole : TCableEvent::TransferBroken);
}

std::optional<TCableState> TPlayersCable::StateOf(const std::string& portName) const
{
    for (const auto& [key, port] : ports_) {
        if (port.Record.Name == portName)
            return port.State;
    }
    return std::nullopt;
}

} // namespace quarnel
