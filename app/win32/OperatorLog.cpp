#include "app/win32/OperatorLog.h"

#include <commctrl.h>

#include <vector>

#include "platform/WideText.h"

namespace quarnel::win32 {

std::wstring WithWindowsLineBreaks(const std::wstring& text)
{
    std::wstring result;
    result.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            result += L"\r\n";
        } else if (text[i] == L'\n') {
            result += L"\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

namespace {

// A multi-line EDIT under the dialog keys answers Escape by closing its parent, which
// here is the main window: the program would end. Escape in the log does nothing.
LRESULT CALLBACK KeepEscape(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if ((message == WM_KEYDOWN || message == WM_CHAR) && wParam == VK_ESCAPE)
        return 0;
    return DefSubclassProc(edit, message, wParam, lParam);
}

} // namespace

HWND TOperatorLog::Create(HWND parent, int id)
{
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
    HWND edit = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(edit, EM_SETLIMITTEXT, CharacterLimit, 0);
    SetWindowSubclass(edit, KeepEscape, 0, 0);
    return edit;
}

void TOperatorLog::AppendLine(const std::string& utf8Text)
{
    if (edit_ == nullptr)
        return;
    const int end = GetWindowTextLengthW(edit_);
    ReplaceRange(end, end, WithWindowsLineBreaks(Utf8ToWide(utf8Text)) + L"\r\n");
    FollowEnd();
}

void TOperatorLog::DropFirstLines(int count)
{
    if (edit_ == nullptr || count <= 0)
        return;
    ReplaceRange(0, OffsetAfterLines(count), L"");
    FollowEnd();
}

void TOperatorLog::ReplaceRange(int start, int end, const std::wstring& text)
{
    SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TOperatorLog::FollowEnd()
{
    const int end = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

int TOperatorLog::OffsetAfterLines(int count)
{
    // The control's line numbers count wrapped lines, so the breaks are looked for in the
    // text. Only the top of it is read: dropping a line costs its length, not the log's.
    const int length = GetWindowTextLengthW(edit_);
    int window = 4096;
    for (;;) {
        const int wanted = window < length ? window : length;
        std::vector<wchar_t> top(static_cast<size_t>(wanted) + 1);
        const int read = GetWindowTextW(edit_, top.data(), wanted + 1);
        int found = 0;
        for (int i = 0; i + 1 < read; ++i) {
            if (top[i] == L'\r' && top[i + 1] == L'\n' && ++found == count)
                return i + 2;
        }
        if (wanted >= length)
            return length;
        window *= 4;
    }
}

} // namespace quarnel::win32
