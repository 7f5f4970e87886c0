// The one owner of everything the system hands out and wants back: a file handle, a
// descriptor, a socket, a registry key, a COM pointer, a GDI object. What "none" is and
// how it is given back differ by kind, and live in a small traits type:
//
//   struct TSomethingTraits {
//       using Native = ...;                         // what the system hands out
//       static Native Invalid() noexcept;           // what the owner holds when it holds nothing
//       static bool IsValid(Native) noexcept;       // whether a value is something to give back
//       static void Close(Native) noexcept;         // gives it back
//   };
//
// The owner can be moved, never copied, so each handle has one owner and is given back
// once: by the destructor, or by Reset when another takes its place.
#pragma once

#include <type_traits>
#include <utility>

namespace quarnel {

template <class Traits> class TUniqueHandle {
public:
    using Native = typename Traits::Native;

    TUniqueHandle() noexcept = default;
    explicit TUniqueHandle(Native native) noexcept
        : native_(native)
    {
    }
    TUniqueHandle(TUniqueHandle&& other) noexcept
        : native_(other.Release())
    {
    }
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    ~TUniqueHandle() { Reset(); }

    Native Get() const noexcept { return native_; }
    bool Owns() const noexcept { return Traits::IsValid(native_); }
    explicit operator bool() const noexcept { return Owns(); }

    // A COM interface or another object reached through its pointer.
    Native operator->() const noexcept
        requires std::is_pointer_v<Native>
    {
        return native_;
    }
    decltype(auto) operator*() const noexcept
        requires std::is_pointer_v<Native>
    {
        return *native_;
    }

    // Hands the handle over to whoever takes it, unclosed; the owner holds nothing after.
    [[nodiscard]] Native Release() noexcept { return std::exchange(native_, Traits::Invalid()); }

    // Gives back what it held and holds `native` instead. The handle it already holds,
    // handed in again, stays open: one handle is never given back twice.
    void Reset(Native native = Traits::Invalid()) noexcept
    {
        const Native previous = std::exchange(native_, native);
        if (Traits::IsValid(previous) && previous != native)
            Traits::Close(previous);
    }

    // For a call that writes a new handle through a pointer (RegOpenKeyEx, CoCreateInstance,
    // OpenProcessToken): gives back what it held, then lends its own place.
    Native* Put() noexcept
    {
        Reset();
        return &native_;
    }

private:
    Native native_ = Traits::Invalid();
};

// The traits of the many kinds that the system hands out as a pointer, says "none" with
// null, and takes back through one function of one argument: TNullHandleTraits<HKEY,
// &RegCloseKey>. What that function returns tells nothing an owner could act on.
template <class Handle, auto GiveBack> struct TNullHandleTraits {
    using Native = Handle;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native handle) noexcept { return handle != nullptr; }
    static void Close(Native handle) noexcept { GiveBack(handle); }
};

} // namespace quarnel
