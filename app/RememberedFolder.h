// The folder of the operator's last chosen image, kept per user between runs, so that
// «Файл rom» opens where the images lie. Each view keeps it in its system's own place
// (QSettings on Linux, HKCU\Software\quarnel on Windows); the default image is still the
// one beside the program.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarnel {

class TOpenDialog;

// Where a store keeps the folder: the user's settings, or a test's own.
struct TFolderMemory {
    std::function<std::optional<std::string>()> Recall;
    std::function<void(const std::string& folder)> Remember;
};

// The dialog to show: opened in the remembered folder when it still is a folder, else
// as the form set it up.
TOpenDialog WithRememberedFolder(
    const TOpenDialog& dialog, const std::optional<std::string>& remembered, const std::function<bool(const std::string&)>& isFolder);

// The folder of a chosen path, as the form's own dialog takes it.
std::string FolderOfChoice(const std::string& chosenPath);

// Asks with ask, in the remembered folder, and remembers the folder of what was chosen.
std::optional<std::string> AskRemembering(const TOpenDialog& dialog, const TFolderMemory& memory,
    const std::function<std::optional<std::string>(const TOpenDialog&)>& ask);

// Whether the path names an existing folder.
bool IsExistingFolder(const std::string& utf8Path);

} // namespace quarnel
