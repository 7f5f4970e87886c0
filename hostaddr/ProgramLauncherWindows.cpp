// The shell starts the programs. The wide entry points carry the texts as UTF-16, so
// that a Cyrillic connection name reaches netsh exactly as written.
#include "hostaddr/ProgramLauncher.h"
#include "platform/WideText.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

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

// Starts one program and waits until its process has ended, when the shell started a
// process at all.
void ShellRunToEnd(const TProgramLaunch& program)
{
    std::wstring verb = Utf8ToWide(program.Verb);
    std::wstring file = Utf8ToWide(program.Program);
    std::wstring parameters = Utf8ToWide(program.Parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = static_cast<HWND>(program.Owner);
    info.lpVerb = OrNull(verb);
    info.lpFile = file.c_str();
    info.lpParameters = OrNull(parameters);
    info.nShow = static_cast<int>(program.Show);
    if (ShellExecuteExW(&info) && info.hProcess) {
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
}

class TShellLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override
    {
        if (programs.empty())
            return;
        if (programs.size() == 1) {
            ShellStart(programs.front());
            return;
        }
        // Programs that must follow one another are waited for on a thread of their
        // own, so that the window never stops for them.
        std::thread([programs] {
            HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            for (std::size_t index = 0; index < programs.size(); ++index) {
                if (index + 1 < programs.size())
                    ShellRunToEnd(programs[index]);
                else
                    ShellStart(programs[index]);
            }
            if (SUCCEEDED(com))
                CoUninitialize();
        }).detach();
    }
};

} // namespace

std::unique_ptr<TProgramLauncher> MakeSystemLauncher()
{
    return std::make_unique<TShellLauncher>();
}

} // namespace quarnel
