#include "QtWindowHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include "app/qt/HelpWindow.h"
#include "app/qt/OperatorLog.h"
#include "app/qt/StatusBar.h"
#include "app/FormSeams.h"
#include "app/LoaderRoot.h"
#include "hostaddr/BenchWatch.h"
#include "hostaddr/ProgramLauncher.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {

namespace {

class TSilentLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>&) override { }
};

} // namespace

TMainWindow& TQtWindowHarness::Start()
{
    TFormSeams seams;
    seams.ExecutablePath = [this] { return Folder() + "/quarnel"; };
    seams.ServerPort = 0;
    seams.WatchBench = [this](TBenchHandler handler) {
        return HoldStillBench(DrawBench({}, {LocalIP}, std::nullopt, true, {}), std::move(handler));
    };
    seams.MakeLauncher = [] { return std::make_unique<TSilentLauncher>(); };
    TQtViewSeams viewSeams;
    viewSeams.AskFirmwareFile = [this](QWidget*, const TOpenDialog& dialog) { return AnswerDialog(dialog); };
    viewSeams.ShowFailure = [this](QWidget*, const std::string& text) { Failures.push_back(text); };
    viewSeams.OpenHelp = [this](QWidget* owner, const std::string& path) {
        HelpOpened.push_back(path);
        if (RealHelpWindow)
            ShowHelpWindow(owner, path);
    };
    window_ = std::make_unique<TMainWindow>(std::make_unique<TLoaderRoot>(std::move(seams)), std::move(viewSeams));
    return *window_;
}

std::string TQtWindowHarness::Folder() const
{
    return QDir::toNativeSeparators(dir_.path()).toStdString();
}

std::vector<std::string> TQtWindowHarness::Log() const
{
    return window_->Memo1->Lines();
}

std::string TQtWindowHarness::Panel(int panel) const
{
    return window_->StatusBar1->PanelText(panel);
}

int TQtWindowHarness::ServerPort() const
{
    const auto& bindings = window_->Form().TrivialFTPServer1->Bindings;
    // 0 stands for a server with no binding.
    return bindings.empty() ? 0 : bindings.front()->Port;
}

bool PumpQtUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // timeout of 0.
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Without this short sleep the loop would spin whenever no events are pending.
        QThread::msleep(2);
    }
    return true;
}

} // namespace quarnel::test
