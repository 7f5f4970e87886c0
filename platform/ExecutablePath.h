// Where the running program lies: the loader looks for its help and its default image
// beside itself, whatever the current folder is.
#pragma once

#include <string>

namespace quarnel {

// Full path of the running executable, UTF-8, with the system's own separators. Links
// are resolved, so a program started through a link in PATH finds its own folder.
// Empty when the system cannot tell.
std::string RunningExecutablePath();

} // namespace quarnel
