// The Qt window over the loader's behaviour, in a temporary program folder: dialogs,
// message boxes and the help answered by the test, the server on a free port.
#pragma once

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/DialogAnswers.h"
#include "app/FormSeams.h"
#include "app/qt/MainWindow.h"

namespace quarnel::test {

class TQtWindowHarness : public TDialogAnswers {
public:
    // Creates the window, which runs its start-up.
    TMainWindow& Start();
    TMainWindow& Window() { return *window_; }

    std::string Folder() const;
    std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }
    std::vector<std::string> Log() const;
    std::string Panel(int panel) const;
    int ServerPort() const;

    std::string LocalIP = "10.20.30.40";
    std::vector<std::string> Failures;
    std::vector<std::string> HelpOpened;
    // Shows the real help window instead of recording the path.
    bool RealHelpWindow = false;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TMainWindow> window_;
};

// Runs Qt's event loop until done() holds or the time is up; false when the time ran out.
bool PumpQtUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace quarnel::test
