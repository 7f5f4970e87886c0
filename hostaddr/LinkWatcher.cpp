#include "hostaddr/LinkWatcher.h"

#include "platform/MainThread.h"

namespace quarnel {

TLinkNewsPost::TLinkNewsPost(TLinkNewsHandler handler)
    : gate_(std::make_shared<TGate>())
{
    gate_->Handler = std::move(handler);
}

void TLinkNewsPost::Post(const TLinkNews& news) const
{
    // Queued, not synchronised: the watcher's thread (or the system's, on Windows) may be
    // the one that the main thread waits for while it stops the watch.
    MainThread::Queue([gate = gate_, news] {
        if (gate->Open && gate->Handler)
            gate->Handler(news);
    });
}

void TLinkNewsPost::Close() const
{
    gate_->Open = false;
}

} // namespace quarnel
