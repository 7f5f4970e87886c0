// The watcher of the bench: one worker thread of its own does all the asking of the
// system (adapters, link, addresses, NetworkManager, the firewall), each question bounded
// in time, and hands each new picture to the main thread through the platform's
// hand-over. The window's thread never asks the system itself, and never waits for it.
#pragma once

#include "hostaddr/BenchChanges.h"
#include "hostaddr/BenchSnapshot.h"

#include <functional>
#include <memory>

namespace quarnel {

// Receives each picture, with what changed since the one before, on the main thread, and
// never after the watch that sent it is gone.
using TBenchHandler = std::function<void(const TBenchNews&)>;

class TBenchWatch {
public:
    virtual ~TBenchWatch() = default;
    // Main thread: asks for a fresh look at the whole bench, as after the address
    // command's set-up. Returns the look's number; the first picture that answers it
    // carries that number (or a later one) in Answers, changed or not.
    virtual int LookAgain() = 0;
};

// The system's word that something on the bench may have changed.
class TBenchNotice {
public:
    virtual ~TBenchNotice() = default;
    // The worker: waits until the system tells of a change or Wake() is called (true),
    // or until milliseconds have passed (false).
    virtual bool Wait(int milliseconds) = 0;
    // Any thread.
    virtual void Wake() = 0;
};

// A notice that only Wake() gives; the system's news, where it comes on threads of the
// system's own, calls Wake() too.
class TWakeNotice : public TBenchNotice {
public:
    TWakeNotice();
    ~TWakeNotice() override;
    bool Wait(int milliseconds) override;
    void Wake() override;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

struct TBenchReading {
    // Reads the whole bench on the worker, each question bounded in time. early may be
    // given a picture of what the fast questions told, before the slow ones are answered
    // (the kernel's word before NetworkManager's, the adapters before the firewall); it
    // is handed over only until the first whole picture has been.
    std::function<TBenchSnapshot(const std::function<void(const TBenchSnapshot&)>& early)> Read;
    // The system's news; nullptr: only LookAgain and the rereading below.
    std::unique_ptr<TBenchNotice> Notice;
    // Read again after this long without news, for what the system does not announce
    // (a stored setting changed by hand).
    int RereadMs = 30000;
    // News comes in bursts (a dock brings several ports at once, an address comes with
    // its link): after news, reading waits until the system has been quiet this long...
    int SettleMs = 150;
    // ...but no longer than this in all.
    int MaxSettleMs = 2000;
    // Called on the main thread when the watch is being destroyed, before it waits for
    // the worker: the reading gives up the questions still to come.
    std::function<void()> Stopping;
    // Run on the worker when it begins and ends (Windows: COM for the firewall).
    std::function<void()> ThreadBegins;
    std::function<void()> ThreadEnds;
};

// Starts the worker; nullptr when the thread cannot be started. Destroying the watch
// stops the worker: it ends once the question under way is answered or has timed out,
// and the reading's Stopping keeps it from asking the next.
std::unique_ptr<TBenchWatch> StartBenchWatch(TBenchReading reading, TBenchHandler handler);

// A watch that hands over one fixed picture, and answers every fresh look with it: for a
// window shown apart from the system it runs on (its pictures for the manual, tests).
// Made on the main thread, it gives the handler the picture before it returns.
std::unique_ptr<TBenchWatch> HoldStillBench(TBenchSnapshot picture, TBenchHandler handler);

// This computer's bench: the platform's readers and the system's news.
std::unique_ptr<TBenchWatch> WatchThisBench(TBenchHandler handler);

} // namespace quarnel
