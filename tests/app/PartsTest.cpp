// The window's small parts: the program folder, the failure guard, the button glyphs
// and the log's line handling.
#include <QImage>
#include <gtest/gtest.h>
#include <stdexcept>

#include "app/ButtonGlyph.h"
#include "app/FailureGuard.h"
#include "app/OperatorLog.h"
#include "app/ProgramFolder.h"
#include "firmware/DecompressionStream.h"
#include "platform/Exceptions.h"
#include "platform/Udp.h"

namespace quarnel::test {
namespace {

struct FolderCase {
    std::string executable;
    char separator;
    std::string folder;
    std::string defaultImage;
};

class ProgramFolder : public testing::TestWithParam<FolderCase> { };

TEST_P(ProgramFolder, IsEverythingBeforeTheLastSeparatorExceptAtTheRoot)
{
    const FolderCase& c = GetParam();
    EXPECT_EQ(ProgramFolderOf(c.executable, c.separator), c.folder);
    EXPECT_EQ(JoinPath(ProgramFolderOf(c.executable, c.separator), c.separator, "162-rus.rom"), c.defaultImage);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramFolder,
    testing::Values(FolderCase{"C:\\Tools\\quarnel\\quarnel.exe", '\\', "C:\\Tools\\quarnel", "C:\\Tools\\quarnel\\162-rus.rom"},
        FolderCase{"C:\\tool.exe", '\\', "C:\\", "C:\\\\162-rus.rom"},
        FolderCase{"\\\\server\\share\\q.exe", '\\', "\\\\server\\share", "\\\\server\\share\\162-rus.rom"},
        FolderCase{"/opt/quarnel/bin/quarnel", '/', "/opt/quarnel/bin", "/opt/quarnel/bin/162-rus.rom"},
        FolderCase{"/quarnel", '/', "/", "//162-rus.rom"},
        FolderCase{"/home/техник/прошивки/quarnel", '/', "/home/техник/прошивки", "/home/техник/прошивки/162-rus.rom"}));

TEST(ProgramFolder, UsesThePlatformsOwnSeparator)
{
#ifdef _WIN32
    EXPECT_EQ(NativeSeparator(), '\\');
#else
    EXPECT_EQ(NativeSeparator(), '/');
#endif
}

struct GuardCase {
    const char* name;
    std::function<void()> handler;
    std::vector<std::string> shown;
};

TEST(FailureGuard, ShowsTheTextOfWhateverEscapesAndGoesOn)
{
    const GuardCase cases[] = {
        {"nothing escapes", [] {}, {}},
        {"a file that cannot be opened", [] { throw EFOpenError("Cannot open file \"x.rom\". No such file or directory"); },
            {"Cannot open file \"x.rom\". No such file or directory"}},
        {"damaged image", [] { throw EDecompressionError("Error", "incorrect header check"); }, {"Error"}},
        {"bind failure", [] { throw ESocketError(13, "Socket Error # 13\nPermission denied"); },
            {"Socket Error # 13\nPermission denied"}},
        {"library failure", [] { throw std::runtime_error("bad thing"); }, {"bad thing"}},
        {"anything else", [] { throw 42; }, {"Unknown failure"}},
    };
    for (const GuardCase& c : cases) {
        std::vector<std::string> shown;
        TFailureGuard guard([&](const std::string& text) { shown.push_back(text); });
        guard.Run(c.handler);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(FailureGuard, AFailingMessageBoxDoesNotEscapeEither)
{
    TFailureGuard guard([](const std::string&) { throw std::runtime_error("no display"); });
    EXPECT_NO_THROW(guard.Run([] { throw Exception("first"); }));
}

TEST(ButtonGlyph, TheBottomLeftColourIsTransparentEverywhereAndTheHalvesSplit)
{
    QImage bitmap(32, 16, QImage::Format_RGB32);
    bitmap.fill(qRgb(128, 128, 0));
    bitmap.setPixel(3, 3, qRgb(255, 0, 0)); // enabled image
    bitmap.setPixel(16 + 3, 3, qRgb(128, 128, 128)); // greyed image
    bitmap.setPixel(31, 0, qRgb(128, 128, 0));

    const QImage keyed = WithTransparentKey(bitmap);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(31, 0)), 0);
    EXPECT_EQ(keyed.pixel(3, 3), qRgba(255, 0, 0, 255));

    const QIcon icon = ButtonGlyph(bitmap);
    const QImage enabled = icon.pixmap(16, 16, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage greyed = icon.pixmap(16, 16, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(enabled.pixel(3, 3), qRgba(255, 0, 0, 255));
    EXPECT_EQ(greyed.pixel(3, 3), qRgba(128, 128, 128, 255));
    EXPECT_EQ(qAlpha(enabled.pixel(5, 5)), 0);
}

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

} // namespace
} // namespace quarnel::test
