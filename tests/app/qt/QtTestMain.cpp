// One QApplication for every Qt window test, on the offscreen platform, with the TFTP
// server's hand-over served by its event loop just as in the program.
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "app/qt/MainThreadPump.h"

int main(int argc, char* argv[])
{
    // Listing the tests at build time runs this too, without CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Dates are shown in the user's short format; the tests pin the user to Russia.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication application(argc, argv);
    quarnel::TMainThreadPump pump;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
