// The one place where the loader asks the system for a thread: TThread's bodies and
// RunDetached's go through it. Where the system has no thread to give, it raises what
// std::thread raises (std::system_error).
//
// It is alone in its source file so that a test program can link a definition of its
// own in its place, which refuses on demand (tests/support/RefusedThreads.cpp): what the
// callers make of a refusal is then seen without exhausting the system's threads, and
// nothing of it is in the product. This works because quarnel_platform is a static
// library: the linker takes a library's object only for what is not yet defined.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace quarnel {

std::thread NewSystemThread(std::function<void()> body);

// A thread that runs on by itself, on a stack of stackBytes where the system lets a
// program choose it (POSIX); with 0, or elsewhere, on the system's own size.
void NewDetachedSystemThread(std::function<void()> body, size_t stackBytes);

} // namespace quarnel
