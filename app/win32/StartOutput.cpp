#include "app/win32/StartOutput.h"

#include <windows.h>

#include "platform/WideText.h"

namespace quarnel::win32 {

namespace {

bool WriteAll(HANDLE handle, const std::string& bytes)
{
    DWORD written = 0;
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
}

// A console shows UTF-16 whatever its code page; CR LF ends its lines.
bool WriteToConsole(HANDLE console, const std::string& utf8Text)
{
    std::string text;
    for (char c : utf8Text) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    const std::wstring wide = Utf8ToWide(text);
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

} // namespace

void ShowStartOutput(const std::string& utf8Text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        DWORD mode = 0;
        if (GetConsoleMode(output, &mode) ? WriteToConsole(output, utf8Text) : WriteAll(output, utf8Text))
            return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool written = console != INVALID_HANDLE_VALUE && WriteToConsole(console, utf8Text);
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        FreeConsole();
        if (written)
            return;
    }
    MessageBoxW(nullptr, Utf8ToWide(utf8Text).c_str(), L"quarnel", MB_OK | MB_ICONINFORMATION);
}

} // namespace quarnel::win32
