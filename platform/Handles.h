// The owners of the system's handles that the loader keeps in its own types, portable
// headers included: they need no system header, as the natives are plain numbers and
// pointers. The Windows kinds that only a source file holds live in WindowsHandles.h.
#pragma once

#include <cstdint>

#include "platform/UniqueHandle.h"

#ifndef _WIN32
struct ifaddrs;
#endif

namespace quarnel {

// A datagram socket: a SOCKET on Windows, a descriptor elsewhere, both held as the
// SocketId of platform/Udp.h.
struct TSocketTraits {
    using Native = intptr_t;
    static constexpr Native Invalid() noexcept { return -1; }
    static bool IsValid(Native socket) noexcept { return socket != -1; }
    static void Close(Native socket) noexcept;
};
using TSocket = TUniqueHandle<TSocketTraits>;

#ifdef _WIN32

// A kernel object's HANDLE (a file, a process, a token, an event). Windows says "none" in
// two ways, depending on the call: CreateFile with INVALID_HANDLE_VALUE, the others with
// null. Neither is closed.
struct TWindowsHandleTraits {
    using Native = void*;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native handle) noexcept;
    static void Close(Native handle) noexcept;
};
using TWindowsHandle = TUniqueHandle<TWindowsHandleTraits>;

#else

// A POSIX file descriptor. An interrupted close() is not retried: Linux has released the
// descriptor already, and a retry could close one that another thread has just opened.
struct TDescriptorTraits {
    using Native = int;
    static Native Invalid() noexcept { return -1; }
    static bool IsValid(Native descriptor) noexcept { return descriptor >= 0; }
    static void Close(Native descriptor) noexcept;
};
using TDescriptor = TUniqueHandle<TDescriptorTraits>;

// The list of interface addresses that getifaddrs hands out: freeifaddrs.
struct TInterfaceAddressesTraits {
    using Native = ::ifaddrs*;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native list) noexcept { return list != nullptr; }
    static void Close(Native list) noexcept;
};
using TInterfaceAddresses = TUniqueHandle<TInterfaceAddressesTraits>;

#endif

} // namespace quarnel
