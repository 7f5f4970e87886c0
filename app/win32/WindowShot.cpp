// Shows the loader window as an operator sees it right after start-up with a valid ROM
// image beside the executable, for a screenshot taken from outside (under Wine: Xvfb and
// ImageMagick's import, scripts/screenshot-windows.sh).
// Usage: quarnel_window_shot <rectangle-file> [seconds]
// Writes "left top width height" of the window's client area in screen pixels to the
// rectangle file once the window is painted, then ends after the given seconds (10).
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/SampleRom.h"
#include "app/win32/MainThreadPump.h"
#include "app/win32/MainWindow.h"
#include "platform/Stream.h"

namespace {

using namespace quarnel;

constexpr UINT_PTR EndTimerId = 900;

void WriteClientRectangle(HWND window, const wchar_t* file)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::ofstream out{std::filesystem::path(file)};
    out << origin.x << ' ' << origin.y << ' ' << client.right << ' ' << client.bottom << '\n';
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 2) {
        std::fprintf(stderr, "usage: quarnel_window_shot <rectangle-file> [seconds]\n");
        return 2;
    }
    const UINT seconds = count > 2 ? static_cast<UINT>(std::wcstoul(arguments[2], nullptr, 10)) : 10;

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    const auto folder = std::filesystem::temp_directory_path() / ("quarnel-shot-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    WriteSampleRom(folder / "162-rus.rom");
    const std::string programFolder = PathToUtf8(folder);

    int result = 0;
    {
        win32::TMainThreadPump pump;
        win32::TWin32ViewSeams viewSeams = win32::ProductionViewSeams();
        viewSeams.AskFirmwareFile = [](HWND, const TOpenDialog&) { return std::optional<std::string>(); };
        viewSeams.ShowFailure = [](HWND, const std::string& text) { std::fprintf(stderr, "failure: %s\n", text.c_str()); };

        win32::TWin32MainWindow window(ReadyBenchRoot(programFolder + "\\quarnel.exe"), viewSeams);
        window.Show(SW_SHOWNORMAL);
        WriteClientRectangle(window.Handle(), arguments[1]);
        SetTimer(
            window.Handle(), EndTimerId, seconds * 1000, [](HWND hwnd, UINT, UINT_PTR, DWORD) CALLBACK { DestroyWindow(hwnd); });
        result = win32::RunMessageLoop(window.Handle());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    LocalFree(arguments);
    return result;
}
