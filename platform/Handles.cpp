/*
 * Keeps the system calls behind the handle traits out of line, so that Handles.h can do without
 * the system headers.
 */
#include "platform/Handles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ifaddrs.h>
#include <unistd.h>
#endif

namespace quarnel {

#ifdef _WIN32

bool TWindowsHandleTraits::IsValid(Native handle) noexcept
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void TWindowsHandleTraits::Close(Native handle) noexcept
{
    CloseHandle(handle);
}

#else

void TDescriptorTraits::Close(Native descriptor) noexcept
{
    ::close(descriptor);
}

void TInterfaceAddressesTraits::Close(Native list) noexcept
{
    // Frees the whole list at once, so pointers kept into its entries die with it.
    freeifaddrs(list);
}

#endif

} // namespace quarnel
