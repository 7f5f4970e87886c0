/*
 * Runs the bench reading on a worker thread and hands its pictures to the handler on the main
 * thread. The worker loops: read, post the picture if it differs from the last one posted, then
 * sleep until news, a requested look or the reread interval. Requests reach it through an atomic
 * counter and a wake-up, and pictures travel back through a queue guarded by a shared gate. A
 * second kind of watch has no thread and repeats one fixed picture.
 */
#include "hostaddr/BenchWatch.h"

#include "platform/MainThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quarnel {

struct TWakeNotice::TState {
    std::mutex Mutex;
    std::condition_variable Woken;
    bool Pending = false;
};

TWakeNotice::TWakeNotice()
    : state_(std::make_unique<TState>())
{
}

TWakeNotice::~TWakeNotice() = default;

// Pending is kept under the mutex, so a Wake() that comes before the wait is not lost: the wait
// returns true at once. Several wakes before one wait count as one.
bool TWakeNotice::Wait(int milliseconds)
{
    std::unique_lock lock(state_->Mutex);
    const bool woken = state_->Woken.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->Pending; });
    state_->Pending = false;
    return woken;
}

void TWakeNotice::Wake()
{
    {
        std::lock_guard lock(state_->Mutex);
        state_->Pending = true;
    }
    state_->Woken.notify_all();
}

namespace {

// Carries pictures to the main thread. Copies share one gate: once the watch has closed
// it, pictures still on their way are dropped.
class TPicturePost {
public:
    explicit TPicturePost(TBenchHandler handler)
        : gate_(std::make_shared<TGate>())
    {
        gate_->Handler = std::move(handler);
    }

    // Any thread; queued, not synchronised: the main thread may be waiting for the
    // worker while it stops the watch.
    void Post(TBenchNews news) const
    {
        // The queued call owns a share of the gate, so it can run after the watch is destroyed; it
        // then finds Open false and does nothing.
        MainThread::Queue([gate = gate_, news = std::move(news)] {
            if (gate->Open && gate->Handler)
                gate->Handler(news);
        });
    }

    // Main thread only.
    void Close() const { gate_->Open = false; }

private:
    struct TGate {
        TBenchHandler Handler;
        bool Open = true; // touched on the main thread only
    };
    std::shared_ptr<TGate> gate_;
};

class TBenchWatchThread : public TBenchWatch {
public:
    TBenchWatchThread(TBenchReading reading, TBenchHandler handler)
        : reading_(std::move(reading))
        , post_(std::move(handler))
    {
        if (!reading_.Notice)
            reading_.Notice = std::make_unique<TWakeNotice>();
        // Started last, once the notice is sure to exist, because the worker uses these members
        // straight away.
        thread_ = std::thread([this] { Watch(); });
    }

    ~TBenchWatchThread() override
    {
        // Set before the wake, so that the woken worker sees it and leaves its loop. The gate
        // closes only after the join, when the worker can post no more.
        stopping_ = true;
        if (reading_.Stopping)
            reading_.Stopping();
        reading_.Notice->Wake();
        thread_.join();
        post_.Close();
    }

    int LookAgain() override
    {
        // Counted before the wake, so a worker roused by it already sees the new number.
        const int look = ++asked_;
        reading_.Notice->Wake();
        return look;
    }

private:
    void Watch()
    {
        if (reading_.ThreadBegins)
            reading_.ThreadBegins();
        while (!stopping_) {
            // Taken before the reading starts, so a picture never claims a look requested midway.
            // If LookAgain returns 1 during a reading begun at 0, that picture carries 0, and the
            // loop reads again at once to answer 1.
            const int asked = asked_;
            auto early = [this](const TBenchSnapshot& picture) {
                if (!wholePosted_ && !stopping_)
                    PostIfNew(picture);
            };
            TBenchSnapshot picture = reading_.Read(early);
            if (stopping_)
                break;
            picture.Answers = asked;
            PostIfNew(picture);
            wholePosted_ = true;
            // A look asked for while this one was under way is read at once.
            if (asked_ != asked)
                continue;
            // A timeout returns false and leads straight to the next reading; only news has a
            // burst to settle.
            if (reading_.Notice->Wait(reading_.RereadMs))
                Settle();
        }
        if (reading_.ThreadEnds)
            reading_.ThreadEnds();
    }

    // Each further piece of news restarts the quiet period. With the defaults, news at 0, 100 and
    // 200 ms lets the reading begin at about 350 ms.
    void Settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reading_.MaxSettleMs);
        while (!stopping_ && std::chrono::steady_clock::now() < until && reading_.Notice->Wait(reading_.SettleMs)) { }
    }

    void PostIfNew(TBenchSnapshot picture)
    {
        if (picture.Answers < lastPosted_.Answers)
            picture.Answers = lastPosted_.Answers;
        // Answers takes part in the comparison, so a picture that answers a new look is posted
        // even when the bench is unchanged.
        if (posted_ && picture == lastPosted_)
            return;
        // Compared with the last picture posted, before it is replaced below, so the changes
        // follow on from what the handler was last given.
        TBenchChanges changes = posted_ ? BenchChanges(lastPosted_, picture) : TBenchChanges{};
        lastPosted_ = picture;
        posted_ = true;
        post_.Post({std::make_shared<const TBenchSnapshot>(std::move(picture)), std::move(changes)});
    }

    TBenchReading reading_;
    TPicturePost post_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> asked_{0};
    // The worker's own.
    TBenchSnapshot lastPosted_;
    bool posted_ = false;
    bool wholePosted_ = false;
    std::thread thread_;
};

class TStillBench : public TBenchWatch {
public:
    TStillBench(TBenchSnapshot picture, TBenchHandler handler)
        : picture_(std::move(picture))
        , handler_(handler)
        , post_(std::move(handler))
    {
        // Made on the main thread: the picture is there before the watch is returned.
        handler_({std::make_shared<const TBenchSnapshot>(picture_), {}});
    }
    ~TStillBench() override { post_.Close(); }

    int LookAgain() override
    {
        picture_.Answers = ++asked_;
        post_.Post({std::make_shared<const TBenchSnapshot>(picture_), {}});
        return asked_;
    }

private:
    TBenchSnapshot picture_;
    // Declared before post_ because members are initialised in this order: the handler is copied
    // here first, then moved into post_.
    TBenchHandler handler_;
    TPicturePost post_;
    int asked_ = 0;
};

} // namespace

std::unique_ptr<TBenchWatch> HoldStillBench(TBenchSnapshot picture, TBenchHandler handler)
{
    return std::make_unique<TStillBench>(std::move(picture), std::move(handler));
}

std::unique_ptr<TBenchWatch> StartBenchWatch(TBenchReading reading, TBenchHandler handler)
{
    // std::thread throws std::system_error when it cannot start a thread; the caller gets nullptr
    // instead.
    try {
        return std::make_unique<TBenchWatchThread>(std::move(reading), std::move(handler));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

} // namespace quarnel
