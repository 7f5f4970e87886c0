// A detached thread on a stack of a chosen size, where the system lets a program choose
// it (POSIX). Apart from platform/SystemThread.cpp, so that a test program's stand-in for
// that file can start the same threads as the product after its own refusals.
#pragma once

#include <cstddef>
#include <functional>

namespace quarnel {

#ifndef _WIN32
// Raises std::system_error where the system has no thread to give.
void StartDetachedOnStack(std::function<void()> body, size_t stackBytes);
#endif

} // namespace quarnel
