// Questions put to the system that may hang (a firewall with a broken enumerator, a
// name lookup that waits on the network, a driver that does not answer): each is asked
// on a thread of its own that the asker can leave behind. The asker waits for at most
// its bound, or until it is told to stop; a question left unanswered keeps running on its
// own, and the next asking of the same question waits for that one instead of starting
// another, so that a hung question never piles up threads.
#pragma once

#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace quarnel {

// The word to every question of one reader that it is to give up waiting, now and from
// then on. Shared by the reader and the threads of its questions.
class TQuestionStop {
public:
    void Stop()
    {
        {
            std::lock_guard lock(Mutex);
            Stopped = true;
        }
        Changed.notify_all();
    }
    bool IsStopped()
    {
        std::lock_guard lock(Mutex);
        return Stopped;
    }

    // Guard the questions' answers too, so that one wait hears an answer and the stop alike.
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Stopped = false;
};

template <typename TAnswer> class TBoundedQuestion {
public:
    TBoundedQuestion(std::shared_ptr<TQuestionStop> stop, std::function<TAnswer()> question)
        : stop_(std::move(stop))
        , question_(std::move(question))
    {
    }

    // The answer, when it comes within milliseconds; nullopt when it did not, when the
    // question failed, or once the stop has been given.
    std::optional<TAnswer> Ask(int milliseconds)
    {
        std::unique_lock lock(stop_->Mutex);
        if (stop_->Stopped)
            return std::nullopt;
        if (!pending_ || pending_->Done) {
            pending_ = std::make_shared<TPending>();
            lock.unlock();
            if (!Start(pending_))
                return std::nullopt;
            lock.lock();
        }
        const std::shared_ptr<TPending> pending = pending_;
        stop_->Changed.wait_for(
            lock, std::chrono::milliseconds(milliseconds), [&] { return pending->Done || stop_->Stopped; });
        if (!pending->Done)
            return std::nullopt;
        return pending->Answer;
    }

private:
    struct TPending {
        bool Done = false;
        std::optional<TAnswer> Answer;
    };

    bool Start(const std::shared_ptr<TPending>& pending)
    {
        auto body = [stop = stop_, question = question_, pending] {
            std::optional<TAnswer> answer;
            try {
                answer = question();
            } catch (...) {
                // A question that fails is one that was not answered.
            }
            {
                std::lock_guard lock(stop->Mutex);
                pending->Answer = std::move(answer);
                pending->Done = true;
            }
            stop->Changed.notify_all();
        };
        try {
            RunDetached(std::move(body));
            return true;
        } catch (const std::system_error&) {
            std::lock_guard lock(stop_->Mutex);
            pending->Done = true;
            return false;
        }
    }

    std::shared_ptr<TQuestionStop> stop_;
    std::function<TAnswer()> question_;
    // Touched under stop_->Mutex: the question last started, answered or not.
    std::shared_ptr<TPending> pending_;
};

} // namespace quarnel
