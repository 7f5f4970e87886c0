// The loader: one window that runs until the operator closes it.
#include <windows.h>

#include <commctrl.h>

#include "app/win32/MainThreadPump.h"
#include "app/win32/MainWindow.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int showCommand)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // The pump outlives the window: the server, which goes with the window, still hands
    // its last requests over while it comes apart.
    quarnel::win32::TMainThreadPump pump;
    quarnel::win32::TWin32MainWindow window;
    window.Show(showCommand);
    return quarnel::win32::RunMessageLoop(window.Handle());
}
