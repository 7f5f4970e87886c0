#include "app/win32/SingleInstance.h"

namespace quarnel::win32 {

TSingleInstance::TSingleInstance(const wchar_t* mutexName)
{
    mutex_ = CreateMutexW(nullptr, FALSE, mutexName);
    first_ = mutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

TSingleInstance::~TSingleInstance()
{
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

bool BringWindowToFront(const wchar_t* windowClass, int timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        if (HWND window = FindWindowW(windowClass, nullptr)) {
            if (IsIconic(window))
                ShowWindow(window, SW_RESTORE);
            else
                ShowWindow(window, SW_SHOW);
            // The copy the operator just started may hand the foreground on; the first
            // copy itself could not take it.
            SetForegroundWindow(window);
            return true;
        }
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
}

} // namespace quarnel::win32
