// The loader: one window that runs until the operator closes it.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/LoaderRoot.h"
#include "app/RememberedFolder.h"
#include "app/StartArguments.h"
#include "app/win32/MainThreadPump.h"
#include "app/win32/MainWindow.h"
#include "app/win32/RegistryFolderMemory.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/StartOutput.h"
#include "app/win32/SystemDialogs.h"
#include "platform/WideText.h"

namespace {

std::vector<std::string> Words()
{
    std::vector<std::string> words;
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            words.push_back(quarnel::WideToUtf8(arguments[i]));
        LocalFree(arguments);
    }
    return words;
}

quarnel::win32::TWin32ViewSeams LoaderViewSeams()
{
    quarnel::win32::TWin32ViewSeams seams = quarnel::win32::ProductionViewSeams();
    seams.AskFirmwareFile = [memory = quarnel::win32::RegistryFolderMemory()](HWND owner, const quarnel::TOpenDialog& dialog) {
        return quarnel::AskRemembering(
            dialog, memory, [owner](const quarnel::TOpenDialog& shown) { return quarnel::win32::AskWithOpenFileDialog(owner, shown); });
    };
    return seams;
}

} // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int showCommand)
{
    switch (quarnel::ReadStartArguments(Words())) {
    case quarnel::TStartRequest::ShowVersion:
        quarnel::win32::ShowStartOutput(quarnel::VersionReport());
        return 0;
    case quarnel::TStartRequest::ShowHelp:
        quarnel::win32::ShowStartOutput(quarnel::HelpReport());
        return 0;
    case quarnel::TStartRequest::OpenWindow:
        break;
    }
    // Port 69 belongs to the first copy: a later one shows that copy's window instead.
    const quarnel::win32::TSingleInstance instance;
    if (!instance.IsFirst())
        return quarnel::win32::BringWindowToFront(quarnel::win32::TWin32MainWindow::ClassName, 10000) ? 0 : 1;

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // The pump outlives the window: the server, which goes with the window, still hands
    // its last requests over while it comes apart.
    quarnel::win32::TMainThreadPump pump;
    quarnel::win32::TWin32MainWindow window(quarnel::ProductionRoot(), LoaderViewSeams());
    window.Show(showCommand);
    return quarnel::win32::RunMessageLoop(window.Handle());
}
