// A window that records what the loader's behaviour asks of it, for tests that need no
// toolkit: the log as its lines, the panels, the cursor, the ticker, and the dialogs
// answered from a queue.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DialogAnswers.h"
#include "app/FormView.h"

namespace quarnel::test {

class TRecordingView : public TFormView, public TDialogAnswers {
public:
    void AppendLogLine(const std::string& utf8Text) override;
    void DropOldestLogLines(int count) override;
    void SetPanelText(int panel, const std::string& utf8Text) override;
    bool TestModeChecked() const override { return TestMode; }
    void SetBusyCursor(bool busy) override { Busy = busy; }
    void SetTickerRunning(bool running) override { TickerRunning = running; }
    std::optional<std::string> AskFirmwareFile(const TOpenDialog& dialog) override { return AnswerDialog(dialog); }
    void ShowFailure(const std::string& utf8Text) override
    {
        Failures.push_back(utf8Text);
        LogLinesAtFailure.push_back(Log.size());
    }
    void OpenHelp(const std::string& utf8Path) override { HelpOpened.push_back(utf8Path); }
    void Close() override { Closed = true; }
    void SetAddressButtonEnabled(bool enabled) override { AddressButtonEnabled = enabled; }
    void WaitThen(int milliseconds, std::function<void()> then) override;
    void* OwnerWindow() override { return nullptr; }
    // The short date format of a Russian desktop.
    std::string ShortDateText(int year, int month, int day) const override;
    void SetWindowTitle(const std::string& utf8Text) override { Title = utf8Text; }
    void SetTaskbarProgress(TTaskbarProgress look, int percent) override
    {
        TaskbarLook = look;
        TaskbarPercent = percent;
    }
    bool WindowInFront() const override { return InFront; }
    void AskForAttention(TAttention reason) override { AttentionAsked.push_back(reason); }

    // Runs the waits whose time has come; returns whether any ran.
    bool RunDueWaits();

    std::vector<std::string> Log;
    // How many times lines were dropped from the top, and how many stood after the last time.
    int LogDrops = 0;
    size_t LinesAfterLastDrop = 0;
    std::string Panels[3];
    bool TestMode = false;
    bool Busy = false;
    bool TickerRunning = false;
    bool Closed = false;
    bool AddressButtonEnabled = true;
    // Empty until the loader first sets it.
    std::string Title;
    TTaskbarProgress TaskbarLook = TTaskbarProgress::None;
    int TaskbarPercent = 0;
    std::vector<std::string> Failures;
    // The log's length when each failure was shown: what the operator had read by then.
    std::vector<size_t> LogLinesAtFailure;
    // Whether the window is in front; a test moves it behind another.
    bool InFront = true;
    std::vector<TAttention> AttentionAsked;
    std::vector<std::string> HelpOpened;

private:
    struct Wait {
        std::chrono::steady_clock::time_point due;
        std::function<void()> then;
    };
    std::vector<Wait> waits_;
};

} // namespace quarnel::test
