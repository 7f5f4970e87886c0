// The shell starts the programs. The wide entry points carry the texts as UTF-16, so
// that a Cyrillic connection name reaches netsh exactly as written.
#include "hostaddr/ProgramLauncher.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <thread>

namespace quarnel {

namespace {

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

const wchar_t* OrNull(const std::wstring& text)
{
    return text.empty() ? nullptr : text.c_str();
}

void ShellStart(const TProgramLaunch& program)
{
    std::wstring verb = Wide(program.Verb);
    std::wstring file = Wide(program.Program);
    std::wstring parameters = Wide(program.Parameters);
    ShellExecuteW(static_cast<HWND>(program.Owner), OrNull(verb), file.c_str(), OrNull(parameters), nullptr,
        static_cast<int>(program.Show));
}

// Starts one program and waits until its process has ended, when the shell started a
// process at all.
void ShellRunToEnd(const TProgramLaunch& program)
{
    std::wstring verb = Wide(program.Verb);
    std::wstring file = Wide(program.Program);
    std::wstring parameters = Wide(program.Parameters);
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
