#include "app/win32/MainThreadPump.h"

#include "platform/Exceptions.h"
#include "platform/MainThread.h"

namespace quarnel::win32 {

namespace {

constexpr const wchar_t* PumpClassName = L"QuarnelMainThreadPump";

LRESULT CALLBACK PumpProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == TMainThreadPump::ServeMessage) {
        MainThread::CheckSynchronize(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterPumpClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PumpProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = PumpClassName;
    RegisterClassExW(&windowClass); // a second pump finds the class registered already
}

} // namespace

TMainThreadPump::TMainThreadPump()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterPumpClass(instance);
    window_.Reset(CreateWindowExW(0, PumpClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr));
    if (!window_)
        throw Exception("The main thread's message window cannot be created.");
    MainThread::SetMainThread();
    HWND target = window_.Get();
    MainThread::SetWakeMainThread([target] { PostMessageW(target, ServeMessage, 0, 0); });
}

TMainThreadPump::~TMainThreadPump()
{
    // No wake may post to the window once it is gone.
    MainThread::SetWakeMainThread({});
}

} // namespace quarnel::win32
