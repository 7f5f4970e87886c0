// The shell starts the programs. The wide entry points carry the texts as UTF-16, so
// that a Cyrillic connection name reaches netsh exactly as written.
#include "hostaddr/ProgramLauncher.h"
#include "platform/ComPtr.h"
#include "platform/Handles.h"
#include "platform/Thread.h"
#include "platform/WideText.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <thread>

namespace quarnel {

namespace {

const wchar_t* OrNull(const std::wstring& text)
{
    return text.empty() ? nullptr : text.c_str();
}

void ShellStart(const TProgramLaunch& program)
{
    std::wstring verb = Utf8ToWide(program.Verb);
    std::wstring file = Utf8ToWide(program.Program);
    std::wstring parameters = Utf8ToWide(program.Parameters);
    ShellExecuteW(static_cast<HWND>(program.Owner), OrNull(verb), file.c_str(), OrNull(parameters), nullptr,
        static_cast<int>(program.Show));
}

// Starts one program and hands back its process, when the shell started one. The call
// itself returns only once the operator has answered a rights prompt ("runas").
TChainEnd ShellStartWatched(const TProgramLaunch& program, TWindowsHandle& process)
{
    std::wstring verb = Utf8ToWide(program.Verb);
    std::wstring file = Utf8ToWide(program.Program);
    std::wstring parameters = Utf8ToWide(program.Parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: this thread has no message loop of its own to finish the launch with.
    // NO_UI keeps the shell's error boxes away; the rights prompt is not one of them, and
    // a failure is told in the log.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.hwnd = static_cast<HWND>(program.Owner);
    info.lpVerb = OrNull(verb);
    info.lpFile = file.c_str();
    info.lpParameters = OrNull(parameters);
    info.nShow = static_cast<int>(program.Show);
    process.Reset();
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED)
            return TChainEnd::Declined;
        // The policy that denies elevation to this user without a prompt answers
        // "access denied"; one that bars the program answers its own code.
        const bool asksForRights = program.Verb == "runas";
        if (asksForRights && (error == ERROR_ACCESS_DENIED || error == ERROR_ACCESS_DISABLED_BY_POLICY))
            return TChainEnd::Refused;
        return TChainEnd::NotStarted;
    }
    process.Reset(info.hProcess);
    return TChainEnd::Ended;
}

constexpr int NoTimeLimit = -1;

// Waits for the process within milliseconds (INFINITE: for as long as it runs), serving
// the thread's messages meanwhile: the shell's thread is a single-threaded apartment, and
// one that stops pumping holds up the system's broadcasts, other programs and sign-out
// with them.
bool WaitPumping(HANDLE process, DWORD milliseconds)
{
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG now = GetTickCount64();
            left = now < until ? static_cast<DWORD>(until - now) : 0;
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &process, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// How long a program that ran past the chain's time is still waited for, so that its
// end can be told after all.
constexpr DWORD LateEndWaitMs = 10 * 60 * 1000;

// Runs the chain on the calling thread: each program is waited for before the next one
// starts, all of them within timeoutMs of the first start. The last one still running
// then is waited for a while longer, and its end reported once more, Late.
void RunChainToEnd(const std::vector<TProgramLaunch>& programs, int timeoutMs, const std::function<void(TChainReport)>& reported)
{
    TChainReport report;
    std::optional<ULONGLONG> deadline;
    for (const auto& program : programs) {
        TWindowsHandle process;
        const TChainEnd started = ShellStartWatched(program, process);
        if (started != TChainEnd::Ended) {
            report.End = started;
            reported(report);
            return;
        }
        if (!deadline)
            deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        // Without a process (the shell handed the work over elsewhere) there is nothing
        // to wait for, and nothing it returned to read.
        if (!process)
            continue;
        const ULONGLONG now = GetTickCount64();
        const DWORD left = timeoutMs == NoTimeLimit ? INFINITE : now < *deadline ? static_cast<DWORD>(*deadline - now) : 0;
        DWORD code = 0;
        if (!WaitPumping(process.Get(), left)) {
            report.End = TChainEnd::TimedOut;
            reported(report);
            if (&program == &programs.back() && WaitPumping(process.Get(), LateEndWaitMs)
                && GetExitCodeProcess(process.Get(), &code)) {
                report.ExitCodes.push_back(static_cast<int>(code));
                reported({TChainEnd::Ended, report.ExitCodes, true});
            }
            return;
        }
        if (GetExitCodeProcess(process.Get(), &code))
            report.ExitCodes.push_back(static_cast<int>(code));
    }
    report.End = TChainEnd::Ended;
    reported(report);
}

// A thread of its own that the shell may use as a COM apartment.
template <typename Work> void OnShellThread(Work work)
{
    RunDetached([work = std::move(work)]() mutable {
        const TComApartment apartment;
        work();
    });
}

class TShellLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override
    {
        if (programs.empty())
            return;
        // Off the window's thread even for one program: the shell may take seconds to
        // start one (its extensions, an antivirus that looks first). Programs that must
        // follow one another are waited for there too.
        if (programs.size() == 1) {
            OnShellThread([program = programs.front()] { ShellStart(program); });
            return;
        }
        OnShellThread([programs] {
            RunChainToEnd({programs.begin(), programs.end() - 1}, NoTimeLimit, [](const TChainReport&) { });
            ShellStart(programs.back());
        });
    }

    // The rights prompt holds ShellExecuteExW until it is answered, however long the
    // operator takes: off the window's thread, players go on being served meanwhile.
    void RunInOrderThen(const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainEnd)> ended) override
    {
        RunInOrderAndReport(programs, timeoutMs, [ended = std::move(ended)](TChainReport report) {
            if (!report.Late)
                ended(report.End);
        });
    }

    void RunInOrderAndReport(
        const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainReport)> reported) override
    {
        OnShellThread([programs, timeoutMs, reported = std::move(reported)] { RunChainToEnd(programs, timeoutMs, reported); });
    }
};

} // namespace

std::unique_ptr<TProgramLauncher> MakeSystemLauncher()
{
    return std::make_unique<TShellLauncher>();
}

} // namespace quarnel
