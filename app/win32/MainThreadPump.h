// Serves the TFTP server's hand-over to the main thread from the window message loop.
// A worker that hands over posts a message to a hidden message-only window; every loop
// that dispatches the thread's messages runs it, the modal loops of the file dialog and
// of message boxes included, so that players are still answered while one is open. The
// pump lives apart from the main window so that it still serves while the window's
// components come apart after the window has gone.
#pragma once

#include <windows.h>

#include "platform/WindowsHandles.h"

namespace quarnel::win32 {

class TMainThreadPump {
public:
    // The message that asks the pump to serve the hand-over.
    static constexpr UINT ServeMessage = WM_APP + 1;

    // On the thread that runs the window; it becomes the main thread.
    TMainThreadPump();
    // Stops waking; workers that still hand over wait for CheckSynchronize.
    ~TMainThreadPump();
    TMainThreadPump(const TMainThreadPump&) = delete;
    TMainThreadPump& operator=(const TMainThreadPump&) = delete;

    HWND Handle() const { return window_.Get(); }

private:
    TWindow window_;
};

} // namespace quarnel::win32
