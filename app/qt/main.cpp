// The loader: one window that runs until the operator closes it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/DefaultImage.h"
#include "app/FormSeams.h"
#include "app/LoaderRoot.h"
#include "app/StartArguments.h"
#include "app/qt/DisplayCheck.h"
#include "app/qt/FileDialog.h"
#include "app/qt/MainThreadPump.h"
#include "app/qt/MainWindow.h"
#include "app/qt/SettingsFolderMemory.h"
#include "app/qt/SingleInstance.h"
#include "app/qt/Translations.h"
#include "platform/Stream.h"

namespace {

std::vector<std::string> Words(int argc, char* argv[])
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsFile(const std::string& utf8Path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(quarnel::Utf8ToPath(utf8Path), error);
}

quarnel::TFormSeams LoaderSeams()
{
    quarnel::TFormSeams seams = quarnel::ProductionSeams();
    seams.DefaultImage = [](const std::string& programFolder) {
        return quarnel::ChooseDefaultImage(programFolder, quarnel::UserImageFolder(), IsFile);
    };
    return seams;
}

quarnel::TQtViewSeams LoaderViewSeams()
{
    quarnel::TQtViewSeams seams = quarnel::ProductionViewSeams();
    seams.AskFirmwareFile = [memory = quarnel::SettingsFolderMemory()](QWidget* owner, const quarnel::TOpenDialog& dialog) {
        return quarnel::AskRemembering(
            dialog, memory, [owner](const quarnel::TOpenDialog& shown) { return quarnel::AskWithFileDialog(owner, shown); });
    };
    return seams;
}

void BringToFront(QWidget& window)
{
    window.show();
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> words = Words(argc, argv);
    switch (quarnel::ReadStartArguments(words)) {
    case quarnel::TStartRequest::ShowVersion:
        std::fputs(quarnel::VersionReport().c_str(), stdout);
        return 0;
    case quarnel::TStartRequest::ShowHelp:
        std::fputs(quarnel::HelpReport().c_str(), stdout);
        return 0;
    case quarnel::TStartRequest::OpenWindow:
        break;
    }
    if (!quarnel::CanOpenWindow(quarnel::ThisDisplayEnvironment(words))) {
        std::fputs(quarnel::NoDisplayReport().c_str(), stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarnel"));
    quarnel::TSingleInstance instance(quarnel::TSingleInstance::RuntimeFolder());
    if (!instance.IsFirst()) {
        // Port 69 belongs to the first copy: this one shows that copy's window instead.
        if (instance.AskFirstToShow(10000)) {
            std::fputs("quarnel: окно программы уже открыто, оно показано поверх других окон.\n"
                       "quarnel: the loader's window is open already and was brought to the front.\n",
                stderr);
            return 0;
        }
        std::fputs("quarnel: программа уже запущена, но её окно не ответило; закройте её и запустите снова.\n"
                   "quarnel: the loader runs already but its window did not answer; close it and start again.\n",
            stderr);
        return 1;
    }
    quarnel::InstallQtTranslations(application);
    quarnel::TMainThreadPump pump;
    quarnel::TMainWindow window(std::make_unique<quarnel::TLoaderRoot>(LoaderSeams()), LoaderViewSeams());
    instance.ServeShowRequests([&window] { BringToFront(window); });
    window.show();
    return QApplication::exec();
}
