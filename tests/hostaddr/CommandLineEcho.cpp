// Stands in for a system program in the Windows launcher's test: writes the command
// line that it was started with, as UTF-8, to the file named by its first argument, and
// then an empty NAME.done beside it to say that the report is complete and closed.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

bool WriteWhole(const std::wstring& path, const std::string& bytes)
{
    // Shared for deletion: the test may remove the mark the moment it appears.
    HANDLE file = CreateFileW(
        path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole
        = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 && written == bytes.size();
    return CloseHandle(file) != 0 && whole;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 2)
        return 2;
    const wchar_t* line = GetCommandLineW();
    int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), length, nullptr, nullptr);

    // The report first, closed, and only then its mark: a reader that waits for the
    // mark opens a file that nobody holds any more. (A rename into place would not do:
    // the rename holds the file open for a moment under its new name, and a reader that
    // came in that moment was refused and read nothing.)
    const std::wstring report = arguments[1];
    if (!WriteWhole(report, utf8))
        return 3;
    return WriteWhole(report + L".done", "") ? 0 : 4;
}
