/*
 * Asks the system for the running program's own path, through the module name on Windows and the
 * /proc link elsewhere, and turns every failure into an empty string.
 */
#include "platform/ExecutablePath.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

#include "platform/Stream.h"

namespace quarnel {

std::string RunningExecutablePath()
{
#ifdef _WIN32
    // The path may be longer than MAX_PATH; grow until it fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    // Eight sizes, 260 doubling to 33280 characters, outlast Windows' longest path of about 32767.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A truncated result returns the full buffer size, so only a smaller length proves the
        // path whole.
        if (length < buffer.size())
            return PathToUtf8(std::filesystem::path(std::wstring(buffer.data(), length)));
        buffer.resize(buffer.size() * 2);
    }
    return {};
#else
    // With an error code given, a failed read is reported here instead of thrown.
    std::error_code failure;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : PathToUtf8(path);
#endif
}

} // namespace quarnel
