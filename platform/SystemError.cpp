#include "platform/SystemError.h"
#include "platform/WideText.h"

#ifdef _WIN32
#include "platform/WindowsHandles.h"

#include <windows.h>
#else
#include <cstring>
#endif

namespace quarnel {

#ifdef _WIN32

std::string SystemErrorText(int error)
{
    TLocalMemory<wchar_t> text;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(text.Put()), 0, nullptr);
    std::wstring wide = length > 0 && text ? std::wstring(text.Get(), length) : std::wstring();
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "System error " + std::to_string(error);
    }
    return WideToUtf8(wide);
}

std::string FileInUseText()
{
    return SystemErrorText(ERROR_SHARING_VIOLATION);
}

#else

std::string SystemErrorText(int error)
{
    char buffer[256] = {};
    // The GNU strerror_r returns the text; the XSI one fills the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return strerror_r(error, buffer, sizeof buffer);
#else
    if (strerror_r(error, buffer, sizeof buffer) != 0) {
        return "System error " + std::to_string(error);
    }
    return buffer;
#endif
}

std::string FileInUseText()
{
    // Same words as Windows gives for a sharing violation: the operator sees one text everywhere.
    return "The process cannot access the file because it is being used by another process.";
}

#endif

} // namespace quarnel
