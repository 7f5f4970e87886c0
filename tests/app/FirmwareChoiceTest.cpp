// Choosing the firmware with "Файл rom": what the log, the panels and the server show for
// each kind of file, and what a failure leaves behind.
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "FormHarness.h"
#include "app/Form1.h"
#include "firmware/Cp1251.h"
#include "app/ProgramFolder.h"
#include "platform/Stream.h"

namespace quarnel::test {
namespace {

// Runs the form's firmware choice over a table of files and then over single scenarios that need
// more than one step. Cases() describes each file with a maker, the log lines it should cause, the
// state of the server and the start of a message box. The parameterized test starts the form,
// makes the file, chooses it and compares all of these. The small builders above the table
// assemble the expected lines, so a changed wording is mended in one place. Log lines are counted
// after the start, which keeps the form's opening lines out of the comparison.
const std::vector<std::string> kRawLines = {"Формат bin не имеет заголовка.", "Готов к загрузке на плеер . . ."};
// A raw image that exists: its size follows.
std::vector<std::string> RawLines(const char* size)
{
    return {"Формат bin не имеет заголовка.", "Готов к загрузке на плеер . . .",
        std::string("Файл прошивки bin не проверяется, плеер получит его как есть: ") + size + "\u00A0байт"};
}
// The lines that close a good ROM image's inspection and its whole check.
std::vector<std::string> ReadyAndChecked(const char* payload)
{
    return {"Готов к загрузке на плеер . . .", std::string("Файл прошивки цел: плеер получит ") + payload + "\u00A0байт"};
}
const std::vector<std::string> kRefusedLines = {"Заголовок rom файла неверен! Это не rom файл версии 1.0"};

// The packer version is fixed at 1.0 because an image with another one is refused before its
// header is shown. The description is one log line here, so a description with line breaks has to
// spell out its lines itself.
std::vector<std::string> HeaderLines(const std::string& player, const std::string& date, const std::string& description)
{
    return {player, "Дата сборки: " + date + "  версия упаковщика: 1.0",
        "######### Описание прошивки ######################################", description};
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    // The first list was taken by value, so this extends a copy and the shared constants stay as
    // they are.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a header that differs from the good one only in what the change touches, so a case's
// outcome can be put down to that field.
RomHeader With(std::function<void(RomHeader&)> change)
{
    RomHeader header = GoodHeader();
    change(header);
    return header;
}

struct ChoiceCase {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::string fileName;
    std::function<void(const std::string& path)> make; // null: no file at all
    std::vector<std::string> linesAfterChoice; // after "Выбрана прошивка: <path>"
    // Does not mean that the file is good: a missing or damaged ROM leaves the server on and shows
    // a message box, while a refused header switches it off without one.
    bool ready; // "ON" and the path, server on
    // Only the beginning is compared, since the path and the system's own text may follow it.
    std::string failurePrefix; // empty: no message box
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure would
// show the struct as raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Has to agree with the model and firmware version that GoodHeader() fills in.
const std::string kGoodPlayer = "Плеер: Велмора MX-410  версия прошивки: 2.17.3";
// What the log says before the box with the system's English text.
const std::string kFileFailed = "Файл прошивки не открылся: его нет на месте или его держит другая программа. Проверьте "
                                "путь в средней ячейке и выберите файл снова кнопкой «Файл rom».";
// Also expected for an ".img" file with arbitrary bytes, because an unknown extension is treated
// as a ROM and fails at unpacking.
const std::string kDataFailed
    = "Файл прошивки не удалось распаковать: это не файл формата rom или он повреждён в самом начале. Выберите другой файл.";

// The rows fall into four outcomes: raw images taken as they are, good ROMs with header lines and
// a check, refused headers that switch the server off, and files that cannot be opened or
// unpacked, which bring a box. The extension is compared without regard to case, hence the FW.ROM,
// FW.BIN and Fw.Bin rows.
std::vector<ChoiceCase> Cases()
{
    return {
        {"RawImage", "fw.bin", [](const std::string& p) { WriteBytes(p, Payload(3000, 4)); }, RawLines("3\u00A0000"), true, ""},
        {"RawImageThatDoesNotExist", "typed.bin", nullptr, kRawLines, true, ""},
        // Only ".bin" says raw; anything else is checked as a ROM image before it is served.
        {"AnyOtherExtensionIsCheckedAsRom", "image.img", [](const std::string& p) { WriteBytes(p, Payload(10, 5)); },
            {kDataFailed}, true, "Error"},
        {"UpperCaseRomIsARomImage", "FW.ROM", [](const std::string& p) { WriteRom(p, GoodHeader(), Payload(900, 6)); },
            Joined(HeaderLines(kGoodPlayer, "20.11.2026", "Русская прошивка"), ReadyAndChecked("900")), true, ""},
        {"UpperCaseBinIsRaw", "FW.BIN", [](const std::string& p) { WriteBytes(p, Payload(900, 7)); }, RawLines("900"), true, ""},
        {"MixedCaseBinIsRaw", "Fw.Bin", [](const std::string& p) { WriteBytes(p, Payload(900, 7)); }, RawLines("900"), true, ""},
        {"ValidRom", "good.rom", [](const std::string& p) { WriteRom(p, GoodHeader(), Payload(20000, 8)); },
            Joined(HeaderLines(kGoodPlayer, "20.11.2026", "Русская прошивка"), ReadyAndChecked("20\u00A0000")), true, ""},
        {"DescriptionWithLineBreaks", "multi.rom",
            [](const std::string& p) {
                // The header text is given in code page 1251 with CRLF breaks, while the log is
                // expected in UTF-8. The doubled break must survive as an empty line, so the
                // description makes four log lines.
                WriteRom(
                    p, With([](RomHeader& h) { h.Description = Cp1251("первая\r\nвторая\r\n\r\nчетвёртая"); }), Payload(10, 9));
            },
            {kGoodPlayer, "Дата сборки: 20.11.2026  версия упаковщика: 1.0",
                "######### Описание прошивки ######################################", "первая", "вторая", "", "четвёртая",
                "Готов к загрузке на плеер . . .", "Файл прошивки цел: плеер получит 10\u00A0байт"},
            true, ""},
        {"EmptyModelVersionAndDescription", "empty.rom",
            [](const std::string& p) {
                // The labels stay when their values are empty, which leaves three blanks in a row
                // after "Плеер:": one from that label and two before the next. The empty
                // description still takes a line of its own.
                WriteRom(p, With([](RomHeader& h) { h.PlayerModel = h.FirmwareVersion = h.Description = ""; }), Payload(10, 10));
            },
            Joined(HeaderLines("Плеер:   версия прошивки: ", "20.11.2026", ""), ReadyAndChecked("10")), true, ""},
        {"DateThatIsNoDay", "nodate.rom",
            [](const std::string& p) { WriteRom(p, With([](RomHeader& h) { h.BuildDate = 1e12; }), Payload(10, 11)); },
            Joined(HeaderLines(kGoodPlayer, "??.??.????", "Русская прошивка"), ReadyAndChecked("10")), true, ""},
        {"WrongPackerVersion", "old.rom",
            [](const std::string& p) { WriteRom(p, With([](RomHeader& h) { h.PackerVersion = "1.1"; }), Payload(5000, 12)); },
            kRefusedLines, false, ""},
        {"PackerVersionWithTrailingBlank", "blank.rom",
            [](const std::string& p) { WriteRom(p, With([](RomHeader& h) { h.PackerVersion = "1.0 "; }), Payload(5000, 13)); },
            kRefusedLines, false, ""},
        {"ShorterThanAHeader", "short.rom",
            [](const std::string& p) {
                // A good packer version at the front does not help a header that is cut short.
                std::vector<uint8_t> content(5143, 0);
                content[0] = '1', content[1] = '.', content[2] = '0';
                // Packed properly, so the content inflates without error and only its length is
                // wrong. Plain bytes would end in the damaged-data row's message instead.
                WriteDeflated(p, content);
            },
            kRefusedLines, false, ""},
        // A file that ends inside the header has a short header, whatever ends it.
        {"CutShortInsideTheHeader", "cut.rom",
            [](const std::string& p) {
                WriteRom(p, GoodHeader(), Payload(20000, 8));
                // Cuts the packed file, so the compressed stream itself breaks off. The case
                // expects the header refusal and no message box, unlike DamagedRom, whose bytes
                // never were a packed image.
                std::filesystem::resize_file(Utf8ToPath(p), 60);
            },
            kRefusedLines, false, ""},
        {"EmptyRom", "empty.rom", [](const std::string& p) { WriteBytes(p, {}); }, kRefusedLines, false, ""},
        {"MissingRom", "missing.rom", nullptr, {kFileFailed}, true, "Cannot open file \""},
        {"DamagedRom", "damaged.rom", [](const std::string& p) { WriteBytes(p, Payload(8000, 14)); }, {kDataFailed}, true,
            "Error"},
    };
}

// Carries only the parameter type; each test builds its own harness. The table runs as the suite
// Files/FirmwareChoice, so the plain tests below can share the name.
class FirmwareChoice : public testing::TestWithParam<ChoiceCase> { };

TEST_P(FirmwareChoice, LogPanelsAndServerFollowTheFile)
{
    const ChoiceCase& c = GetParam();
    TFormHarness harness;
    harness.Start();
    const std::string path = harness.PathOf(c.fileName);
    if (c.make)
        c.make(path);
    const size_t before = harness.Log().size();

    harness.ChooseFirmware(path);

    // The dialog keeps the chosen path even when the file is refused; only the panel falls back to
    // its placeholder.
    EXPECT_EQ(harness.Form().OpenDialog1.FileName, path);
    EXPECT_EQ(harness.LogSince(before), Joined({"Выбрана прошивка: " + path}, c.linesAfterChoice));
    EXPECT_EQ(harness.Panel(1), c.ready ? "ON" : "OFF");
    EXPECT_EQ(harness.Panel(2), c.ready ? path : "Файл прошивки не загружен . . .");
    EXPECT_EQ(harness.ServerActive(), c.ready);
    if (c.failurePrefix.empty()) {
        EXPECT_TRUE(harness.Failures.empty());
    } else {
        ASSERT_EQ(harness.Failures.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(harness.Failures[0].rfind(c.failurePrefix, 0), 0u) << harness.Failures[0];
        // The view noted how many lines the log had when the box came up. Equality with the final
        // count shows that nothing was logged after it.
        EXPECT_EQ(harness.View.LogLinesAtFailure[0], harness.Log().size()) << "the log's word comes before the box";
    }
    // Whatever happened, the inspection has let go of the file.
    if (c.make) {
        // Left out for rows without a maker, where there is no file to open.
        EXPECT_TRUE(CanOpenExclusively(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FirmwareChoice, testing::ValuesIn(Cases()),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(FirmwareChoice, AMissingRomNamesTheFileInTheMessage)
{
    TFormHarness harness;
    harness.Start();
    const std::string path = harness.PathOf("gone.rom");
    harness.ChooseFirmware(path);
    ASSERT_EQ(harness.Failures.size(), 1u);
    // The quoted path and the full stop are fixed. The system's explanation after them varies with
    // platform and language, so it is not compared.
    EXPECT_EQ(harness.Failures[0].rfind("Cannot open file \"" + path + "\". ", 0), 0u) << harness.Failures[0];
}

TEST(FirmwareChoice, CancellingTheDialogChangesNothing)
{
    TFormHarness harness;
    // Written before the start so that the form comes up with this image selected and the server
    // on. Otherwise there would be no selection for the cancelled dialog to disturb.
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(100, 15));
    harness.Start();
    const auto log = harness.Log();
    const std::string selection = harness.Form().OpenDialog1.FileName;

    harness.ChooseFirmware(std::nullopt);

    EXPECT_EQ(harness.Log(), log);
    EXPECT_EQ(harness.Form().OpenDialog1.FileName, selection);
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_EQ(harness.Panel(2), selection);
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_TRUE(harness.Failures.empty());
}

TEST(FirmwareChoice, AGoodImageAfterARefusedOneSwitchesTheServerOnAgain)
{
    TFormHarness harness;
    harness.Start();
    WriteRom(harness.PathOf("old.rom"), With([](RomHeader& h) { h.PackerVersion = "1.1"; }), Payload(10, 16));
    WriteRom(harness.PathOf("new.rom"), GoodHeader(), Payload(10, 17));
    harness.ChooseFirmware(harness.PathOf("old.rom"));
    // Makes sure the refusal really switched the server off; without that, finding it on at the
    // end would prove nothing.
    ASSERT_FALSE(harness.ServerActive());
    harness.ChooseFirmware(harness.PathOf("new.rom"));
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_EQ(harness.Panel(2), harness.PathOf("new.rom"));
}

TEST(FirmwareChoice, TheDialogOffersTheFirmwareFilters)
{
    TFormHarness harness;
    harness.Start();
    // Cancelling is enough, because the dialog is recorded with its settings whatever the answer.
    harness.ChooseFirmware(std::nullopt);
    ASSERT_EQ(harness.View.DialogsShown.size(), 1u);
    const TOpenDialog& dialog = harness.View.DialogsShown[0];
    EXPECT_EQ(dialog.Filter, "Файлы прошивок rom|*.rom|Файлы прошивок bin|*.bin");
    EXPECT_EQ(dialog.FilterEntries(), (std::vector<std::pair<std::string, std::string>>{
                                          {"Файлы прошивок rom", "*.rom"}, {"Файлы прошивок bin", "*.bin"}}));
    EXPECT_EQ(dialog.DefaultExt, ".rom");
    EXPECT_EQ(dialog.InitialDir, harness.Folder());
    // The default name is proposed although no such file was written in this test.
    EXPECT_EQ(dialog.FileName, harness.PathOf("162-rus.rom"));
}

// Opened again, the dialog shows the folder of the last choice with that file proposed,
// not the program folder with a name that is not there.
TEST(FirmwareChoice, TheDialogReopensWhereTheLastChoiceLies)
{
    TFormHarness harness;
    harness.Start();
    const std::string folder = harness.PathOf("images");
    ASSERT_TRUE(std::filesystem::create_directories(Utf8ToPath(folder)));
    const std::string chosen = JoinPath(folder, NativeSeparator(), "fw.bin");
    WriteBytes(chosen, Payload(10, 18));
    harness.ChooseFirmware(chosen);
    harness.ChooseFirmware(std::nullopt);
    // The first showing belongs to the choice itself, so the reopened dialog is at index 1.
    ASSERT_EQ(harness.View.DialogsShown.size(), 2u);
    EXPECT_EQ(harness.View.DialogsShown[1].InitialDir, folder);
    EXPECT_EQ(harness.View.DialogsShown[1].FileName, chosen);
    // Cancelling keeps both.
    harness.ChooseFirmware(std::nullopt);
    EXPECT_EQ(harness.View.DialogsShown[2].InitialDir, folder);
}

} // namespace
} // namespace quarnel::test
