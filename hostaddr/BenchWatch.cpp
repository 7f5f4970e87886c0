#include "hostaddr/BenchWatch.h"

#include "platform/MainThread.h"
#include "platform/Thread.h"

#include <algorithm>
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

// The worker's side of a watch: shared by the watch and its thread, so that a worker
// still inside a question that does not answer can be left behind when the watch goes.
class TBenchWorker {
public:
    TBenchWorker(TBenchReading reading, TPicturePost post)
        : reading_(std::move(reading))
        , post_(std::move(post))
    {
        if (!reading_.Notice)
            reading_.Notice = std::make_unique<TWakeNotice>();
    }

    void Watch()
    {
        if (reading_.ThreadBegins)
            reading_.ThreadBegins();
        while (!stopping_) {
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
            if (reading_.Notice->Wait(UntilNextLookMs()))
                Settle();
        }
        if (reading_.ThreadEnds)
            reading_.ThreadEnds();
        {
            std::lock_guard lock(endMutex_);
            ended_ = true;
        }
        endChanged_.notify_all();
    }

    // Main thread.
    int LookAgain()
    {
        const int look = ++asked_;
        reading_.Notice->Wake();
        return look;
    }

    // Main thread: tells the worker to stop, and waits for it at most milliseconds.
    void Stop(int milliseconds)
    {
        stopping_ = true;
        if (reading_.Stopping)
            reading_.Stopping();
        reading_.Notice->Wake();
        std::unique_lock lock(endMutex_);
        endChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended_; });
        post_.Close();
    }

private:
    // The reread's time, or less when one of the looks after the start falls before it.
    int UntilNextLookMs()
    {
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_).count();
        for (const int at : reading_.LooksAfterStartMs) {
            if (at > elapsed)
                return static_cast<int>(std::min<long long>(at - elapsed, reading_.RereadMs));
        }
        return reading_.RereadMs;
    }

    void Settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reading_.MaxSettleMs);
        while (!stopping_ && std::chrono::steady_clock::now() < until && reading_.Notice->Wait(reading_.SettleMs)) { }
    }

    void PostIfNew(TBenchSnapshot picture)
    {
        if (picture.Answers < lastPosted_.Answers)
            picture.Answers = lastPosted_.Answers;
        if (posted_ && picture == lastPosted_)
            return;
        TBenchChanges changes = posted_ ? BenchChanges(lastPosted_, picture) : TBenchChanges{};
        lastPosted_ = picture;
        posted_ = true;
        post_.Post({std::make_shared<const TBenchSnapshot>(std::move(picture)), std::move(changes)});
    }

    TBenchReading reading_;
    TPicturePost post_;
    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    std::atomic<bool> stopping_{false};
    std::atomic<int> asked_{0};
    std::mutex endMutex_;
    std::condition_variable endChanged_;
    bool ended_ = false;
    // The worker's own.
    TBenchSnapshot lastPosted_;
    bool posted_ = false;
    bool wholePosted_ = false;
};

class TBenchWatchThread : public TBenchWatch {
public:
    TBenchWatchThread(TBenchReading reading, TBenchHandler handler)
        : worker_(std::make_shared<TBenchWorker>(std::move(reading), TPicturePost(std::move(handler))))
    {
        // Detached from the start: a worker that has not ended when the watch goes is left
        // to end on its own, and it owns what it still uses.
        RunDetached([worker = worker_] { worker->Watch(); });
    }

    ~TBenchWatchThread() override { worker_->Stop(BenchWatchCloseWaitMs); }

    int LookAgain() override { return worker_->LookAgain(); }

private:
    std::shared_ptr<TBenchWorker> worker_;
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
    try {
        return std::make_unique<TBenchWatchThread>(std::move(reading), std::move(handler));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

} // namespace quarnel
