// The loader window in Win32: the operator log, the status panels, the right panel with
// its picture, test box and buttons, all of them the system's own controls. It only
// shows what TForm1 tells it; its one window procedure turns clicks and timer ticks into
// TForm1's handlers.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Form1.h"
#include "app/FormView.h"
#include "app/LoaderRoot.h"
#include "app/win32/OperatorLog.h"
#include "app/win32/StatusBar.h"
#include "app/win32/TaskbarButton.h"

namespace quarnel::win32 {

// What the window shows through the system: dialogs, message boxes, the help. Tests
// answer them instead.
struct TWin32ViewSeams {
    std::function<std::optional<std::string>(HWND owner, const TOpenDialog& dialog)> AskFirmwareFile;
    std::function<void(HWND owner, const std::string& text)> ShowFailure;
    std::function<void(HWND owner, const std::string& path)> OpenHelp;
    // Asks for the operator's attention: the taskbar button and the system's sound.
    std::function<void(HWND window, TAttention reason)> AskForAttention;
    // The window has gone: the program ends its message loop.
    std::function<void()> WindowGone;
};

// The real dialogs, message boxes and shell; a closed window ends the message loop.
TWin32ViewSeams ProductionViewSeams();

class TWin32MainWindow : public TFormView {
public:
    static constexpr const wchar_t* ClassName = L"QuarnelMainWindow";
    // A fixed frame: caption, system menu and minimise only, no sizing border.
    static constexpr DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    static constexpr UINT_PTR TickerTimerId = 1;
    static constexpr UINT TickerIntervalMs = 1000;

    enum ControlId : int {
        Memo1Id = 101,
        StatusBar1Id,
        Panel2Id,
        Image1Id,
        CheckBox1Id,
        BitBtn1Id,
        BitBtn2Id,
        BitBtn3Id,
        BitBtn4Id,
    };

    // Builds the window and its controls (hidden), then the root's form, whose start-up
    // runs at once.
    explicit TWin32MainWindow(
        std::unique_ptr<TLoaderRoot> root = ProductionRoot(), TWin32ViewSeams viewSeams = ProductionViewSeams());
    ~TWin32MainWindow() override;
    TWin32MainWindow(const TWin32MainWindow&) = delete;
    TWin32MainWindow& operator=(const TWin32MainWindow&) = delete;

    void Show(int showCommand);
    // Null once the window has gone.
    HWND Handle() const { return window_; }
    TForm1& Form() { return *form_; }
    UINT Dpi() const { return dpi_; }

    HWND Memo1 = nullptr;
    HWND StatusBar1 = nullptr;
    HWND Panel2 = nullptr;
    HWND Image1 = nullptr;
    HWND CheckBox1 = nullptr;
    HWND BitBtn1 = nullptr;
    HWND BitBtn2 = nullptr;
    HWND BitBtn3 = nullptr;
    HWND BitBtn4 = nullptr;
    HWND Hints = nullptr;

    // TFormView
    void AppendLogLine(const std::string& utf8Text) override;
    void DropOldestLogLines(int count) override;
    void SetPanelText(int panel, const std::string& utf8Text) override;
    bool TestModeChecked() const override;
    void SetBusyCursor(bool busy) override;
    void SetTickerRunning(bool running) override;
    std::optional<std::string> AskFirmwareFile(const TOpenDialog& dialog) override;
    void ShowFailure(const std::string& utf8Text) override;
    void OpenHelp(const std::string& utf8Path) override;
    void Close() override;
    void SetAddressButtonEnabled(bool enabled) override;
    void WaitThen(int milliseconds, std::function<void()> then) override;
    void* OwnerWindow() override;
    std::string ShortDateText(int year, int month, int day) const override;
    void SetWindowTitle(const std::string& utf8Text) override;
    void SetTaskbarProgress(TTaskbarProgress look, int percent) override;
    bool WindowInFront() const override;
    void AskForAttention(TAttention reason) override;

    const TTaskbarButton& TaskbarButton() const { return taskbar_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateWindowAtDpi();
    void CreateControls();
    void AddHint(HWND control, const char* utf8Text);
    void ApplyDpi(UINT dpi);
    void LayOut();
    SIZE ClientSizeAt(UINT dpi) const;

    void OnCommand(int id);
    void OnTimer(UINT_PTR id);
    bool OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void RefreshCursor();
    void Forget();

    TWin32ViewSeams viewSeams_;
    HWND window_ = nullptr;
    HWND lastFocus_ = nullptr;
    UINT dpi_ = 96;
    TOperatorLog log_;
    TStatusBar status_;
    HFONT font_ = nullptr;
    HBITMAP picture_ = nullptr;
    std::array<HIMAGELIST, 4> glyphs_{};
    bool busy_ = false;
    bool tickerRunning_ = false;
    bool testModeAtDestroy_ = false;
    UINT_PTR nextWaitId_ = 100;
    std::map<UINT_PTR, std::function<void()>> waits_;
    TTaskbarButton taskbar_;
    std::unique_ptr<TLoaderRoot> root_;
    std::unique_ptr<TForm1> form_;
};

// Runs the thread's message loop until the program is asked to end, with the dialog
// keys (Tab, Enter, Space) working in window. Returns the exit code.
int RunMessageLoop(HWND window);

} // namespace quarnel::win32
