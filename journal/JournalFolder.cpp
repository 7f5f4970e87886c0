#include "journal/JournalFolder.h"

#include <cstdlib>

#include "platform/Stream.h"
#ifdef _WIN32
#include "platform/WideText.h"
#endif

namespace quarnel {

namespace {

constexpr const char* FolderName = "quarnel";

// An unset or empty variable, or (for the XDG one) a relative path, counts as none.
std::optional<std::filesystem::path> AbsoluteFrom(const TJournalFolderSeams& seams, const char* name)
{
    const auto value = seams.Environment ? seams.Environment(name) : std::nullopt;
    if (!value || value->empty())
        return std::nullopt;
    std::filesystem::path path = Utf8ToPath(*value);
    if (!path.is_absolute() && !seams.Windows)
        return std::nullopt;
    return path;
}

} // namespace

TJournalFolderSeams SystemJournalFolderSeams()
{
    TJournalFolderSeams seams;
#ifdef _WIN32
    seams.Windows = true;
    // The wide form: a user's folder may well carry a Cyrillic name.
    seams.Environment = [](const char* name) -> std::optional<std::string> {
        const wchar_t* value = _wgetenv(Utf8ToWide(name).c_str());
        if (!value)
            return std::nullopt;
        return WideToUtf8(value);
    };
#else
    seams.Environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
#endif
    return seams;
}

std::optional<std::filesystem::path> JournalFolder(const TJournalFolderSeams& seams)
{
    if (seams.Windows) {
        const auto local = AbsoluteFrom(seams, "LOCALAPPDATA");
        return local ? std::optional(*local / FolderName) : std::nullopt;
    }
    if (const auto data = AbsoluteFrom(seams, "XDG_DATA_HOME"))
        return *data / FolderName;
    const auto home = AbsoluteFrom(seams, "HOME");
    return home ? std::optional(*home / ".local" / "share" / FolderName) : std::nullopt;
}

} // namespace quarnel
