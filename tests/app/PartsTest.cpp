// The window's small parts: the program folder, the failure guard and the help document.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "app/FailureGuard.h"
#include "app/FailureWords.h"
#include "app/HelpDocument.h"
#include "app/ProgramFolder.h"
#include "firmware/DecompressionStream.h"
#include "platform/Exceptions.h"
#include "platform/Udp.h"

namespace quarnel::test {
namespace {

// Nearly every test here walks a table: one row holds an input and the exact result expected for
// it, and the row's name or value is printed when they differ. The path rows pass through
// ProgramFolderOf and then JoinPath. The failure rows throw inside TFailureGuard::Run, whose
// callback records the text and asks FailureInOperatorsWords for the log line. The help rows go
// through HtmlOfMht as strings in memory, and one last test feeds it the real document, found on
// disk through the QUARNEL_HELP_DOCUMENT macro.
struct FolderCase {
    std::string executable;
    char separator;
    std::string folder;
    std::string defaultImage;
};

// The fixture only carries the parameter type. Its instances run under the suite name
// Paths/ProgramFolder, so the plain TEST further down that also says ProgramFolder is a separate
// suite and needs no parameter.
class ProgramFolder : public testing::TestWithParam<FolderCase> { };

TEST_P(ProgramFolder, IsEverythingBeforeTheLastSeparatorExceptAtTheRoot)
{
    const FolderCase& c = GetParam();
    EXPECT_EQ(ProgramFolderOf(c.executable, c.separator), c.folder);
    // At the root the folder keeps its separator and the join still adds one, so "/" gives
    // "//162-rus.rom"; the expected values hold that doubled separator.
    EXPECT_EQ(JoinPath(ProgramFolderOf(c.executable, c.separator), c.separator, "162-rus.rom"), c.defaultImage);
}

// The separator travels with each row, so Windows paths are checked on Linux too and the reverse.
// The share row shows that the search runs from the end: the two leading backslashes stay in the
// folder.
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
    // One text for each call of the guard's callback; an empty list means the callback must not
    // run at all.
    std::vector<std::string> shown;
    // What the operator reads in the log before the box, for a server asked to use port 69.
    std::string words;
};

TEST(FailureGuard, ShowsTheTextOfWhateverEscapesAndGoesOn)
{
    const std::string imageFile = "Файл прошивки не открылся: его нет на месте или его держит другая программа. Проверьте "
                                  "путь в средней ячейке и выберите файл снова кнопкой «Файл rom».";
    const std::string imageData
        = "Файл прошивки не удалось распаковать: это не файл формата rom или он повреждён в самом начале. Выберите другой файл.";
    const std::string portHeld = "Порт 69 занят другой программой: другим TFTP-сервером или второй копией загрузчика. "
                                 "Закройте её и снова выберите файл кнопкой «Файл rom» — тогда загрузчик начнёт работу.";
    const std::string portRight = "Порт 69 не открылся: у программы нет права на привилегированный порт. Выдайте его "
                                  "командой setcap (справка, раздел 10), затем перезапустите программу: право действует "
                                  "только для программы, запущенной после команды.";
    const std::string portRefused = "Порт 69 не открылся: Windows не дала его этой программе, скорее всего потому, что его "
                                    "держит другая программа (другой TFTP-сервер). Закройте её, затем снова выберите файл "
                                    "кнопкой «Файл rom».";
    const std::string portOther = "Порт 69 не открылся. Закройте другие TFTP-серверы и снова выберите файл кнопкой «Файл rom».";
    const std::string other
        = "Действие не удалось (причина — в окне сообщения). Повторите его; если не поможет, перезапустите программу.";
    // The socket rows differ by code: 13 leads to the setcap advice, 10013 to the Windows wording,
    // and 10049 to the general port wording. The damaged image shows only its first argument,
    // "Error". The thrown 42 has no text to read, so a fixed one stands in for it.
    const GuardCase cases[] = {
        {"nothing escapes", [] {}, {}, ""},
        {"a file that cannot be opened", [] { throw EFOpenError("Cannot open file \"x.rom\". No such file or directory"); },
            {"Cannot open file \"x.rom\". No such file or directory"}, imageFile},
        {"damaged image", [] { throw EDecompressionError("Error", "incorrect header check"); }, {"Error"}, imageData},
        {"port held by another program", [] { throw ECouldNotBindSocket(); },
            {"Could not bind socket. Address and port are already in use."}, portHeld},
        {"bind refused on Linux", [] { throw ESocketError(13, "Socket Error # 13\nPermission denied"); },
            {"Socket Error # 13\nPermission denied"}, portRight},
        {"bind refused on Windows", [] { throw ESocketError(10013, "Socket Error # 10013\nSystem error 10013"); },
            {"Socket Error # 10013\nSystem error 10013"}, portRefused},
        {"another socket failure", [] { throw ESocketError(10049, "Socket Error # 10049"); }, {"Socket Error # 10049"},
            portOther},
        {"library failure", [] { throw std::runtime_error("bad thing"); }, {"bad thing"}, other},
        {"anything else", [] { throw 42; }, {"Unknown failure"}, other},
    };
    for (const GuardCase& c : cases) {
        std::vector<std::string> shown;
        std::vector<std::string> words;
        // The callback receives the exception itself beside its text, so the words can depend on
        // its type and code. Both vectors are new for each row, which keeps one row's results out
        // of the next.
        TFailureGuard guard([&](const std::string& text, const std::exception_ptr& failure) {
            shown.push_back(text);
            words.push_back(FailureInOperatorsWords(failure, 69));
        });
        // Run has to return normally here: an exception that got past it would end the test and
        // leave the remaining rows untried.
        guard.Run(c.handler);
        EXPECT_EQ(shown, c.shown) << c.name;
        // An empty string in the row stands for no call, so it becomes an empty vector. A vector
        // holding one empty string would instead mean that the callback ran and found no words.
        EXPECT_EQ(words, c.words.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.words}) << c.name;
    }
}

TEST(FailureGuard, AFailingMessageBoxDoesNotEscapeEither)
{
    TFailureGuard guard([](const std::string&, const std::exception_ptr&) { throw std::runtime_error("no display"); });
    // Two failures are nested: "first" leaves the handler, then the callback that should show it
    // throws "no display". Run must hold back the second as well.
    EXPECT_NO_THROW(guard.Run([] { throw Exception("first"); }));
}

struct MhtCase {
    const char* name;
    std::string document;
    // No value means that no usable HTML part was found, which is different from a part that is
    // there but empty.
    std::optional<std::string> html;
};

// The help document's HTML, as the Linux window shows it; a few forms of MHTML that
// the document may take when someone saves it again in another program.
TEST(HelpDocument, TheHtmlPartIsTakenOutOfTheMhtml)
{
    // This boundary starts with dashes of its own, so its delimiter line, with two more in front,
    // reads "------=_part".
    const std::string boundary = "----=_part";
    // The rows vary line ends, quoting of the boundary, a folded header line and the order of
    // parts. The line break before a delimiter belongs to the delimiter, so "<p>Справка</p>" comes
    // out without one. In the quoted-printable row =3D becomes "=", =D0=AF becomes "Я", and the
    // "=" at the line's end joins it to the next, giving "Яя".
    const MhtCase cases[] = {
        {"8bit part", "MIME-Version: 1.0\r\nContent-Type: multipart/related; type=\"text/html\"; boundary=\"" + boundary
                + "\"\r\n\r\npreamble\r\n--" + boundary
                + "\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n<p>Справка</p>\r\n--"
                + boundary + "--\r\n",
            "<p>Справка</p>"},
        {"LF line ends, picture first",
            "Content-Type: multipart/related;\n boundary=b1\n\n--b1\nContent-Type: image/png\n\nPNG\n--b1\nContent-Type: "
            "text/html\n\n<h1>x</h1>\n--b1--\n",
            "<h1>x</h1>"},
        {"quoted-printable", "Content-Type: multipart/related; boundary=\"q\"\n\n--q\nContent-Type: text/html\nContent-Transfer-Encoding: "
                             "quoted-printable\n\n<p a=3D\"1\">=D0=AF=\nя</p>\n--q--\n",
            "<p a=\"1\">Яя</p>"},
        {"plain html document", "Content-Type: text/html; charset=utf-8\n\n<b>one</b>", "<b>one</b>"},
        {"no html part", "Content-Type: multipart/related; boundary=z\n\n--z\nContent-Type: text/plain\n\ntext\n--z--\n",
            std::nullopt},
        {"not mime at all", "<html>", std::nullopt},
        {"empty", "", std::nullopt},
        {"base64 is not offered", "Content-Type: multipart/related; boundary=z\n\n--z\nContent-Type: text/html\n"
                                  "Content-Transfer-Encoding: base64\n\nPHA+\n--z--\n",
            std::nullopt},
    };
    for (const MhtCase& c : cases)
        EXPECT_EQ(HtmlOfMht(c.document), c.html) << c.name;
}

TEST(HelpDocument, TheShippedDocumentHasItsHtml)
{
    // Binary mode keeps the line ends as they are on disk, so the parser sees the same bytes on
    // each platform.
    std::ifstream file(QUARNEL_HELP_DOCUMENT, std::ios::binary);
    // Stops here because a file that did not open would read as an empty string and look like a
    // parsing failure.
    ASSERT_TRUE(file.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto html = HtmlOfMht(document);
    // The lines below dereference the optional, which is undefined when it is empty, so the test
    // must stop first.
    ASSERT_TRUE(html.has_value());
    // The tag is searched for without its closing bracket, so attributes inside it do not matter.
    EXPECT_NE(html->find("<html"), std::string::npos);
    EXPECT_NE(html->find("</html>"), std::string::npos);
}

} // namespace
} // namespace quarnel::test
