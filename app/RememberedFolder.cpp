#include "app/RememberedFolder.h"

#include <filesystem>
#include <system_error>

#include "app/OpenDialog.h"
#include "app/ProgramFolder.h"
#include "platform/Stream.h"

namespace quarnel {

TOpenDialog WithRememberedFolder(
    const TOpenDialog& dialog, const std::optional<std::string>& remembered, const std::function<bool(const std::string&)>& isFolder)
{
    TOpenDialog shown = dialog;
    if (remembered && !remembered->empty() && isFolder(*remembered))
        shown.InitialDir = *remembered;
    return shown;
}

std::string FolderOfChoice(const std::string& chosenPath)
{
    return ProgramFolderOf(chosenPath, NativeSeparator());
}

std::optional<std::string> AskRemembering(const TOpenDialog& dialog, const TFolderMemory& memory,
    const std::function<std::optional<std::string>(const TOpenDialog&)>& ask)
{
    const std::optional<std::string> remembered = memory.Recall ? memory.Recall() : std::nullopt;
    auto chosen = ask(WithRememberedFolder(dialog, remembered, IsExistingFolder));
    if (chosen && memory.Remember) {
        const std::string folder = FolderOfChoice(*chosen);
        if (!folder.empty())
            memory.Remember(folder);
    }
    return chosen;
}

bool IsExistingFolder(const std::string& utf8Path)
{
    std::error_code error;
    return std::filesystem::is_directory(Utf8ToPath(utf8Path), error);
}

} // namespace quarnel
