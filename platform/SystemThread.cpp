#include "platform/SystemThread.h"

#include <future>

#include "platform/ThreadOnStack.h"

namespace quarnel {

std::thread NewSystemThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}


void NewDetachedSystemThread(std::function<void()> body, size_t stackBytes)
{
#ifndef _WIN32
    if (stackBytes > 0) {
        StartDetachedOnStack(std::move(body), stackBytes);
        return;
    }
#else
    (void)stackBytes;
#endif
    // Detached before the body runs: a body that frees its own object must not race the
    // detach.
    std::promise<void> detached;
    std::thread thread = NewSystemThread([body = std::move(body), released = detached.get_future().share()] {
        released.wait();
        body();
    });
    thread.detach();
    detached.set_value();
}

} // namespace quarnel
