// Plays the technician at a freshly unpacked quarnel.exe, from outside its process: starts
// it (from another current folder, as a shortcut or Explorer would), waits for its window,
// reads its log, clicks "Справка" with and without the help document beside it, then
// "Выход", and checks that the program has ended. Prints what it saw and how long the
// start-up took (launch to the firmware lines in the log).
// Usage: quarnel_window_probe <quarnel.exe>
// Exit codes: 0 all as expected, 1 something was not, 3 the program showed a message box
// at start-up (port 69 could not be bound), 2 bad command line.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/FormTexts.h"
#include "app/win32/MainWindow.h"
#include "platform/WideText.h"

namespace {

using namespace quarnel;
using win32::TWin32MainWindow;
using Clock = std::chrono::steady_clock;
namespace T = FormTexts;

int failures = 0;

void Check(bool condition, const std::string& what)
{
    std::printf("%s %s\n", condition ? "ok:  " : "FAIL:", what.c_str());
    if (!condition)
        ++failures;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        Sleep(50);
    }
    return true;
}

struct Search {
    DWORD process;
    const wchar_t* className;
    HWND found;
};

HWND TopWindowOf(DWORD process, const wchar_t* className)
{
    Search search{process, className, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s->process && std::wstring(name) == s->className && IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Another process's control text: WM_GETTEXT is carried across processes by the system.
std::string TextOf(HWND control)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return WideToUtf8(text);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// True once the window has handled the click: the button tells its parent within the
// same sent message, so whatever the click writes to the log is there when this returns.
bool Click(HWND button)
{
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 30000, &ignored) != 0;
}

std::wstring FolderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L"\\/"));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarnel_window_probe <quarnel.exe>\n");
        return 2;
    }
    wchar_t full[MAX_PATH * 4] = {};
    GetFullPathNameW(argv[1], MAX_PATH * 4, full, nullptr);
    const std::wstring exe = full;
    const std::wstring folder = FolderOf(exe);
    const std::string folderUtf8 = WideToUtf8(folder);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    wchar_t elsewhere[MAX_PATH] = {};
    GetWindowsDirectoryW(elsewhere, MAX_PATH);
    const auto launched = Clock::now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, elsewhere, &startup, &process)) {
        std::fprintf(stderr, "cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);

    HWND window = nullptr;
    Check(WaitFor([&] { return (window = TopWindowOf(process.dwProcessId, TWin32MainWindow::ClassName)) != nullptr; }, 60000),
        "the window comes up");
    if (window == nullptr) {
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    HWND log = GetDlgItem(window, TWin32MainWindow::Memo1Id);
    HWND panel = GetDlgItem(window, TWin32MainWindow::Panel2Id);
    HWND box = nullptr;
    WaitFor(
        [&] {
            box = TopWindowOf(process.dwProcessId, L"#32770");
            return box != nullptr || Contains(TextOf(log), T::ImageWholeLabel);
        },
        60000);
    // A start-up failure's box follows the window and its log's word on it.
    if (box == nullptr && Contains(TextOf(log), T::PortHeldTail))
        WaitFor([&] { return (box = TopWindowOf(process.dwProcessId, L"#32770")) != nullptr; }, 10000);
    const auto startMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - launched).count();
    if (box != nullptr) {
        std::printf("message box at start-up: %s\n", TextOf(GetDlgItem(box, 0xFFFF)).c_str());
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        Click(GetDlgItem(panel, TWin32MainWindow::BitBtn4Id));
        WaitForSingleObject(process.hProcess, 20000);
        return 3;
    }
    std::printf("startup_ms=%lld\n", static_cast<long long>(startMs));

    const std::string startLog = TextOf(log);
    std::printf("---- log ----\n%s-------------\n", startLog.c_str());
    Check(startLog.rfind(T::Banner, 0) == 0, "the log starts with the banner");
    Check(Contains(startLog, std::string(T::FirmwareChosen) + folderUtf8 + "\\162-rus.rom\r\n"),
        "the image beside the program is the one chosen");
    Check(Contains(startLog, std::string(T::DescriptionHeading) + "\r\n"), "its header is shown");
    Check(Contains(startLog, std::string(T::ReadyToLoad) + "\r\n"), "ready to serve");
    Check(Contains(startLog, "\r\n" + std::string(T::ImageWholeLabel)), "the image checked whole");

    HWND help = GetDlgItem(panel, TWin32MainWindow::BitBtn3Id);
    Check(Click(help), "the help button answers");
    Check(!Contains(TextOf(log), T::HelpMissing), "help finds quarnel.mht beside the program");

    // Without the document the same click says so: the check above can tell.
    const std::wstring document = folder + L"\\quarnel.mht";
    const std::wstring away = folder + L"\\quarnel.mht.away";
    if (MoveFileW(document.c_str(), away.c_str())) {
        Click(help);
        Check(
            WaitFor([&] { return Contains(TextOf(log), T::HelpMissing); }, 5000), "without quarnel.mht help says it is missing");
        MoveFileW(away.c_str(), document.c_str());
    } else {
        Check(false, "quarnel.mht can be moved aside");
    }

    Click(GetDlgItem(panel, TWin32MainWindow::BitBtn4Id));
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    Check(ended, "\"Выход\" ends the program");
    Check(ended && exitCode == 0, "with exit code 0");
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return failures == 0 ? 0 : 1;
}
