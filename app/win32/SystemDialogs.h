// What the window shows through the system itself: the firmware file dialog, the
// message box for a failure, the help document in the program registered for it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace quarnel {
class TOpenDialog;
}

namespace quarnel::win32 {

// The system's open-file dialog with the firmware dialog's filter, folder and proposed
// name; the chosen full path, or nothing when the operator cancels.
std::optional<std::string> AskWithOpenFileDialog(HWND owner, const TOpenDialog& dialog);

// An error message box with the failure's text.
void ShowFailureBox(HWND owner, const std::string& utf8Text);

// Flashes the window's taskbar button until the window comes to the front, with the
// system's sound: the error sound for a failure, the default one otherwise.
void AskForAttentionBySystem(HWND window, bool failure);

// Opens the document with the verb "open", as the shell's association for its type says.
void OpenWithShell(HWND owner, const std::string& utf8Path);

// The name part of a path: everything behind the last "\" or "/".
std::string NamePartOf(const std::string& path);

} // namespace quarnel::win32
