// Where the flash journal lives: the user's own data folder, which every user may write
// and a reinstall leaves alone. %LOCALAPPDATA%\quarnel on Windows; on Linux
// $XDG_DATA_HOME/quarnel, else ~/.local/share/quarnel (the XDG base directories).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarnel {

struct TJournalFolderSeams {
    // The variable's value as UTF-8; empty when it is not set.
    std::function<std::optional<std::string>(const char* name)> Environment;
    bool Windows = false;
};

TJournalFolderSeams SystemJournalFolderSeams();

// Empty when the system names no such folder (no HOME, no LOCALAPPDATA).
std::optional<std::filesystem::path> JournalFolder(const TJournalFolderSeams& seams = SystemJournalFolderSeams());

} // namespace quarnel
