#include "app/DefaultImage.h"

#include <cstdlib>

#include "app/FormTexts.h"
#include "app/ProgramFolder.h"

namespace quarnel {

std::string ChooseDefaultImage(const std::string& programFolder, const std::optional<std::string>& userFolder,
    const std::function<bool(const std::string&)>& isFile)
{
    const char separator = NativeSeparator();
    const std::string besideProgram = JoinPath(programFolder, separator, FormTexts::DefaultFirmwareName);
    if (!userFolder || userFolder->empty() || isFile(besideProgram))
        return besideProgram;
    const std::string userImage = JoinPath(*userFolder, separator, FormTexts::DefaultFirmwareName);
    // Absent in both: the start-up names the program's folder's, as it always has.
    return isFile(userImage) ? userImage : besideProgram;
}

std::optional<std::string> UserImageFolder()
{
#ifdef _WIN32
    return std::nullopt;
#else
    // The XDG base directory rule: a relative XDG_DATA_HOME is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/quarnel";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/share/quarnel";
    return std::nullopt;
#endif
}

} // namespace quarnel
