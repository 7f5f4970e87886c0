// Linked into a test program in the place of platform/SystemThread.cpp's definitions (see
// there): the same threads, unless a test has asked for refusals.
#include "platform/SystemThread.h"
#include "platform/ThreadOnStack.h"
#include "tests/support/RefusedThreads.h"

#include <atomic>
#include <system_error>

namespace quarnel {

namespace {

std::atomic<int> refusals{0};

// Raises as the system does when no thread is left, while refusals are asked for.
void RefuseIfAsked()
{
    int left = refusals.load();
    while (left > 0) {
        if (refusals.compare_exchange_weak(left, left - 1))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

} // namespace

void RefuseThreadStarts(int count)
{
    refusals = count;
}

std::thread NewSystemThread(std::function<void()> body)
{
    RefuseIfAsked();
    return std::thread(std::move(body));
}

void NewDetachedSystemThread(std::function<void()> body, size_t stackBytes)
{
#ifndef _WIN32
    if (stackBytes > 0) {
        RefuseIfAsked();
        StartDetachedOnStack(std::move(body), stackBytes);
        return;
    }
#else
    (void)stackBytes;
#endif
    NewSystemThread(std::move(body)).detach();
}

} // namespace quarnel
