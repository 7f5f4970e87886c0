// The loader: one window that runs until the operator closes it.
#include <QApplication>

#include "app/qt/MainThreadPump.h"
#include "app/qt/MainWindow.h"
#include "app/qt/Translations.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarnel"));
    quarnel::InstallQtTranslations(application);
    quarnel::TMainThreadPump pump;
    quarnel::TMainWindow window;
    window.show();
    return QApplication::exec();
}
