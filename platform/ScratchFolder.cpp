/*
 * Chooses the folders in which a scratch file may be tried. ScratchFolders asks the seams for the
 * temporary folder and its kind, and only one held in memory leads on to the fallbacks. The system
 * functions here are the default seams, and the choice itself reaches the system through the seams
 * alone.
 */
#include "platform/ScratchFolder.h"

#include <cstdlib>
#include <system_error>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace quarnel {

namespace {

std::optional<std::filesystem::path> SystemTemporaryFolder()
{
    std::error_code failure;
    auto folder = std::filesystem::temp_directory_path(failure);
    if (failure)
        return std::nullopt;
    return folder;
}

std::optional<std::string> EnvironmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty XDG_CACHE_HOME still lets HOME be
    // used.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

TFolderKind SystemKindOf(const std::filesystem::path& folder)
{
    std::error_code failure;
    if (!std::filesystem::is_directory(folder, failure))
        return TFolderKind::Missing;
#ifdef __linux__
    struct statfs facts { };
    // A failed statfs does not rule the folder out: it then counts as Disk.
    if (::statfs(folder.c_str(), &facts) == 0 && (facts.f_type == TMPFS_MAGIC || facts.f_type == RAMFS_MAGIC))
        return TFolderKind::Memory;
#endif
    return TFolderKind::Disk;
}

std::vector<std::filesystem::path> FallbackFolders(const TScratchFolderSeams& seams)
{
#ifdef _WIN32
    // %TEMP% is the one place Windows gives a program for such files.
    (void)seams;
    return {};
#else
    std::vector<std::filesystem::path> folders{"/var/tmp"};
    // With HOME=/home/user and no XDG_CACHE_HOME, the list is /var/tmp, then /home/user/.cache.
    if (const auto cache = seams.Environment("XDG_CACHE_HOME"))
        folders.emplace_back(*cache);
    else if (const auto home = seams.Environment("HOME"))
        folders.push_back(std::filesystem::path(*home) / ".cache");
    return folders;
#endif
}

} // namespace

TScratchFolderSeams SystemScratchFolderSeams()
{
    return {SystemTemporaryFolder, EnvironmentVariable, SystemKindOf};
}

std::vector<std::filesystem::path> ScratchFolders(const TScratchFolderSeams& seams)
{
    const auto temporary = seams.TemporaryFolder();
    const TFolderKind temporaryKind = temporary ? seams.KindOf(*temporary) : TFolderKind::Missing;
    if (temporaryKind == TFolderKind::Disk)
        return {*temporary};
    // A temporary folder that is not there says where files are to go no less than one
    // that is: nothing is put elsewhere behind the user's back.
    if (temporaryKind == TFolderKind::Missing)
        return {};
    std::vector<std::filesystem::path> onDisk;
    for (const auto& folder : FallbackFolders(seams)) {
        // Missing and in-memory fallbacks drop out and the order stays; if none is left, the empty
        // list makes TScratchFile's constructor raise.
        if (seams.KindOf(folder) == TFolderKind::Disk)
            onDisk.push_back(folder);
    }
    return onDisk;
}

} // namespace quarnel
