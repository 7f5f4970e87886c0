// Where the loader takes its default image from at start-up: beside the program, as on
// every system, and on Linux, when none lies there, from the user's own data folder, so
// that a technician can put it in place without root under a packaged /usr/lib/quarnel.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarnel {

// The default image's full path: programFolder's when that file exists or no user
// folder is known or holds one; else the user folder's. The plain join, as the operator
// reads paths, in both cases.
std::string ChooseDefaultImage(const std::string& programFolder, const std::optional<std::string>& userFolder,
    const std::function<bool(const std::string&)>& isFile);

// $XDG_DATA_HOME/quarnel, or ~/.local/share/quarnel when XDG_DATA_HOME is unset or not
// absolute; nothing on Windows, or without a home.
std::optional<std::string> UserImageFolder();

} // namespace quarnel
