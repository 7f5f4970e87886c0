// The Qt window's own wiring: its small parts (glyphs, the log control), the controls
// driving the loader, a real TFTP client served while a modal dialog is open, the help
// window and Qt's translations.
#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <filesystem>
#include <gtest/gtest.h>

#include "../FormHarness.h"
#include "QtWindowHarness.h"
#include "app/qt/ButtonGlyph.h"
#include "app/qt/FileDialog.h"
#include "app/qt/OperatorLog.h"
#include "app/qt/StatusBar.h"
#include "app/qt/Translations.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

const std::string kFinished = "Прошивка залита в плеер, подождите 3-5 минут ...";

// Whether the line is in the log (the transfer's totals may follow it).
bool Logged(const TQtWindowHarness& harness, const std::string& line)
{
    const auto log = harness.Log();
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The sheet is 32x16: the enabled image in the left half, the greyed one in the right. Both
// functions get the same sheet, so the key colour and the split are checked on known pixels.
TEST(ButtonGlyph, TheBottomLeftColourIsTransparentEverywhereAndTheHalvesSplit)
{
    QImage bitmap(32, 16, QImage::Format_RGB32);
    bitmap.fill(qRgb(128, 128, 0));
    bitmap.setPixel(3, 3, qRgb(255, 0, 0)); // enabled image
    // x = 19 in the sheet has to come out as x = 3 of the disabled pixmap once the halves are
    // split.
    bitmap.setPixel(16 + 3, 3, qRgb(128, 128, 128)); // greyed image
    bitmap.setPixel(31, 0, qRgb(128, 128, 0));

    const QImage keyed = WithTransparentKey(bitmap);
    // (0, 15) is the bottom-left pixel that supplies the key. (31, 0) is the opposite corner, in
    // the other half, so keying only one half would fail on it.
    EXPECT_EQ(qAlpha(keyed.pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(31, 0)), 0);
    EXPECT_EQ(keyed.pixel(3, 3), qRgba(255, 0, 0, 255));

    const QIcon icon = ButtonGlyph(bitmap);
    // A pixmap may come back in another pixel format; ARGB32 makes its pixels comparable with
    // qRgba values.
    const QImage enabled = icon.pixmap(16, 16, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage greyed = icon.pixmap(16, 16, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(enabled.pixel(3, 3), qRgba(255, 0, 0, 255));
    EXPECT_EQ(greyed.pixel(3, 3), qRgba(128, 128, 128, 255));
    EXPECT_EQ(qAlpha(enabled.pixel(5, 5)), 0);
}

// The expected list grows with each append and is compared whole, so an append that disturbed
// earlier lines would fail too. Empty text still makes one line, and a trailing break adds an
// empty one.
TEST(OperatorLog, LinesAreAppendedWithTheirBreaks)
{
    TOperatorLog log(nullptr);
    const std::pair<std::string, std::vector<std::string>> appends[] = {
        {"first", {"first"}},
        {"", {""}},
        {"two\r\nlines", {"two", "lines"}},
        {"unix\nbreak", {"unix", "break"}},
        {"ends with a break\r\n", {"ends with a break", ""}},
        {"  blanks kept  ", {"  blanks kept  "}},
    };
    std::vector<std::string> expected;
    for (const auto& [text, lines] : appends) {
        log.AppendLine(text);
        expected.insert(expected.end(), lines.begin(), lines.end());
        EXPECT_EQ(log.Lines(), expected) << "after appending \"" << text << "\"";
    }
}

TEST(OperatorLog, DroppingLinesTakesThemFromTheTop)
{
    TOperatorLog log(nullptr);
    // Four appends make five lines, as the second holds a break. Dropping two then removes "one"
    // and "two" and leaves "three", so the count goes by lines and not by appends.
    for (const char* line : {"one", "two\r\nthree", "four", "five"})
        log.AppendLine(line);
    log.DropFirstLines(2);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"three", "four", "five"}));
    log.DropFirstLines(0);
    EXPECT_EQ(log.Lines().size(), 3u);
    log.AppendLine("six");
    EXPECT_EQ(log.Lines().back(), "six");
}

TEST(FileDialog, TheFilterReadsAsQtsNameFilters)
{
    TOpenDialog dialog;
    dialog.Filter = "Файлы прошивок rom|*.rom|Файлы прошивок bin|*.bin";
    // Description and pattern alternate between the bars, so four fields give two filters, each
    // with its pattern in brackets.
    EXPECT_EQ(NameFilters(dialog),
        (QStringList{QString::fromUtf8("Файлы прошивок rom (*.rom)"), QString::fromUtf8("Файлы прошивок bin (*.bin)")}));
}

// The controls reach the loader: the buttons, the test box, the ticker's timer, the cursor.
TEST(QtWindow, TheControlsDriveTheLoader)
{
    TQtWindowHarness harness;
    // The image has to be in the folder before Start, since start-up looks for it and shows the
    // result in panel 1.
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 40));
    TMainWindow& window = harness.Start();
    EXPECT_EQ(harness.Log().back(), "Готов к загрузке на плеер . . .");
    EXPECT_EQ(harness.Panel(1), "ON");

    // No fw.bin is written here. The choice is taken all the same: its path reaches panel 2 and
    // the ready line stays last in the log.
    harness.DialogAnswers.push_back(harness.PathOf("fw.bin"));
    window.BitBtn1->click();
    EXPECT_EQ(harness.Log().back(), "Готов к загрузке на плеер . . .");
    EXPECT_EQ(harness.Panel(2), harness.PathOf("fw.bin"));

    window.BitBtn3->click();
    EXPECT_EQ(harness.Log().back(), "Файл помощи quarnel.mht не найден");

    window.CheckBox1->setChecked(true);
    EXPECT_TRUE(window.TestModeChecked());
    window.SetTickerRunning(true);
    window.SetBusyCursor(true);
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    // A 1 ms interval makes the ticker draw at once instead of at its normal pace.
    window.Timer1->setInterval(1);
    EXPECT_TRUE(PumpQtUntil([&] { return !harness.Panel(3).empty(); }, 5000));
    // npos means that no character other than the bar was found.
    EXPECT_EQ(harness.Panel(3).find_first_not_of('|'), std::string::npos);
    window.SetTickerRunning(false);
    window.SetBusyCursor(false);
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    // Shown first, because a window that was never visible would pass the check after the exit
    // click without proving anything.
    window.show();
    window.BitBtn4->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(harness.Failures.empty());
}

bool HaveCurl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
}

// curl gives up after 20 s, before the 30 s limits of the callers, so a stalled transfer ends as a
// failed exit code and not as a hung process. The requested name matches no file on disk.
QStringList CurlArguments(int port, const std::string& out)
{
    return {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--max-time"), QStringLiteral("20"),
        QStringLiteral("-o"), QString::fromStdString(out), QStringLiteral("tftp://127.0.0.1:%1/any-name-at-all.img").arg(port)};
}

// curl as the player, served through the window's own event loop.
TEST(QtWindow, CurlReceivesExactlyTheImage)
{
    if (!HaveCurl())
        GTEST_SKIP() << "curl is not installed";
    // Each pass gets its own harness, and with it a fresh folder, window and server.
    for (const bool rom : {true, false}) {
        SCOPED_TRACE(rom ? "rom" : "bin");
        TQtWindowHarness harness;
        // 100007 bytes are 195 full TFTP blocks of 512 and a last one of 167, so the transfer ends
        // on a partly filled block.
        const std::vector<uint8_t> payload = Payload(100000 + 7, 41);
        const std::string path = harness.PathOf(rom ? "fw.rom" : "fw.bin");
        if (rom)
            WriteRom(path, GoodHeader(), payload);
        else
            WriteBytes(path, payload);
        TMainWindow& window = harness.Start();
        harness.DialogAnswers.push_back(path);
        window.BitBtn1->click();
        const std::string out = harness.PathOf("received");
        QProcess curl;
        // The port is read after the click, once an image has been chosen for the server to offer.
        curl.start(QStringLiteral("curl"), CurlArguments(harness.ServerPort(), out));
        ASSERT_TRUE(curl.waitForStarted(5000));
        // The server is served by this thread's event loop, so blocking in waitForFinished would
        // starve it and curl would never get its data.
        ASSERT_TRUE(PumpQtUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
        // curl can exit before the server's side has reported the end, so the closing line gets a
        // wait of its own.
        EXPECT_TRUE(PumpQtUntil([&] { return Logged(harness, kFinished); }, 10000));
        // The rom file also carries a header; equality with the bare payload shows that the header
        // is not sent.
        EXPECT_EQ(ReadBytes(out), payload);
        EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
        EXPECT_FALSE(window.Timer1->isActive());
    }
}

// The Qt window keeps its box until the form and its server have gone: a player asking
// after "Выход" with "Тест" ticked is still refused, and gets no firmware.
TEST(QtWindow, AfterExitWithTestTickedAPlayerIsStillRefused)
{
    if (!HaveCurl())
        GTEST_SKIP() << "curl is not installed";
    TQtWindowHarness harness;
    // A good image is in place, so the refusal can't come from a lack of firmware.
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(20000, 43));
    TMainWindow& window = harness.Start();
    window.show();
    window.CheckBox1->setChecked(true);
    // The click only hides the window. The harness still owns it, so the server goes on answering
    // on its port.
    window.BitBtn4->click();
    ASSERT_FALSE(window.isVisible());

    const std::string out = harness.PathOf("received");
    QProcess curl;
    curl.start(QStringLiteral("curl"), CurlArguments(harness.ServerPort(), out));
    ASSERT_TRUE(curl.waitForStarted(5000));
    ASSERT_TRUE(PumpQtUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000));
    EXPECT_NE(curl.exitCode(), 0);
    // A refused curl may leave no file at all, which counts as zero bytes here.
    const uintmax_t received = std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0;
    EXPECT_EQ(received, 0u) << "firmware went to the player";
    const auto log = harness.Log();
    // Guards the subtractions below: with fewer than three lines the unsigned index would wrap
    // around.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40");
    EXPECT_EQ(log[log.size() - 2], "Адрес плеера: 127.0.0.1");
    EXPECT_EQ(log.back(), "Плеер запросил файл: any-name-at-all.img");
}

// The callback runs inside the button's click and opens a real modal dialog, whose nested event
// loop has to carry the whole transfer. The outer loop gets no turn until the dialog closes.
TEST(QtWindow, PlayersAreServedWhileTheFirmwareDialogIsOpen)
{
    if (!HaveCurl())
        GTEST_SKIP() << "curl is not installed";
    TQtWindowHarness harness;
    const std::vector<uint8_t> payload = Payload(20000, 42);
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), payload);
    TMainWindow& window = harness.Start();
    const std::string out = harness.PathOf("received");
    // -1 makes the test fail if the callback never ran or curl never finished.
    int curlExit = -1;
    harness.WhileDialogOpen = [&] {
        QDialog dialog(&window);
        QProcess curl;
        QObject::connect(&curl, &QProcess::finished, &dialog, [&](int code) {
            curlExit = code;
            dialog.accept();
        });
        // Ends the nested loop if curl hangs or can't be started; a process that fails to start
        // emits no finished signal.
        QTimer::singleShot(30000, &dialog, &QDialog::reject);
        curl.start(QStringLiteral("curl"), CurlArguments(harness.ServerPort(), out));
        dialog.exec();
        // Still running only when the timer closed the dialog. The process is ended here, before
        // its QProcess is destroyed.
        if (curl.state() != QProcess::NotRunning) {
            curl.kill();
            curl.waitForFinished(5000);
        }
    };
    // The click returns after the callback is done, so the results can be checked without pumping.
    window.BitBtn1->click();
    EXPECT_EQ(curlExit, 0);
    EXPECT_EQ(ReadBytes(out), payload);
}

// On Linux "Справка" shows the help's HTML in a window of the loader's own.
TEST(QtWindow, TheHelpOpensInTheLoadersOwnWindow)
{
    TQtWindowHarness harness;
    harness.RealHelpWindow = true;
    // A minimal multipart document: one HTML part between the "b" boundaries, its UTF-8 bytes
    // stored unencoded, as 8bit declares.
    const std::string mht = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
                            "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                            "<html><body><h1>Справка quarnel</h1></body></html>\r\n--b--\r\n";
    WriteBytes(harness.PathOf("quarnel.mht"), std::vector<uint8_t>(mht.begin(), mht.end()));
    TMainWindow& window = harness.Start();
    window.BitBtn3->click();
    window.BitBtn3->click();
    // The search covers the main window's children, so a count of one shows both that the help
    // window belongs to it and that the second click made no other.
    const auto helps = window.findChildren<QDialog*>();
    ASSERT_EQ(helps.size(), 1) << "a second click brings the same window forward";
    EXPECT_TRUE(helps.front()->isVisible());
    const auto* browser = helps.front()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // Finding the Russian heading in the plain text shows that the part was extracted, decoded and
    // rendered as HTML.
    EXPECT_NE(browser->toPlainText().toStdString().find("Справка quarnel"), std::string::npos);
    EXPECT_NE(harness.Log().back(), "Файл помощи quarnel.mht не найден");
}

// Qt's dialogs speak the desktop's language where Qt's translations are installed.
TEST(QtWindow, QtsOwnTextsAreTranslatedForARussianDesktop)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator probe;
    // The probe only tells whether a Russian catalogue can be loaded; it is never installed
    // itself.
    if (!probe.load(QLocale(QLocale::Russian), QStringLiteral("qt"), QStringLiteral("_"), folder))
        GTEST_SKIP() << "Qt's Russian translations are not installed in " << folder.toStdString();
    // A default-constructed QLocale copies the current default, which is put back straight after
    // the installation.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
    QLocale::setDefault(previous);
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    EXPECT_NE(cancel, QStringLiteral("Cancel"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
    // Leave the other tests in English-neutral state.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(translator);
}

// The running transfer's percentage in the window's title, the caption alone once it ends.
TEST(QtWindow, TheTitleShowsTheRunningTransfersPercentage)
{
    TQtWindowHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 45));
    TMainWindow& window = harness.Start();
    TForm1& form = window.Form();
    const QString caption = QStringLiteral("Загрузчик прошивок формата rom и bin");
    EXPECT_EQ(window.windowTitle(), caption);
    const TPeerInfo player{"127.0.0.5", 40001};
    ASSERT_TRUE(GrantedStreamOf(form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, "fw.bin", player)));
    form.TrivialFTPServer1TransferProgress(*form.TrivialFTPServer1, player, 1322164, 3148008);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("42\u00A0% — ") + caption);
    form.TrivialFTPServer1TransferComplete(*form.TrivialFTPServer1, true, player, false);
    EXPECT_EQ(window.windowTitle(), caption);
}

} // namespace
} // namespace quarnel::test
