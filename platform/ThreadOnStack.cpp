#include "platform/ThreadOnStack.h"

#include <algorithm>
#include <memory>
#include <system_error>

#ifndef _WIN32
#include <limits.h>
#include <pthread.h>
#endif

namespace quarnel {

#ifndef _WIN32
namespace {

void* RunHeapBody(void* body) noexcept
{
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

} // namespace

void StartDetachedOnStack(std::function<void()> body, size_t stackBytes)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    const size_t least = PTHREAD_STACK_MIN;
    int result = pthread_attr_setstacksize(&attributes, std::max(stackBytes, least));
    if (result == 0) {
        result = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    if (result == 0) {
        result = pthread_create(&thread, &attributes, RunHeapBody, owned.get());
    }
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        throw std::system_error(result, std::generic_category());
    }
    owned.release(); // the thread's now
}

#endif

} // namespace quarnel
