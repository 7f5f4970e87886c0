// The loader: one window that runs until the operator closes it.
#include <QApplication>

#include "app/Form1.h"
#include "app/MainThreadPump.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarnel"));
    quarnel::TMainThreadPump pump;
    quarnel::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
