// Linked into a test program in the place of platform/SystemThread.cpp's definition (see
// there): the same thread, unless a test has asked for refusals.
#include "platform/SystemThread.h"
#include "tests/support/RefusedThreads.h"

#include <atomic>
#include <system_error>

namespace quarnel {

namespace {

std::atomic<int> refusals{0};

} // namespace

void RefuseThreadStarts(int count)
{
    refusals = count;
}

std::thread NewSystemThread(std::function<void()> body)
{
    int left = refusals.load();
    while (left > 0) {
        if (refusals.compare_exchange_weak(left, left - 1))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
}

} // namespace quarnel
