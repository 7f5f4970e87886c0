#include "app/RequestFlood.h"

#include <utility>

#include "app/FormTexts.h"
#include "tftp/Errors.h"

namespace quarnel {

namespace T = FormTexts;

namespace {

constexpr std::chrono::seconds Second{1};

} // namespace

bool GaveWayToANewerRequest(const std::exception_ptr& failure) noexcept
{
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ETFTPGaveWay&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool TRequestFlood::Request(const std::string& address, Clock::time_point now)
{
    if (Count(now)) {
        return true;
    }
    ++requests_;
    Note(address);
    return false;
}

bool TRequestFlood::GaveWay(const std::string& address, Clock::time_point now)
{
    if (Count(now)) {
        return true;
    }
    ++gaveWay_;
    Note(address);
    return false;
}

bool TRequestFlood::Refused(const std::string& address, Clock::time_point now)
{
    if (!Count(now)) {
        ++refused_;
        Note(address);
    }
    const bool tell = !lastRefusal_ || now - *lastRefusal_ >= RefusalQuiet;
    lastRefusal_ = now;
    return tell;
}

std::optional<std::string> TRequestFlood::TakeSummary(Clock::time_point now)
{
    // A timer's look starts no second: the next event does.
    Close(now);
    return std::exchange(ready_, std::nullopt);
}

std::optional<TRequestFlood::Clock::time_point> TRequestFlood::SummaryDue() const
{
    if (!secondStart_ || requests_ + gaveWay_ + refused_ == 0) {
        return std::nullopt;
    }
    return *secondStart_ + Second;
}

void TRequestFlood::Close(Clock::time_point now)
{
    if (secondStart_ && now >= *secondStart_ + Second) {
        if (requests_ + gaveWay_ + refused_ > 0) {
            ready_ = Summary();
        }
        // A second that outran the reader has the next one counted from its first event.
        flooding_ = events_ > ReadablePerSecond;
        events_ = 0;
        requests_ = gaveWay_ = refused_ = 0;
        named_.clear();
        addresses_.clear();
        quietFrom_ = *secondStart_ + Second;
        secondStart_.reset();
    }
}

void TRequestFlood::Roll(Clock::time_point now)
{
    Close(now);
    if (!secondStart_) {
        // A whole second without a single event ends a flood as a quiet second does.
        if (quietFrom_ && now >= *quietFrom_ + Second) {
            flooding_ = false;
        }
        secondStart_ = now;
    }
}

bool TRequestFlood::Count(Clock::time_point now)
{
    Roll(now);
    ++events_;
    if (!flooding_ && events_ <= ReadablePerSecond) {
        return true;
    }
    flooding_ = true;
    return false;
}

void TRequestFlood::Note(const std::string& address)
{
    if (addresses_.size() >= AddressesCounted || !addresses_.insert(address).second) {
        return;
    }
    if (named_.size() < AddressesNamed) {
        named_.push_back(address);
    }
}

std::string TRequestFlood::Summary() const
{
    std::string line = T::FloodHead;
    std::string counts;
    auto add = [&counts](const char* label, int64_t count) {
        if (count == 0) {
            return;
        }
        counts += (counts.empty() ? "" : ", ") + std::string(label) + std::to_string(count);
    };
    add(T::FloodRequests, requests_);
    add(T::FloodGaveWay, gaveWay_);
    add(T::FloodRefused, refused_);
    line += counts + T::FloodFrom;
    for (size_t i = 0; i < named_.size(); ++i) {
        line += (i == 0 ? "" : ", ") + named_[i];
    }
    if (addresses_.size() > named_.size()) {
        line += (addresses_.size() >= AddressesCounted ? T::FloodMoreThan : T::FloodMore)
            + std::to_string(addresses_.size() - named_.size());
    }
    return line;
}

} // namespace quarnel
