#include "app/LoaderRoot.h"

#include "app/FormSeams.h"
#include "hostaddr/BenchWatch.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

TLoaderRoot::TLoaderRoot(TFormSeams seams)
    : seams_(std::make_unique<TFormSeams>(std::move(seams)))
    , server_(std::make_unique<TTrivialFTPServer>())
{
    server_->DefaultPort = seams_->ServerPort;
    server_->LookUpHardwareAddress = seams_->LookUpHardwareAddress;
}

TLoaderRoot::~TLoaderRoot()
{
    StopWatching();
    StopServing();
}

void TLoaderRoot::StopServing()
{
    // While it waits for running transfers, their completions are not delivered; a
    // transfer that outlives the wait releases its own stream, and with it the image's
    // file, which the stream owns.
    server_.reset();
}

void TLoaderRoot::WatchBench(std::function<void(const TBenchNews&)> news)
{
    if (!seams_->WatchBench)
        return;
    news_ = std::move(news);
    watch_ = seams_->WatchBench([this](const TBenchNews& picture) { News(picture); });
}

void TLoaderRoot::StopWatching()
{
    watch_.reset();
    news_ = nullptr;
    waitingForLooks_.clear();
}

const TBenchSnapshot& TLoaderRoot::Bench() const
{
    static const TBenchSnapshot nothingKnown;
    return bench_ ? *bench_ : nothingKnown;
}

void TLoaderRoot::News(const TBenchNews& news)
{
    bench_ = news.Picture;
    if (news_)
        news_(news);
    // Those waiting for a fresh look go on with the picture that answers it.
    std::vector<std::function<void()>> answered;
    for (auto waiting = waitingForLooks_.begin(); waiting != waitingForLooks_.end();) {
        if (waiting->first <= bench_->Answers) {
            answered.push_back(std::move(waiting->second));
            waiting = waitingForLooks_.erase(waiting);
        } else {
            ++waiting;
        }
    }
    for (auto& then : answered)
        then();
}

void TLoaderRoot::LookAgainThen(std::function<void()> then)
{
    if (!watch_) {
        then();
        return;
    }
    waitingForLooks_.emplace_back(watch_->LookAgain(), std::move(then));
}

std::unique_ptr<TLoaderRoot> ProductionRoot()
{
    return std::make_unique<TLoaderRoot>(ProductionSeams());
}

} // namespace quarnel
