// The commands on the right panel: help, exit and the address command, and the server
// answering players while a modal dialog is open.
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "FormHarness.h"
#include "app/Form1.h"

namespace quarnel::test {
namespace {

const std::string kHelpMissing = "Файл помощи quarnel.mht не найден";

TEST(Help, OpensTheDocumentInTheProgramFolder)
{
    TFormHarness harness;
    WriteBytes(harness.PathOf("quarnel.mht"), {'M', 'I', 'M', 'E'});
    TForm1& form = harness.Start();
    const size_t before = harness.Log().size();
    form.BitBtn3->click();
    EXPECT_EQ(harness.HelpOpened, std::vector<std::string>{harness.PathOf("quarnel.mht")});
    EXPECT_EQ(harness.Log().size(), before);
}

// The current directory holds a help file, the program folder does not: the one that
// counts is missing, once per click.
TEST(Help, AMissingDocumentIsReportedOncePerClickWhateverTheCurrentDirectory)
{
    TFormHarness harness;
    TFormHarness elsewhere;
    WriteBytes(elsewhere.PathOf("quarnel.mht"), {'M'});
    TForm1& form = harness.Start();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(elsewhere.Folder())));
    const size_t before = harness.Log().size();
    form.BitBtn3->click();
    form.BitBtn3->click();
    QDir::setCurrent(previous);
    EXPECT_EQ(harness.LogSince(before), (std::vector<std::string>{kHelpMissing, kHelpMissing}));
    EXPECT_TRUE(harness.HelpOpened.empty());
}

TEST(Help, AFolderNamedLikeTheDocumentIsNoDocument)
{
    TFormHarness harness;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(harness.PathOf("quarnel.mht"))));
    TForm1& form = harness.Start();
    form.BitBtn3->click();
    EXPECT_EQ(harness.Log().back(), kHelpMissing);
    EXPECT_TRUE(harness.HelpOpened.empty());
}

TEST(Help, IsFoundInAProgramFolderWithALongPath)
{
    TFormHarness harness;
    std::string relative;
    for (int depth = 0; depth < 12; ++depth)
        relative += std::string(100, static_cast<char>('a' + depth)) + "/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(harness.PathOf(relative))));
    const std::string help = harness.PathOf(relative + "quarnel.mht");
    ASSERT_GT(help.size(), 1200u);
    WriteBytes(help, {'M'});
    harness.ExecutableName = relative + "quarnel";
    TForm1& form = harness.Start();
    form.BitBtn3->click();
    EXPECT_EQ(harness.HelpOpened, std::vector<std::string>{help});
}

TEST(Exit, ClosesTheWindowWithoutAsking)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(10, 31));
    TForm1& form = harness.Start();
    form.show();
    ASSERT_TRUE(form.isVisible());
    form.BitBtn4->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(harness.Failures.empty());
}

TEST(AddressCommand, TheButtonRunsTheCommandWhenTheAddressIsAlreadyRight)
{
    TFormHarness harness;
    harness.LocalIP = "192.168.1.16";
    TForm1& form = harness.Start();
    const size_t before = harness.Log().size();
    form.BitBtn2->click();
    const auto added = harness.LogSince(before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find("192.168.1.16"), std::string::npos) << added[0];
    EXPECT_TRUE(form.BitBtn2->isEnabled());
    EXPECT_TRUE(harness.Failures.empty());
}

// The command's pause must not freeze the window: the button is disabled and the cursor
// busy while the event loop goes on, and both come back once the pause is over.
TEST(AddressCommand, ThePauseKeepsTheEventLoopRunning)
{
    TFormHarness harness;
    TForm1& form = harness.Start();
    QElapsedTimer clock;
    clock.start();
    form.BitBtn2->click();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(form.BitBtn2->isEnabled());
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(PumpUntil([&] { return form.BitBtn2->isEnabled(); }, 20000));
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(harness.Failures.empty());
}

TEST(ModalDialog, PlayersAreServedWhileTheFirmwareDialogIsOpen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    TFormHarness harness;
    const std::vector<uint8_t> payload = Payload(20000, 32);
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), payload);
    TForm1& form = harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    const std::string out = harness.PathOf("received");
    int curlExit = -1;
    harness.WhileDialogOpen = [&] {
        QDialog dialog(&form);
        QProcess curl;
        QObject::connect(&curl, &QProcess::finished, &dialog, [&](int code) {
            curlExit = code;
            dialog.accept();
        });
        QTimer::singleShot(30000, &dialog, &QDialog::reject);
        curl.start(QStringLiteral("curl"),
            {QStringLiteral("--silent"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-o"),
                QString::fromStdString(out), QStringLiteral("tftp://127.0.0.1:%1/x").arg(harness.ServerPort())});
        dialog.exec();
        if (curl.state() != QProcess::NotRunning) {
            curl.kill();
            curl.waitForFinished(5000);
        }
    };
    harness.ChooseFirmware(std::nullopt);
    EXPECT_EQ(curlExit, 0);
    EXPECT_EQ(ReadBytes(out), payload);
}

} // namespace
} // namespace quarnel::test
