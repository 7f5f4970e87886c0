// What one line added to the Win32 window's log costs once the log is full, in a visible
// window whose message queue is served after every line, as a flood of refused players
// makes it:
//   one at a time  every new line drops the oldest one (the log's former rule);
//   in batches     lines pile up to TForm1::LogLineCeiling, then the oldest go down to
//                  TForm1::LogLineLimit in one edit (the form's rule now).
// Both start from a log of LogLineLimit lines; rounds alternate between the two so that
// the drift of a shared machine falls on both alike. A batch round adds
// LogLineCeiling - LogLineLimit lines, so that it pays for exactly one drop.
//   quarnel_bench_window_log.exe [rounds (2)] [lines per one-at-a-time round (200)]
// Prints milliseconds per line for each rule and their ratio.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "app/win32/MainThreadPump.h"
#include "app/win32/MainWindow.h"
#include "platform/Stream.h"

namespace {

using namespace quarnel;
using Clock = std::chrono::steady_clock;

void ServeMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::string LineNumber(int n)
{
    return "Адрес плеера: 127.0." + std::to_string(n / 250 % 256) + "." + std::to_string(n % 250);
}

// A log of exactly LogLineLimit lines, set in one go.
void FillToTheLimit(HWND log)
{
    std::wstring text;
    for (int n = 0; n < TForm1::LogLineLimit; ++n) {
        const std::string line = LineNumber(n);
        text += std::wstring(line.begin(), line.end()) + L"\r\n";
    }
    SetWindowTextW(log, text.c_str());
    ServeMessages();
}

double MsPerLine(Clock::duration took, int lines)
{
    return std::chrono::duration<double, std::milli>(took).count() / lines;
}

double OneAtATime(win32::TWin32MainWindow& window, int lines)
{
    FillToTheLimit(window.Memo1);
    const auto started = Clock::now();
    for (int n = 0; n < lines; ++n) {
        window.AppendLogLine(LineNumber(n));
        window.DropOldestLogLines(1);
        ServeMessages();
    }
    return MsPerLine(Clock::now() - started, lines);
}

double InBatches(win32::TWin32MainWindow& window)
{
    FillToTheLimit(window.Memo1);
    const int lines = TForm1::LogLineCeiling - TForm1::LogLineLimit;
    int held = TForm1::LogLineLimit;
    const auto started = Clock::now();
    for (int n = 0; n < lines; ++n) {
        window.AppendLogLine(LineNumber(n));
        if (++held >= TForm1::LogLineCeiling) {
            window.DropOldestLogLines(held - TForm1::LogLineLimit);
            held = TForm1::LogLineLimit;
        }
        ServeMessages();
    }
    return MsPerLine(Clock::now() - started, lines);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const int rounds = count > 1 ? std::max(1, static_cast<int>(std::wcstol(arguments[1], nullptr, 10))) : 2;
    const int singleLines = count > 2 ? std::max(1, static_cast<int>(std::wcstol(arguments[2], nullptr, 10))) : 200;
    LocalFree(arguments);

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    const auto folder = std::filesystem::temp_directory_path() / ("quarnel-log-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::string programFolder = PathToUtf8(folder);

    std::vector<double> single;
    std::vector<double> batched;
    {
        win32::TMainThreadPump pump;
        TFormSeams seams;
        seams.ExecutablePath = [programFolder] { return programFolder + "\\quarnel.exe"; };
        seams.ServerPort = 0;
        seams.WatchBench = [](TBenchHandler handler) {
            return HoldStillBench(DrawBench({}, {"127.0.0.1"}, std::nullopt, true, {}), std::move(handler));
        };
        win32::TWin32ViewSeams viewSeams;
        viewSeams.AskFirmwareFile = [](HWND, const TOpenDialog&) { return std::optional<std::string>(); };
        viewSeams.ShowFailure = [](HWND, const std::string& text) { std::fprintf(stderr, "failure: %s\n", text.c_str()); };
        viewSeams.OpenHelp = [](HWND, const std::string&) {};
        win32::TWin32MainWindow window(seams, viewSeams);
        window.Show(SW_SHOWNORMAL);
        ServeMessages();
        for (int round = 0; round < rounds; ++round) {
            single.push_back(OneAtATime(window, singleLines));
            batched.push_back(InBatches(window));
            std::printf("round %d: one at a time %.2f ms/line (%d lines), in batches %.2f ms/line (%d lines)\n", round + 1,
                single.back(), singleLines, batched.back(), TForm1::LogLineCeiling - TForm1::LogLineLimit);
            std::fflush(stdout);
        }
    }
    const double before = Median(single);
    const double after = Median(batched);
    std::printf("median: one at a time %.2f ms/line, in batches %.2f ms/line, ratio %.1fx\n", before, after,
        after > 0 ? before / after : 0.0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
