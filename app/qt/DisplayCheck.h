// Whether Qt will find a display to open the window on. Asked before QApplication
// exists: without a display Qt ends the process with an abort and an English hint about
// reinstalling, which does not help the technician.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

struct TDisplayEnvironment {
    std::string Platform; // QT_QPA_PLATFORM, or the -platform argument, which wins
    std::string X11Display; // DISPLAY
    std::string WaylandDisplay; // WAYLAND_DISPLAY
    std::string RuntimeFolder; // XDG_RUNTIME_DIR
};

// The environment of this process, with the -platform argument among args.
TDisplayEnvironment ThisDisplayEnvironment(const std::vector<std::string>& args);

// True when one of the platforms asked for can open a window: one that needs no display
// server (offscreen, vnc, eglfs, ...), an X display that answers, or a Wayland socket.
bool CanOpenWindow(const TDisplayEnvironment& environment);

// The lines that say why the window cannot open and what to do, in Russian and in English.
std::string NoDisplayReport();

} // namespace quarnel
