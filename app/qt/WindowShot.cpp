// Renders the loader window as an operator sees it right after start-up with a valid
// ROM image beside the executable, once the image's check has reported, and saves it as
// a PNG.
// Usage: quarnel_window_shot <output.png>   (run under QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "app/SampleRom.h"
#include "app/qt/MainThreadPump.h"
#include "app/qt/MainWindow.h"
#include "platform/Stream.h"

using namespace quarnel;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarnel"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarnel_window_shot <output.png>\n");
        return 2;
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-XXXXXX"));
    if (!folder.isValid())
        return 1;
    const std::string programFolder = QDir::toNativeSeparators(folder.path()).toStdString();
    WriteSampleRom(Utf8ToPath(programFolder + "/162-rus.rom"));

    TMainThreadPump pump;
    TQtViewSeams viewSeams = ProductionViewSeams();
    viewSeams.AskFirmwareFile = [](QWidget*, const TOpenDialog&) { return std::optional<std::string>(); };
    viewSeams.ShowFailure = [](QWidget*, const std::string& text) { std::fprintf(stderr, "failure: %s\n", text.c_str()); };

    TMainWindow window(ReadyBenchRoot(programFolder + "/quarnel"), viewSeams);
    window.show();
    // The picture shows the ready state the operator waits for: the whole-image check's
    // line ends the log.
    QElapsedTimer waited;
    waited.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (window.Form().ImageCheckPending() && waited.elapsed() < 20000);
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
