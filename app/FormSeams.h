// What the loader's behaviour takes from its surroundings, apart from the window. The
// program passes the defaults; tests pass their own so that the loader runs in a
// temporary folder, on a free port, without starting programs.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quarnel {

class TProgramLauncher;

struct TFormSeams {
    // Full path of the running executable, in native form; the program folder comes from it.
    std::function<std::string()> ExecutablePath;
    // UDP port of the TFTP server: the players ask on 69.
    int ServerPort = 69;
    // This computer's IPv4 address as dotted text, or the empty text.
    std::function<std::string()> GetLocalIP;
    // Runs the system's programs for the address command.
    std::function<std::unique_ptr<TProgramLauncher>()> MakeLauncher;
};

// The seams of the real program.
TFormSeams ProductionSeams();

} // namespace quarnel
