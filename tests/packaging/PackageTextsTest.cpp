// The texts a technician reads besides the help: the note in the Windows package
// (ПРОЧТИ.txt, also shipped as README-RU.txt) and README's Russian steps. Each must name
// what the log really ends with when the loader is ready, and none may bring back wording
// that sent technicians the wrong way.
#include <gtest/gtest.h>

#include "app/FormTexts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quarnel/Version.h"

namespace {

namespace FormTexts = quarnel::FormTexts;

// The paths are UTF-8 (the note's name is Cyrillic); on Windows a narrow path would be
// read in the ANSI code page.
std::string Read(const char* utf8Path)
{
    std::ifstream in(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8Path))), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs of blanks and line breaks as one blank, as a reader takes a wrapped paragraph.
std::string Flat(const std::string& text)
{
    std::string flat;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            flat += c;
        else if (flat.empty() || flat.back() != ' ')
            flat += ' ';
    }
    return flat;
}

// README's Russian steps: from their heading to the English ones.
std::string RussianSteps(const std::string& readme)
{
    const auto from = readme.find("### По-русски");
    const auto to = readme.find("### In English");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return readme.substr(from, to - from);
}

// A log line's head as a document quotes it: «Файл прошивки цел: плеер получит …».
std::string Quoted(const char* head)
{
    return std::string("«") + head;
}

struct TDocument {
    const char* Name;
    std::string Text;
};

std::vector<TDocument> Documents()
{
    return {
        {"ПРОЧТИ.txt", Flat(Read(QUARNEL_PACKAGE_NOTE))},
        {"README.md's Russian steps", Flat(RussianSteps(Read(QUARNEL_README)))},
    };
}

TEST(PackageTexts, NameTheLinesThatTheLogReallyShows)
{
    const std::vector<std::pair<const char*, std::string>> needed = {
        {"the check line that ends the log of a whole .rom", Quoted(FormTexts::ImageWholeLabel) + "… байт»"},
        {"the line that ends the log of a .bin", Quoted(FormTexts::RawImageLabel) + "… байт»"},
        {"the damage line and its full stop", Quoted(FormTexts::ImageDamagedLabel) + "… Выберите другой файл.»"},
        {"what the log ends with when ready", "кончается"},
        {"the name the player asked for", "«Плеер запросил файл: …»"},
        {"the percentage in the title", "процент переданного"},
        {"the totals", "передано … байт"},
        {"the warning after a whole flash", "Не выключайте плеер, пока он не запустится."},
        {"the line of a finished transfer", "«Прошивка залита в плеер, подождите 3-5 минут ...»"},
        {"the letter case of .bin", "букв в расширении не важен"},
        {"the firewall's own question at the first start", "«Разрешить доступ»"},
        {"the firewall's public networks", "«Общедоступные (общественные) сети»"},
        {"the 32-bit program", "quarnel32.exe"},
        {"the button mends the firewall with the address already set", "даже если адрес уже задан"},
        {"what the rights prompt shows", "«Обработчик команд Windows», издатель Microsoft Windows"},
        {"a firewall line after «[не требует изменения]»", "Если ниже есть строка о брандмауэре, нажмите «IP адрес»"},
        {"the damage found while serving, and the file chosen again",
            Quoted(FormTexts::ImageDamagedLabel) + "… Выберите файл снова кнопкой"},
        {"a file replaced while it was served", Quoted(FormTexts::ServedImageReplaced).substr(0, 60)},
        {"Windows 7's prompt for a program from the internet", "«Открыть файл — предупреждение системы безопасности»"},
        {"Windows 11's Smart App Control", "«Интеллектуальн"},
        {"the rights prompt's window", "«Контроль учетных записей»"},
        {"Windows 7's name of IPv4", "«Протокол Интернета версии 4 (TCP/IPv4)»"},
        {"the way to IPv4's manual address", "«Использовать следующий IP-адрес»"},
        {"Windows 7's 32-bit message", "«Версия этого файла несовместима с используемой версией Windows»"},
        {"how to see the system type", "Win+Pause — строка «Тип системы»"},
        {"the DNS server back to automatic", "«Получить адрес DNS-сервера автоматически»"},
        {"a disabled adapter", "помечен «Отключено»"},
        {"the rules console's name of the public profile", "«Публичный»"},
        {"the program allowed, not port 69 alone", "а не один порт 69"},
    };
    for (const auto& document : Documents()) {
        ASSERT_FALSE(document.Text.empty()) << document.Name << " cannot be read";
        for (const auto& [why, phrase] : needed)
            EXPECT_NE(document.Text.find(phrase), std::string::npos) << document.Name << " lacks " << why << ": " << phrase;
    }
}

TEST(PackageTexts, AvoidWordingThatMisledTechnicians)
{
    const std::vector<std::pair<std::string, const char*>> wrong = {
        {"Когда в журнале строка «Готов к загрузке на плеер . . .»", "the ready line is always followed by the check's line"},
        {"Когда журнал кончается строкой «Готов к загрузке на плеер . . .»",
            "the ready line is always followed by the check's line"},
        {"Буквы расширения могут быть любыми", "reads as \"any extension\"; only the letter case does not matter"},
        {"буквы расширения любые", "reads as \"any extension\"; only the letter case does not matter"},
        {"Образ проверен:", "the check line says that the image is whole and what the player gets"},
        {"сетью «Общедоступные", "a network is not named by a profile's name in quotes; Windows \"относит к группе\""},
        {"сеть из «Общедоступные", "a network is not \"из\" a profile's name"},
        {"Socket Error # 10048", "a port in use shows \"Could not bind socket...\", never this number"},
        {"на Windows", "the texts say «в Windows»"},
        {"уже задан, переходите к шагу 6", "a firewall line after the address still wants the button"},
        {"уже задан проводному подключению, переходите", "a firewall line after the address still wants the button"},
        {"для профиля «Общедоступные (общественные) сети»", "wf.msc names that profile «Публичный»"},
        {"возможно, повреждён сам файл прошивки: возьмите другую копию", "a damaged file is told by its own line now"},
        {"Windows один раз спросит разрешение (окно контроля учётных записей) — ответьте «Да»",
            "the prompt's name is said before it"},
        {"Образ ", "the log calls it «Файл прошивки», as the panel does"},
        {"подключение по кабелю не найдено", "a port without a cable is listed: what is missing is an enabled port"},
        {"После прошивки верните подключению автоматический адрес",
            "the day's second player needs the address still: back to DHCP once all are done"},
        {"этого компьютера: ...»", "a part of a line left out is «…»"},
    };
    for (const auto& document : Documents()) {
        ASSERT_FALSE(document.Text.empty()) << document.Name << " cannot be read";
        for (const auto& [phrase, why] : wrong)
            EXPECT_EQ(document.Text.find(phrase), std::string::npos) << document.Name << ": \"" << phrase << "\": " << why;
    }
}

// What the Linux package's installation says when it cannot give the loader port 69: the
// technician who installs it reads Russian, and the right holds only after a restart.
TEST(PackageTexts, TheLinuxInstallationSaysItInRussianTooWithTheRestart)
{
    const std::string postinst = Flat(Read(QUARNEL_POSTINST));
    ASSERT_FALSE(postinst.empty()) << "postinst cannot be read";
    for (const char* phrase : {"не удалось выдать программе", "sudo setcap cap_net_bind_service=+ep /usr/lib/quarnel/quarnel",
             "после этой команды закройте программу, если она открыта, и запустите её снова", "restart the loader"})
        EXPECT_NE(postinst.find(phrase), std::string::npos) << "postinst lacks: " << phrase;
}

// The downloads' names in every text a technician reads (README whole, the help, the
// note in the zip) are this build's: the version is written in the top CMakeLists.txt
// alone, and a name left behind at a release would send technicians to another file.
TEST(PackageTexts, TheDownloadsAreNamedWithTheProjectsVersion)
{
    const std::string zip = std::string("quarnel-") + QUARNEL_VERSION_NUMBER + "-windows";
    const std::string deb = std::string("quarnel_") + QUARNEL_DEB_VERSION + "_amd64.deb";
    const std::regex zipName(R"(quarnel-([0-9][^\s\\/`<"]*)-windows)");
    const std::regex debName(R"(quarnel_([0-9][^_\s]*)_[a-z0-9]+\.deb)");
    struct TText {
        const char* Name;
        std::string Text;
        std::set<std::string> Needed;
    };
    const TText texts[] = {
        {"README.md", Read(QUARNEL_README), {zip, deb}},
        {"the help", Read(QUARNEL_HELP_DOCUMENT), {zip, deb}},
        {"ПРОЧТИ.txt", Read(QUARNEL_PACKAGE_NOTE), {zip}},
    };
    for (const TText& text : texts) {
        ASSERT_FALSE(text.Text.empty()) << text.Name << " cannot be read";
        for (const auto& name : text.Needed)
            EXPECT_NE(text.Text.find(name), std::string::npos) << text.Name << " never names " << name;
        for (const auto& [pattern, expected] : {std::pair{&zipName, &zip}, std::pair{&debName, &deb}}) {
            for (auto found = std::sregex_iterator(text.Text.begin(), text.Text.end(), *pattern); found != std::sregex_iterator(); ++found)
                EXPECT_EQ(found->str(), *expected) << text.Name << " names another version's download";
        }
    }
}

} // namespace
