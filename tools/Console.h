// UTF-8 in and out, whatever the system's own console conventions.
#pragma once

#include <string>
#include <vector>

namespace quarnel::tools {

// The command line's words as UTF-8 (on Windows taken from the wide command line,
// since argv holds the ANSI code page and would lose Cyrillic file names).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes the console show UTF-8 output as text (needed on Windows only).
void PrepareUtf8Console();

} // namespace quarnel::tools
