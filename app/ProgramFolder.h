// The program's folder, taken from the executable's full path the way the operator
// knows paths on this platform.
#pragma once

#include <string>

namespace quarnel {

// The path separator that the operator sees: "\" on Windows, "/" elsewhere.
char NativeSeparator();

// Everything before the last separator of the path; at the root ("C:\tool.exe",
// "/tool") the separator stays, so that the folder is still a folder.
std::string ProgramFolderOf(const std::string& executablePath, char separator);

// folder + separator + name, as plain text: no normalisation, so that a root folder
// gives two separators in a row, just as the operator's path would read.
std::string JoinPath(const std::string& folder, char separator, const std::string& name);

} // namespace quarnel
