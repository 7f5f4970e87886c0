// What the loader's behaviour needs of a window. Each toolkit's view (Qt on Linux, Win32
// on Windows) implements it over its own controls and does nothing else: it shows what
// it is told and forwards the operator's clicks and the timer's ticks to TForm1.
// Everything here is called on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarnel {

class TOpenDialog;

// The taskbar button's progress look: none, a bar while sending, the failure colour.
enum class TTaskbarProgress { None, Normal, Error };

// Why the loader asks for the operator's attention: a transfer has ended whole, or failed.
enum class TAttention { TransferDone, TransferFailed };

class TFormView {
public:
    virtual ~TFormView() = default;

    // The operator log: adds the text and a line break at the end. Line breaks inside
    // the text (CR LF, LF or CR) make it several lines; an empty text adds an empty line.
    virtual void AppendLogLine(const std::string& utf8Text) = 0;
    // Removes the given number of lines from the top of the log.
    virtual void DropOldestLogLines(int count) = 0;

    // Status panels 1 to 3, left to right.
    virtual void SetPanelText(int panel, const std::string& utf8Text) = 0;

    // Whether the "Тест" box is ticked.
    virtual bool TestModeChecked() const = 0;

    // The hourglass over the whole window, or the default cursor.
    virtual void SetBusyCursor(bool busy) = 0;

    // Starts or stops the ticker's timer; while it runs it calls TForm1::Timer1Timer
    // once a second. Starting a running timer changes nothing.
    virtual void SetTickerRunning(bool running) = 0;

    // Shows the firmware dialog as the settings of dialog say; the chosen full path in
    // native form, or nothing when the operator cancels.
    virtual std::optional<std::string> AskFirmwareFile(const TOpenDialog& dialog) = 0;

    // Shows the text of a failure that escaped a handler (a message box).
    virtual void ShowFailure(const std::string& utf8Text) = 0;

    // Opens the help document at path.
    virtual void OpenHelp(const std::string& utf8Path) = 0;

    // Closes the window, which ends the program.
    virtual void Close() = 0;

    virtual void SetAddressButtonEnabled(bool enabled) = 0;

    // Waits WITHOUT blocking the event loop, then calls then() on the main thread.
    virtual void WaitThen(int milliseconds, std::function<void()> then) = 0;

    // The window's native handle (HWND on Windows), for programs it owns; may be null.
    virtual void* OwnerWindow() = 0;

    // A calendar date in the user's short date format; empty when it cannot be shown.
    virtual std::string ShortDateText(int year, int month, int day) const = 0;

    // The text in the window's title bar.
    virtual void SetWindowTitle(const std::string& utf8Text) = 0;
    // The progress on the window's taskbar button, percent 0..100, where the system
    // shows one (Windows 7 and later); elsewhere it changes nothing and fails silently.
    virtual void SetTaskbarProgress(TTaskbarProgress look, int percent) = 0;

    // Whether the window is the one in front, the operator's keyboard in it.
    virtual bool WindowInFront() const = 0;
    // Asks for the operator's eyes the system's way, until the window is brought to the
    // front (a flashing taskbar button on Windows, the desktop's urgency hint on Linux),
    // with the system's sound for the reason where the system has one.
    virtual void AskForAttention(TAttention reason) = 0;
};

} // namespace quarnel
