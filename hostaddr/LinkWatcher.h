// Watching the link of the player's cable: the physical wired port that the address
// command would choose. A player switched on brings the link up, and from then on the
// loader can tell a technician who waits for a request that never comes what to look at.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quarnel {

struct TLinkNews {
    // The connection's name as the operator sees it ("Ethernet 2").
    std::string Connection;
    bool LinkUp = false;
};

// Receives the news on the main thread, and never after the watcher that sends it is gone.
using TLinkNewsHandler = std::function<void(const TLinkNews&)>;

// The news is the port's link as the watch begins, then each change of it.
class TLinkWatcher {
public:
    virtual ~TLinkWatcher() = default;
};

// Watches this computer's player port; nullptr where no port can be watched. Windows
// chooses the port at once and gives nullptr when the choice is not clear; Linux asks
// NetworkManager on the watcher's own thread and then sends nothing when it is not.
std::unique_ptr<TLinkWatcher> WatchPlayersCable(TLinkNewsHandler handler);

#ifdef _WIN32
// Watches the connection of that name; nullptr when Windows knows none by it.
std::unique_ptr<TLinkWatcher> WatchConnectionLink(const std::string& connection, TLinkNewsHandler handler);
#endif

// Carries news from the thread that learns it to the main thread, through the hand-over.
// Copies share one gate: once the owner has closed it, news still on its way is dropped.
class TLinkNewsPost {
public:
    explicit TLinkNewsPost(TLinkNewsHandler handler);

    // Any thread; returns at once, never waits for the main thread.
    void Post(const TLinkNews& news) const;
    // Main thread only: no news reaches the handler from here on.
    void Close() const;

private:
    struct TGate {
        TLinkNewsHandler Handler;
        bool Open = true; // touched on the main thread only
    };
    std::shared_ptr<TGate> gate_;
};

} // namespace quarnel
