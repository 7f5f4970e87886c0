// What the loader window takes from its surroundings. The program passes the defaults;
// tests pass their own so that the window runs in a temporary folder, on a free port,
// without dialogs, message boxes or launched programs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace quarnel {

class TOpenDialog;
class TProgramLauncher;

struct TFormSeams {
    // Full path of the running executable, in native form; the program folder comes from it.
    std::function<std::string()> ExecutablePath;
    // Shows the firmware dialog; the chosen path, or nothing when the operator cancels.
    std::function<std::optional<std::string>(QWidget* owner, const TOpenDialog& dialog)> AskFirmwareFile;
    // Shows the text of a failure that escaped a handler.
    std::function<void(QWidget* owner, const std::string& text)> ShowFailure;
    // UDP port of the TFTP server: the players ask on 69.
    int ServerPort = 69;
    // This computer's first IPv4 address as dotted text, or the empty text.
    std::function<std::string()> GetLocalIP;
    // Runs the network shell for the address command.
    std::function<std::unique_ptr<TProgramLauncher>()> MakeLauncher;
    // Opens the help document with the program the system has registered for it.
    std::function<void(const std::string& path)> OpenHelp;
};

// The seams of the real program.
TFormSeams ProductionSeams();

} // namespace quarnel
