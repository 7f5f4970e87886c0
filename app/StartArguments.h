// What the loader is asked to do by its command line, before any window exists.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

enum class TStartRequest {
    OpenWindow, // no word of ours: the window, as always (the toolkit takes its own words)
    ShowVersion, // --version, -v
    ShowHelp, // --help, -h, and on Windows /?
};

// The first word of ours decides; the program's own name is not among the words.
TStartRequest ReadStartArguments(const std::vector<std::string>& words);

// "quarnel 0.33 alfa (commit …)" and a line on where the program looks for its image.
std::string VersionReport();

// The usage, in Russian, then in English.
std::string HelpReport();

} // namespace quarnel
