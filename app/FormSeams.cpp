#include "app/FormSeams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include "app/OpenDialog.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/StaticAddressCommand.h"

namespace quarnel {

namespace {

void ShowFailureBox(QWidget* owner, const std::string& text)
{
    QMessageBox box(
        QMessageBox::Critical, QGuiApplication::applicationDisplayName(), QString::fromStdString(text), QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

TFormSeams ProductionSeams()
{
    TFormSeams seams;
    seams.ExecutablePath = [] { return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString(); };
    seams.AskFirmwareFile = AskWithFileDialog;
    seams.ShowFailure = ShowFailureBox;
    seams.ServerPort = 69;
    seams.GetLocalIP = LookUpLocalIP;
    seams.MakeLauncher = MakeSystemLauncher;
    seams.OpenHelp
        = [](const std::string& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); };
    return seams;
}

} // namespace quarnel
