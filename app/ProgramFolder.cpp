/*
 * Cuts and joins paths as plain text, without looking at the disk.
 */
#include "app/ProgramFolder.h"

namespace quarnel {

char NativeSeparator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string ProgramFolderOf(const std::string& executablePath, char separator)
{
    const auto last = executablePath.rfind(separator);
    if (last == std::string::npos)
        return {};
    // In "C:\tool.exe" the only separator is at 2, so "C:\" is kept; "C:\a\tool.exe" gives "C:\a".
    const bool atRoot = executablePath.find(separator) == last && (last == 0 || (last == 2 && executablePath[1] == ':'));
    return executablePath.substr(0, atRoot ? last + 1 : last);
}

std::string JoinPath(const std::string& folder, char separator, const std::string& name)
{
    return folder + separator + name;
}

} // namespace quarnel
