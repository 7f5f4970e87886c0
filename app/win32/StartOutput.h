// Where the loader, a program without a console of its own, writes what --version and
// --help ask for: to its standard output when that is redirected (a file, a pipe), to
// the console of the command prompt it was started from, or else in a message box.
#pragma once

#include <string>

namespace quarnel::win32 {

void ShowStartOutput(const std::string& utf8Text);

} // namespace quarnel::win32
