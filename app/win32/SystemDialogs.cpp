#include "app/win32/SystemDialogs.h"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "app/OpenDialog.h"
#include "platform/WideText.h"

namespace quarnel::win32 {

namespace {

// Room for the longest path that the system allows, not only for MAX_PATH.
constexpr size_t FileNameRoom = 32768;

constexpr const wchar_t* FailureCaption = L"quarnel";

// "description\0pattern\0...\0\0", as the dialog takes its filter.
std::wstring DialogFilter(const TOpenDialog& dialog)
{
    std::wstring filter;
    for (const auto& [description, pattern] : dialog.FilterEntries()) {
        filter += Utf8ToWide(description);
        filter += L'\0';
        filter += Utf8ToWide(pattern);
        filter += L'\0';
    }
    filter += L'\0';
    return filter;
}

std::optional<std::string> RunOpenFileDialog(HWND owner, const TOpenDialog& dialog, const std::wstring& proposedName)
{
    const std::wstring filter = DialogFilter(dialog);
    const std::wstring initialDir = Utf8ToWide(dialog.InitialDir);
    const std::wstring defaultExt
        = Utf8ToWide(dialog.DefaultExt.empty() || dialog.DefaultExt[0] != '.' ? dialog.DefaultExt : dialog.DefaultExt.substr(1));
    std::vector<wchar_t> file(FileNameRoom, L'\0');
    proposedName.copy(file.data(), FileNameRoom - 1);

    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = owner;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    request.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    request.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
    // The read-only box hidden and the dialog resizable, nothing more: a typed name is
    // taken as it is, whether the file exists or not.
    request.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
    if (!GetOpenFileNameW(&request))
        return std::nullopt;
    return WideToUtf8(file.data());
}

} // namespace

std::string NamePartOf(const std::string& path)
{
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::optional<std::string> AskWithOpenFileDialog(HWND owner, const TOpenDialog& dialog)
{
    const std::wstring proposedName = Utf8ToWide(NamePartOf(dialog.FileName));
    auto chosen = RunOpenFileDialog(owner, dialog, proposedName);
    // A proposed name that the dialog refuses (it cannot even open then) must not lock
    // the operator out of choosing: open it again with no name.
    if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME)
        chosen = RunOpenFileDialog(owner, dialog, std::wstring());
    return chosen;
}

void ShowFailureBox(HWND owner, const std::string& utf8Text)
{
    MessageBoxW(owner, Utf8ToWide(utf8Text).c_str(), FailureCaption, MB_OK | MB_ICONERROR);
}

void OpenWithShell(HWND owner, const std::string& utf8Path)
{
    ShellExecuteW(owner, L"open", Utf8ToWide(utf8Path).c_str(), nullptr, nullptr, SW_SHOW);
}

} // namespace quarnel::win32

namespace quarnel::win32 {

void AskForAttentionBySystem(HWND window, bool failure)
{
    if (window != nullptr) {
        FLASHWINFO flash{};
        flash.cbSize = sizeof(flash);
        flash.hwnd = window;
        flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
        flash.uCount = 0;
        flash.dwTimeout = 0;
        FlashWindowEx(&flash);
    }
    MessageBeep(failure ? MB_ICONHAND : MB_OK);
}

} // namespace quarnel::win32
