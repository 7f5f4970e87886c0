// The loader window in Qt: the operator log, the status panels, the right panel with its
// picture, test box and buttons. It only shows what TForm1 tells it and forwards the
// clicks and the timer's ticks to TForm1.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Form1.h"
#include "app/FormView.h"
#include "app/LoaderRoot.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace quarnel {

class TOperatorLog;
class TStatusBar;

// What the window shows through the system: dialogs, message boxes, the help. Tests
// answer them instead.
struct TQtViewSeams {
    std::function<std::optional<std::string>(QWidget* owner, const TOpenDialog& dialog)> AskFirmwareFile;
    std::function<void(QWidget* owner, const std::string& text)> ShowFailure;
    std::function<void(QWidget* owner, const std::string& path)> OpenHelp;
};

// The real dialogs, message boxes and help window.
TQtViewSeams ProductionViewSeams();

class TMainWindow : public QWidget, public TFormView {
    Q_OBJECT
public:
    // Builds the controls, then the root's form, whose start-up runs at once.
    explicit TMainWindow(std::unique_ptr<TLoaderRoot> root = ProductionRoot(), TQtViewSeams viewSeams = ProductionViewSeams());
    ~TMainWindow() override;

    TForm1& Form() { return *form_; }

    TOperatorLog* Memo1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QLabel* Image1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTimer* Timer1 = nullptr;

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
    // Desktops on Linux have no common taskbar progress; the title shows it.
    void SetTaskbarProgress(TTaskbarProgress, int) override { }
    bool WindowInFront() const override;
    void AskForAttention(TAttention reason) override;

private:
    void BuildLayout();
    void BuildPanel();
    QPushButton* MakeButton(const char* caption, const char* glyph, int left, int top, int width);
    void ConnectHandlers();
    void CentreOnScreen();

    TQtViewSeams viewSeams_;
    std::unique_ptr<TLoaderRoot> root_;
    std::unique_ptr<TForm1> form_;
};

} // namespace quarnel
