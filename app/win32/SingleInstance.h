// One loader window per session: the first copy owns a named mutex in the session's
// namespace (Local\); a later copy finds the mutex taken, brings the first copy's window
// to the front and ends, so that port 69 stays with the first.
#pragma once

#include <windows.h>

namespace quarnel::win32 {

// The loader's mutex name: one per user session, whatever the program's folder.
inline constexpr const wchar_t* LoaderMutexName = L"Local\\quarnel-loader";

class TSingleInstance {
public:
    explicit TSingleInstance(const wchar_t* mutexName = LoaderMutexName);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // False when another copy holds the mutex. A mutex that cannot be made at all counts
    // as first: the loader starts as it always has.
    bool IsFirst() const { return first_; }

private:
    HANDLE mutex_ = nullptr;
    bool first_ = true;
};

// Finds the top window of windowClass (the first copy may still be creating it, so it
// is looked for during timeoutMs), restores it when minimised and puts it in front.
// False when no such window appeared.
bool BringWindowToFront(const wchar_t* windowClass, int timeoutMs);

} // namespace quarnel::win32
