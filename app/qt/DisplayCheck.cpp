#include "app/qt/DisplayCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quarnel {

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "wayland;xcb" is a list to try in order; "xcb:opt=1" carries options.
std::vector<std::string> PlatformsAskedFor(const std::string& platform)
{
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start <= platform.size()) {
        const auto end = std::min(platform.find(';', start), platform.size());
        std::string name = platform.substr(start, end - start);
        name = name.substr(0, name.find(':'));
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

bool ConnectsTo(const sockaddr_un& address, socklen_t length)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(probe);
    return connected;
}

// A local X display (":0", "unix:0.0") answers on its socket, abstract or in
// /tmp/.X11-unix; a display on another host (an ssh -X forward among them) is
// taken as it is: only the connection itself could tell.
bool X11DisplayAnswers(const std::string& display)
{
    if (display.empty())
        return false;
    const auto colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract name: a NUL, then the path.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    if (ConnectsTo(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())))
        return true;
    sockaddr_un file{};
    file.sun_family = AF_UNIX;
    std::memcpy(file.sun_path, path.data(), path.size());
    return ConnectsTo(file, static_cast<socklen_t>(sizeof file));
}

bool WaylandSocketExists(const std::string& display, const std::string& runtimeFolder)
{
    const std::string name = display.empty() ? "wayland-0" : display;
    const std::string path = name.front() == '/' ? name : runtimeFolder.empty() ? std::string() : runtimeFolder + '/' + name;
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

TDisplayEnvironment ThisDisplayEnvironment(const std::vector<std::string>& args)
{
    TDisplayEnvironment environment;
    environment.Platform = Variable("QT_QPA_PLATFORM");
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform")
            environment.Platform = args[i + 1];
    }
    environment.X11Display = Variable("DISPLAY");
    environment.WaylandDisplay = Variable("WAYLAND_DISPLAY");
    environment.RuntimeFolder = Variable("XDG_RUNTIME_DIR");
    return environment;
}

bool CanOpenWindow(const TDisplayEnvironment& environment)
{
    std::vector<std::string> platforms = PlatformsAskedFor(environment.Platform);
    // Qt's own choice without a platform named: Wayland in a Wayland session, else X.
    if (platforms.empty())
        platforms = {"wayland", "xcb"};
    for (const std::string& platform : platforms) {
        if (platform == "xcb") {
            if (X11DisplayAnswers(environment.X11Display))
                return true;
        } else if (platform.rfind("wayland", 0) == 0) {
            // Without WAYLAND_DISPLAY the client library, and Qt with it, tries "wayland-0".
            if (WaylandSocketExists(environment.WaylandDisplay, environment.RuntimeFolder))
                return true;
        } else {
            return true; // offscreen, minimal, vnc, eglfs, linuxfb: no display server to ask
        }
    }
    return false;
}

std::string NoDisplayReport()
{
    return "quarnel: нет графического рабочего стола (DISPLAY, WAYLAND_DISPLAY), окну негде открыться: запустите "
           "quarnel в сеансе рабочего стола, по ssh — через ssh -X, без экрана — под xvfb-run.\n"
           "quarnel: no graphical desktop (DISPLAY, WAYLAND_DISPLAY) for the window: start quarnel in a desktop "
           "session, over ssh through ssh -X, or without a screen under xvfb-run.\n";
}

} // namespace quarnel
