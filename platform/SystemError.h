// The operating system's own description of an error number.
#pragma once

#include <string>

namespace quarnel {

// errno on POSIX, GetLastError()/WSAGetLastError() on Windows; UTF-8, no trailing line break.
std::string SystemErrorText(int error);

// What an open refused by another holder of the file says.
std::string FileInUseText();

}  // namespace quarnel
