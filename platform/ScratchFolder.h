// Where a scratch file goes: on disk, never in memory. A scratch file may take as much room
// as a whole image's payload (a GiB or more), and a temporary folder held in memory (a
// tmpfs, as /tmp is on many Linux systems) would take that from the programs' memory. So
// the system's temporary folder (TMPDIR, else /tmp; %TEMP% on Windows) when it is on
// disk, else /var/tmp, else the user's cache folder (XDG_CACHE_HOME, else ~/.cache).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

enum class TFolderKind { Missing, Disk, Memory };

// What is asked of the system, to be replaced in tests.
struct TScratchFolderSeams {
    // Empty when the system names none that exists.
    std::function<std::optional<std::filesystem::path>()> TemporaryFolder;
    // Empty when the variable is not set.
    std::function<std::optional<std::string>(const char* name)> Environment;
    std::function<TFolderKind(const std::filesystem::path& folder)> KindOf;
};

TScratchFolderSeams SystemScratchFolderSeams();

// The folders on disk to try, best first; none when there is no such folder.
std::vector<std::filesystem::path> ScratchFolders(const TScratchFolderSeams& seams = SystemScratchFolderSeams());

} // namespace quarnel
