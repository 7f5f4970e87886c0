// Start-up: the banner, the address line and the instructions, then the default image
// taken up when it is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "app/Form1.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

// Each test starts the loader's form in a harness and compares its log, status panels and server
// state with what the operator should see. Where a case needs a special situation, such as an
// image file, a set of adapters, a firewall verdict, a held bench or a busy port, it is prepared
// before Start, because the start-up lines are written from what is found then. kHead is the
// complete log of a start with an untouched harness and no image. Later tests compare against it
// or use its seven lines as the offset at which their own lines begin.
const std::vector<std::string> kHead = {
    "Загрузчик прошивок для плееров Velmora ver 0.33 alfa",
    "IP адрес этого компьютера: 10.20.30.40 [необходимо поменять]",
    "Для работы необходимо:",
    "1. Установить собственный адрес 192.168.1.16",
    "2. Выбрать файл прошивки rom",
    "3. При включении плеера нажимаем одновременно кнопки \"ОК\" и \"Setup\"",
    std::string(136, '-'),
};

// Nothing is prepared here, so the address in kHead's second line is the harness's own default.
TEST(StartUp, WithoutTheDefaultImageTheLoaderIsNotReady)
{
    TFormHarness harness;
    TForm1& form = harness.Start();
    EXPECT_EQ(harness.Log(), kHead);
    EXPECT_EQ(harness.Panel(1), "OFF");
    EXPECT_EQ(harness.Panel(2), "Файл прошивки 162-rus.rom не найден . . .");
    EXPECT_EQ(harness.Panel(3), "");
    EXPECT_FALSE(harness.ServerActive());
    EXPECT_FALSE(harness.View.TickerRunning);
    EXPECT_TRUE(harness.Failures.empty());
    EXPECT_EQ(form.ProgramFolder(), harness.Folder());
    // The file dialog is prepared with the program's folder and the default name even though the
    // file is missing.
    EXPECT_EQ(form.OpenDialog1.InitialDir, harness.Folder());
    EXPECT_EQ(form.OpenDialog1.FileName, harness.PathOf("162-rus.rom"));
}

// A folder passes a bare existence check, so this holds the start-up to looking for a real file.
// The outcome must equal that of a missing image.
TEST(StartUp, AFolderNamedLikeTheDefaultImageCountsAsAbsent)
{
    TFormHarness harness;
    // The harness gives paths as UTF-8 text, and the conversion keeps non-ASCII folder names
    // intact on Windows. create_directories returns true only when it made something, so a false
    // here would mean the case was not set up.
    ASSERT_TRUE(std::filesystem::create_directories(Utf8ToPath(harness.PathOf("162-rus.rom"))));
    harness.Start();
    EXPECT_EQ(harness.Log(), kHead);
    EXPECT_EQ(harness.Panel(1), "OFF");
    EXPECT_EQ(harness.Panel(2), "Файл прошивки 162-rus.rom не найден . . .");
    EXPECT_FALSE(harness.ServerActive());
}

TEST(StartUp, AValidDefaultImageIsTakenUpAndServed)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(10000, 1));
    harness.Start();
    std::vector<std::string> expected = kHead;
    expected.insert(expected.end(),
        {
            "Выбрана прошивка: " + harness.PathOf("162-rus.rom"),
            "Плеер: Велмора MX-410  версия прошивки: 2.17.3",
            "Дата сборки: 20.11.2026  версия упаковщика: 1.0",
            "######### Описание прошивки ######################################",
            "Русская прошивка",
            "Готов к загрузке на плеер . . .",
            "Файл прошивки цел: плеер получит 10\u00A0000\u00A0байт",
        });
    EXPECT_EQ(harness.Log(), expected);
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_EQ(harness.Panel(2), harness.PathOf("162-rus.rom"));
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_GT(harness.ServerPort(), 0);
    EXPECT_TRUE(harness.Failures.empty());
    // The inspection has let go of the file.
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
}

TEST(StartUp, ADamagedDefaultImageIsReportedAndTheWindowGoesOn)
{
    TFormHarness harness;
    WriteBytes(harness.PathOf("162-rus.rom"), Payload(6000, 2));
    harness.Start();
    EXPECT_EQ(harness.Failures, std::vector<std::string>{"Error"});
    EXPECT_EQ(harness.LogSince(kHead.size()),
        (std::vector<std::string>{"Выбрана прошивка: " + harness.PathOf("162-rus.rom"),
            "Файл прошивки не удалось распаковать: это не файл формата rom или он повреждён в самом начале. Выберите другой файл."}));
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
    // The window still works after the failure.
    harness.Click(&TForm1::Timer1Timer);
    EXPECT_EQ(harness.Panel(3), "|");
}

// The bracket says whether the players' address sits where the player's cable reaches
// it: on the player's wired port, with link or not. The same address on Wi-Fi or on a
// virtual adapter leaves the cable without it.
struct AddressCase {
    const char* name;
    // The computer's address as the harness reports it. It may be empty while the port has an
    // address, and the line then shows the port's.
    std::string localIP;
    std::vector<TAdapterRecord> adapters;
    // The complete second line of the log, address and bracket together.
    std::string line;
};

// Sets only the name, the link and the addresses. The rest keeps the record's defaults, so nothing
// here marks the adapter as the player's wired port.
TAdapterRecord WiFi(std::vector<std::string> addresses)
{
    TAdapterRecord wifi;
    wifi.Name = "Беспроводная сеть";
    wifi.LinkUp = true;
    wifi.Addresses = std::move(addresses);
    return wifi;
}

TEST(StartUp, OnlyThePlayersAddressOnThePlayersPortNeedsNoChange)
{
    const std::vector<AddressCase> cases = {
        {"on the port, no link yet", "", {PlayersPort("Ethernet 2", false, {"192.168.1.16"})},
            "IP адрес этого компьютера: 192.168.1.16 [не требует изменения]"},
        {"on the port, link up", "192.168.1.16", {PlayersPort("Ethernet 2", true, {"192.168.1.16"})},
            "IP адрес этого компьютера: 192.168.1.16 [не требует изменения]"},
        {"on Wi-Fi only", "192.168.1.16", {PlayersPort("Ethernet 2"), WiFi({"192.168.1.16"})},
            "IP адрес этого компьютера: 192.168.1.16 [необходимо поменять]"},
        {"the computer's, with no wired port", "192.168.1.16", {},
            "IP адрес этого компьютера: 192.168.1.16 [необходимо поменять]"},
        {"one digit more", "192.168.1.160", {PlayersPort("Ethernet 2", true, {"192.168.1.160"})},
            "IP адрес этого компьютера: 192.168.1.160 [необходимо поменять]"},
        {"the old gateway's", "192.168.1.1", {PlayersPort("Ethernet 2", true, {"192.168.1.1"})},
            "IP адрес этого компьютера: 192.168.1.1 [необходимо поменять]"},
        {"no address at all", "", {PlayersPort("Ethernet 2")}, "IP адрес этого компьютера:  [необходимо поменять]"},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        // A new harness for each case, because the start-up writes its lines once per window.
        TFormHarness harness;
        harness.LocalIP = check.localIP;
        harness.Adapters = check.adapters;
        harness.Start();
        // Guards the index below; on failure it leaves the whole test, so the remaining cases do
        // not run.
        ASSERT_GE(harness.Log().size(), 2u);
        EXPECT_EQ(harness.Log()[1], check.line);
    }
}

// What follows the address line: a port without link is expected while the player is
// off, a closed firewall is the commonest "player not found", and the button mends it
// whether the address must change or not.
struct TReadinessCase {
    const char* Name;
    std::vector<TAdapterRecord> Adapters;
    TFirewallVerdict Firewall;
    // What must stand between the address line and the instructions, in order. An empty list means
    // that nothing may stand there.
    std::vector<std::string> Lines;
};

TEST(StartUp, TellsWhatStandsBetweenThePlayerAndTheLoader)
{
    const std::string waiting = "Подключение «Ethernet 2» ещё без связи — так и должно быть, пока плеер выключен. Если плеер "
                                "включён, проверьте кабель.";
    const std::string onWiFi = "Адрес 192.168.1.16 стоит на подключении «Беспроводная сеть», до которого кабель плеера не "
                               "доходит, — этот адрес нужен порту, в который вставлен кабель плеера.";
    const std::string firewall = "the firewall's own line";
    const std::string userSetting = "a setting of the user's own blocks";
    const std::string firewallAlone
        = "Нажмите кнопку «IP адрес»: адрес менять не нужно, она только откроет брандмауэр для плеера (права "
          "администратора Windows запросит один раз, в окне «Контроль учетных записей» будет «Обработчик команд Windows»).";
    const std::string both = "Нажмите кнопку «IP адрес»: она задаст адрес 192.168.1.16 и откроет брандмауэр для плеера (права "
                             "администратора Windows запросит один раз, в окне «Контроль учетных записей» будет «Обработчик "
                             "команд Windows»).";
    const TFirewallVerdict closed{
        .Known = true, .KeepsPlayersOut = true, .ButtonMends = true, .Lines = {firewall}, .AfterButtonLines = {}};
    const TFirewallVerdict closedByUser{
        .Known = true, .KeepsPlayersOut = true, .ButtonMends = false, .Lines = {userSetting}, .AfterButtonLines = {}};
    const TFirewallVerdict open{
        .Known = true, .KeepsPlayersOut = false, .ButtonMends = false, .Lines = {}, .AfterButtonLines = {}};
    const auto set = PlayersPort("Ethernet 2", false, {"192.168.1.16"});
    const auto setWithLink = PlayersPort("Ethernet 2", true, {"192.168.1.16"});
    const auto unset = PlayersPort("Ethernet 2", false, {});
    const std::vector<TReadinessCase> cases = {
        {"address set, port without link", {set}, open, {waiting}},
        {"address set, link up", {setWithLink}, open, {}},
        {"address set, port without link, firewall closed", {set}, closed, {waiting, firewall, firewallAlone}},
        {"address set, firewall closed: the button mends the firewall alone", {setWithLink}, closed, {firewall, firewallAlone}},
        {"address to change, firewall closed: both behind one prompt", {unset}, closed, {firewall, both}},
        {"a setting of the user's own: the button is not offered", {unset}, closedByUser, {userSetting}},
        {"firewall state unknown: nothing said", {unset}, TFirewallVerdict{}, {}},
        {"the address on Wi-Fi only: the note says where, the button sets it on the port too", {unset, WiFi({"192.168.1.16"})},
            closed, {onWiFi, firewall, both}},
    };
    for (const auto& check : cases) {
        TFormHarness harness;
        harness.LocalIP = "";
        harness.Adapters = check.Adapters;
        harness.Firewall = check.Firewall;
        harness.Start();
        ASSERT_GE(harness.Log().size(), 3u + check.Lines.size()) << check.Name;
        const std::vector<std::string> lines(
            harness.Log().begin() + 2, harness.Log().begin() + 2 + static_cast<std::ptrdiff_t>(check.Lines.size()));
        EXPECT_EQ(lines, check.Lines) << check.Name;
        EXPECT_EQ(harness.Log()[2 + check.Lines.size()], "Для работы необходимо:") << check.Name;
    }
}

// The window is on screen before the bench is known: the lines after the banner wait for
// the watcher's first whole picture, a second at most, and then follow in their order;
// the firewall's line follows whenever its verdict is known.
TEST(StartUp, TheLinesAfterTheBannerWaitASecondAtMostForThePicture)
{
    const TFirewallVerdict closed{
        .Known = true, .KeepsPlayersOut = true, .ButtonMends = false, .Lines = {"blocked"}, .AfterButtonLines = {}};
    {
        SCOPED_TRACE("the picture comes in time");
        TFormHarness harness;
        // Must be set before Start; the log then stops at the banner until a picture is shown or
        // the time runs out.
        harness.BenchHeld = true;
        harness.Start();
        EXPECT_EQ(harness.Log(), std::vector<std::string>{kHead[0]});
        EXPECT_FALSE(harness.ServerActive());
        harness.PlayersAddressOnPort();
        // An empty verdict means the firewall is not yet known. The address line and the
        // instructions must not wait for it.
        harness.Firewall.reset();
        harness.ShowBench();
        ASSERT_GE(harness.Log().size(), 2u);
        EXPECT_EQ(harness.Log()[1], "IP адрес этого компьютера: 192.168.1.16 [не требует изменения]");
        EXPECT_EQ(harness.Log().back(), kHead.back());
        const size_t before = harness.Log().size();
        // Only the verdict is new in the next picture, so only its line may be added.
        harness.Firewall = closed;
        harness.ShowBench();
        EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{"blocked"});
        // The second word is the same: nothing said again.
        harness.ShowBench();
        EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{"blocked"});
        // The one-second limit passes after the picture has already started the lines, and must
        // not start them a second time.
        harness.PassTime(1000);
        EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{"blocked"}) << "the start-up ran once";
    }
    {
        SCOPED_TRACE("no picture within the second");
        TFormHarness harness;
        harness.BenchHeld = true;
        // With an image in place, this part also shows that taking it up waits along with the
        // other lines.
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(100, 5));
        harness.Start();
        // 999 ms and then 1 ms pin the limit at exactly 1000 ms.
        harness.PassTime(999);
        EXPECT_EQ(harness.Log().size(), 1u);
        harness.PassTime(1);
        // The check's lines must be in the log before its size is taken below, or they would count
        // as part of the correction.
        harness.AwaitImageCheck();
        ASSERT_GT(harness.Log().size(), kHead.size());
        EXPECT_EQ(harness.Log()[1], "IP адрес этого компьютера:  [необходимо поменять]");
        EXPECT_TRUE(harness.ServerActive());
        // The picture that comes late writes no start-up again: only the address line,
        // once, when it tells otherwise, with what follows it.
        const size_t before = harness.Log().size();
        harness.PlayersAddressOnPort();
        harness.ShowBench();
        const std::vector<std::string> corrected = {"IP адрес этого компьютера: 192.168.1.16 [не требует изменения]",
            "Подключение «Ethernet 2» ещё без связи — так и должно быть, пока плеер выключен. Если плеер включён, проверьте "
            "кабель."};
        EXPECT_EQ(harness.LogSince(before), corrected);
        harness.ShowBench();
        EXPECT_EQ(harness.LogSince(before), corrected);
    }
    {
        SCOPED_TRACE("the kernel's picture first, NetworkManager's later, telling the same");
        TFormHarness harness;
        harness.BenchHeld = true;
        harness.Start();
        TBenchSnapshot early = harness.Picture();
        // Marks the adapters as not fully read, so this picture is not the whole one the start-up
        // waits for.
        early.AdaptersWhole = false;
        harness.ShowBench(early);
        // Without a whole picture, only the end of the second guarantees that the lines are
        // written and can be counted.
        harness.PassTime(1000);
        ASSERT_EQ(harness.Log().size(), kHead.size());
        harness.ShowBench();
        EXPECT_EQ(harness.Log().size(), kHead.size()) << "nothing to correct";
    }
}

// A port held by another program (another TFTP server, a second copy of the loader):
// the image is shown all the same, the log says in the operator's words who holds the
// port and what to do, and only then comes the box with the system's text. "OFF": nothing
// is served until the image is chosen again with the port free.
TEST(StartUp, APortHeldElsewhereIsExplainedAfterTheImageAndServingStartsAtTheNextChoice)
{
    auto holder = std::make_unique<TTrivialFTPServer>();
    holder->DefaultPort = 0;
    holder->SetActive(true);
    ASSERT_FALSE(holder->Bindings.empty());
    const int port = holder->Bindings.front()->Port;

    TFormHarness harness;
    const std::string image = harness.PathOf("162-rus.rom");
    WriteRom(image, GoodHeader(), Payload(1000, 3));
    harness.Port = port;
    harness.Start();

    const std::string portHeld = "Порт " + std::to_string(port)
        + " занят другой программой: другим TFTP-сервером или второй копией загрузчика. Закройте её и снова выберите "
          "файл кнопкой «Файл rom» — тогда загрузчик начнёт работу.";
    EXPECT_EQ(harness.LogSince(kHead.size()),
        (std::vector<std::string>{
            "Выбрана прошивка: " + image,
            "Плеер: Велмора MX-410  версия прошивки: 2.17.3",
            "Дата сборки: 20.11.2026  версия упаковщика: 1.0",
            "######### Описание прошивки ######################################",
            "Русская прошивка",
            "Готов к загрузке на плеер . . .",
            portHeld,
            "Файл прошивки цел: плеер получит 1\u00A0000\u00A0байт",
            "Но прошивка не раздаётся (в ячейке слева «OFF»): порт " + std::to_string(port)
                + " не открылся — что сделать, сказано выше, в строке «Порт " + std::to_string(port) + " …».",
        }));
    ASSERT_EQ(harness.Failures, std::vector<std::string>{"Could not bind socket. Address and port are already in use."});
    EXPECT_GT(harness.View.LogLinesAtFailure[0], kHead.size() + 6) << "the box comes after the log's word";
    EXPECT_EQ(harness.Panel(1), "OFF");
    EXPECT_EQ(harness.Panel(2), image);
    EXPECT_FALSE(harness.ServerActive());

    holder.reset();
    harness.ChooseFirmware(image);
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_EQ(harness.Failures.size(), 1u);
}

} // namespace
} // namespace quarnel::test
