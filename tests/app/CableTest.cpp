// The player's cable, from its link to the first request: the line when the link comes
// up, the firewall judged again then, the hint when no request follows within 30 s, and
// the line when the link drops under a transfer. The watcher and the clock are the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "app/Form1.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

const std::string kLinkUp = "Связь по кабелю с плеером есть (подключение «Ethernet 2»)";
const std::string kLinkLost
    = "Связь по кабелю с плеером пропала во время загрузки (подключение «Ethernet 2»): проверьте кабель и питание плеера.";
const std::string kInterrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";
// The hint as the default bench gives it: the firewall not known to block, the address
// not yet on the player's port, which comes first: switching the player off and on
// cannot help while it is missing.
const std::string kHint
    = "30 секунд есть связь с плеером, но запроса нет. Нет адреса 192.168.1.16 — нажмите «IP адрес». Затем перезапустите плеер "
      "с зажатыми «ОК» и «Setup».";
const std::string kRestart = "Связь по кабелю снова есть (подключение «Ethernet 2»): это перезапускается прошитый плеер — не "
                             "выключайте его, пока он не запустится. Если это уже следующий плеер, он должен быть включён с "
                             "зажатыми «ОК» и «Setup».";
const std::string kDongleUp = "Связь по кабелю с плеером есть (подключение «Ethernet 3»)";

const TPeerInfo kPlayer{"192.168.1.77", 3001};

// A loader ready to serve, whose player's port has no link yet.
void StartReady(TFormHarness& harness)
{
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 3));
    harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    harness.CableLink(false);
}

// Raises the read-file event as the server does; the stream, if any, is dropped at once.
bool Request(TForm1& form)
{
    return std::holds_alternative<TReadGrant>(form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, "vmlinux.img", kPlayer));
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(PlayersCable, LinkComingUpGivesTheLineAndTheFirewallJudgedForTheNewNetwork)
{
    struct Case {
        const char* name;
        TFirewallVerdict atLinkUp;
        std::vector<std::string> expected;
    };
    TFirewallVerdict blocks{true, true, true, {"Брандмауэр не пропустит плеер."}, {}};
    // What the button mends follows the verdict, as at start-up; the address is not the
    // players' one in these runs.
    const std::string button = "Нажмите кнопку «IP адрес»: она задаст адрес 192.168.1.16 и откроет брандмауэр для плеера "
                               "(права администратора Windows запросит один раз в окне «Обработчик команд Windows»).";
    TFirewallVerdict letsIn{true, false, false, {}, {}};
    // Said once at start-up; the link changes nothing about it.
    TFirewallVerdict unread{false, false, false, {"Состояние брандмауэра прочитать не удалось."}, {}};
    const Case cases[] = {
        {"blocks", blocks, {kLinkUp, blocks.Lines[0], button}},
        {"lets players in", letsIn, {kLinkUp}},
        {"state unknown", unread, {kLinkUp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormHarness harness;
        StartReady(harness);
        // The firewall as the picture drawn with the cable's network judges it.
        harness.Firewall = c.atLinkUp;
        const size_t before = harness.Log().size();
        harness.CableLink(true);
        EXPECT_EQ(harness.LogSince(before), c.expected);
    }
}

TEST(PlayersCable, EachLinkUpWithoutARequestGivesOneHintAfter30Seconds)
{
    TFormHarness harness;
    StartReady(harness);
    const size_t before = harness.Log().size();
    harness.CableLink(true);
    harness.PassTime(29999);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{kLinkUp});
    harness.PassTime(1);
    EXPECT_EQ(harness.LogSince(before), (std::vector<std::string>{kLinkUp, kHint}));
    harness.PassTime(60000);
    EXPECT_EQ(Count(harness.Log(), kHint), 1u) << "once per link-up";

    // The next player, or the same one switched on again: its own hint.
    harness.CableLink(false);
    harness.CableLink(true);
    harness.PassTime(30000);
    EXPECT_EQ(Count(harness.Log(), kHint), 2u);

    // A player served whole: while it writes its firmware (the flash's five minutes) its
    // restart is told as such, and nothing tells anyone to switch a player off.
    harness.CableLink(false);
    harness.CableLink(true);
    ASSERT_TRUE(Request(harness.Form()));
    harness.Form().TrivialFTPServer1TransferComplete(*harness.Form().TrivialFTPServer1, true, kPlayer, false);
    harness.PassTime(30000);
    EXPECT_EQ(Count(harness.Log(), kHint), 2u) << "the served player got no hint";
    harness.CableLink(false);
    harness.PassTime(2000);
    harness.CableLink(true);
    harness.PassTime(4 * 60 * 1000);
    EXPECT_EQ(Count(harness.Log(), kHint), 2u) << "a hint to switch the flashed player off";
    EXPECT_EQ(Count(harness.Log(), kRestart), 1u);
    // Once the flash's wait is over, the next player plugged in that never asks has its hint.
    harness.PassTime(60000);
    harness.CableLink(false);
    harness.CableLink(true);
    harness.PassTime(30000);
    EXPECT_EQ(Count(harness.Log(), kHint), 3u);
    EXPECT_EQ(Count(harness.Log(), kLinkUp), 4u);
}

// The hint's order follows the picture: the missing address first, then the firewall,
// then switching the player off and on; short enough to read at work.
TEST(PlayersCable, TheHintSaysWhatThePictureLeavesOpen)
{
    const std::string head = "30 секунд есть связь с плеером, но запроса нет.";
    const std::string buttons = " Выключите плеер и включите снова, удерживая «ОК» и «Setup».";
    struct Case {
        const char* name;
        std::optional<TFirewallVerdict> firewall;
        bool addressInPlace;
        std::string hint;
    };
    const TFirewallVerdict mended{true, true, true, {"blocked"}, {}};
    const TFirewallVerdict byHand{true, true, false, {"blocked by a setting"}, {}};
    const TFirewallVerdict letsIn{true, false, false, {}, {}};
    const std::string address = " Нет адреса 192.168.1.16 — нажмите «IP адрес».";
    const std::string thenButtons = " Затем перезапустите плеер с зажатыми «ОК» и «Setup».";
    const Case cases[] = {
        {"address to set, firewall unknown", TFirewallVerdict{}, false, head + address + thenButtons},
        {"address to set, firewall still being read", std::nullopt, false, head + address + thenButtons},
        {"address in place, firewall unknown", TFirewallVerdict{}, true,
            head + " Проверьте, пропускает ли брандмауэр эту программу." + thenButtons},
        {"address in place, firewall lets players in", letsIn, true, head + buttons},
        {"address to set, the button mends the firewall with it", mended, false,
            head + " Нет адреса 192.168.1.16, мешает брандмауэр — нажмите «IP адрес»." + thenButtons},
        {"address in place, the button mends the firewall", mended, true,
            head + " Мешает брандмауэр — нажмите «IP адрес»." + thenButtons},
        {"address to set, a setting of the user's own blocks", byHand, false,
            head + address + " Мешает брандмауэр (см. выше)." + thenButtons},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormHarness harness;
        harness.Firewall = c.firewall;
        if (c.addressInPlace)
            harness.PlayersAddressOnPort();
        StartReady(harness);
        harness.CableLink(true);
        harness.PassTime(30000);
        ASSERT_FALSE(harness.Log().empty());
        EXPECT_EQ(harness.Log().back(), c.hint);
        size_t letters = 0;
        for (unsigned char byte : c.hint)
            letters += (byte & 0xC0) != 0x80;
        EXPECT_LE(letters, 180u) << "too long to read during work";
    }
}

TEST(PlayersCable, TheThirtySecondsCountFromTheLastComingUp)
{
    TFormHarness harness;
    StartReady(harness);
    harness.CableLink(true);
    harness.PassTime(10000);
    harness.CableLink(false);
    harness.PassTime(10000);
    harness.CableLink(true);
    // 30 s after the first coming up, 10 s after the second.
    harness.PassTime(19999);
    EXPECT_EQ(Count(harness.Log(), kHint), 0u);
    harness.PassTime(10000);
    EXPECT_EQ(Count(harness.Log(), kHint), 0u);
    harness.PassTime(1);
    EXPECT_EQ(Count(harness.Log(), kHint), 1u);
}

TEST(PlayersCable, ARequestAfterTheLinkCameUpKeepsTheHintAway)
{
    struct Case {
        const char* name;
        bool testMode;
    };
    const Case cases[] = {
        {"served", false},
        {"refused in test mode", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormHarness harness;
        StartReady(harness);
        harness.View.TestMode = c.testMode;
        harness.CableLink(true);
        harness.PassTime(5000);
        EXPECT_EQ(Request(harness.Form()), !c.testMode);
        harness.PassTime(60000);
        EXPECT_EQ(Count(harness.Log(), kLinkUp), 1u);
        EXPECT_EQ(Count(harness.Log(), kHint), 0u);
    }
}

TEST(PlayersCable, NothingIsSaidOfALinkThatWasUpBeforeTheWatch)
{
    // A single port with link at start-up may as well be the office's network.
    TFormHarness harness;
    harness.Adapters.front().LinkUp = true;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 3));
    harness.Start();
    const size_t before = harness.Log().size();
    harness.ShowBench();
    harness.PassTime(60000);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{});
}

TEST(PlayersCable, WithoutAnImageTheLoaderDoesNotListenAndGivesNoHint)
{
    TFormHarness harness;
    harness.Start();
    ASSERT_FALSE(harness.ServerActive());
    harness.CableLink(false);
    const size_t before = harness.Log().size();
    harness.CableLink(true);
    harness.PassTime(60000);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{kLinkUp});
}

TEST(PlayersCable, LinkDroppingUnderATransferGivesTheLineBesideTheFailure)
{
    TFormHarness harness;
    StartReady(harness);
    harness.CableLink(true);
    ASSERT_TRUE(Request(harness.Form()));
    const size_t before = harness.Log().size();
    harness.CableLink(false);
    harness.Form().TrivialFTPServer1TransferComplete(*harness.Form().TrivialFTPServer1, false, kPlayer, false);
    const auto since = harness.LogSince(before);
    ASSERT_GE(since.size(), 2u);
    EXPECT_EQ(since[0], kLinkLost);
    EXPECT_EQ(since[1], kInterrupted);
}

TEST(PlayersCable, LinkDroppingWithNoTransferUnderWaySaysNothing)
{
    // After a whole transfer the player restarts, and its link drops: that is expected.
    TFormHarness harness;
    StartReady(harness);
    harness.CableLink(true);
    ASSERT_TRUE(Request(harness.Form()));
    harness.Form().TrivialFTPServer1TransferComplete(*harness.Form().TrivialFTPServer1, true, kPlayer, false);
    const size_t before = harness.Log().size();
    harness.CableLink(false);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{});
}

TEST(PlayersCable, NoWiredPortMeansNothingIsSaid)
{
    TFormHarness harness;
    TAdapterRecord wifi;
    wifi.Name = "Беспроводная сеть";
    harness.Adapters = {wifi};
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 3));
    harness.Start();
    const size_t before = harness.Log().size();
    harness.CableLink(true, "Беспроводная сеть");
    harness.Adapters.front().PhysicalWired = false;
    harness.ShowBench();
    harness.PassTime(60000);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{});
    EXPECT_TRUE(harness.Failures.empty());
}

// The usual office PC: the onboard port unplugged, holding the office's settings; the
// player on a USB dongle plugged in after the start. The dongle is taken up, its link
// named, the hint follows, and when it is pulled out it is let go with one line.
TEST(PlayersCable, ADonglePluggedInLaterIsTakenUpAndLetGo)
{
    TAdapterRecord office = PlayersPort("Ethernet", false, {});
    office.LeaseOrGateway = true;
    TFormHarness harness;
    harness.Adapters = {office};
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 3));
    harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    const size_t before = harness.Log().size();

    TAdapterRecord dongle = PlayersPort("Ethernet 3", true, {"169.254.7.9"});
    dongle.Device = "enx00e04c680001";
    harness.PlugIn(dongle);
    EXPECT_EQ(harness.LogSince(before),
        (std::vector<std::string>{"Подключён новый порт Ethernet (подключение «Ethernet 3»)", kDongleUp}));
    harness.PassTime(30000);
    EXPECT_EQ(harness.Log().back(), kHint);

    // The button, pressed on the hint's word, names the port the cable lines named.
    harness.System.NetworkManagerAnswered = true;
    harness.System.NetworkManagerManagesPort = true;
    harness.ShowBench();
    harness.AddressPlan = BenchAddressChangePlan;
    const size_t pressed = harness.Log().size();
    harness.Click(&TForm1::BitBtn2Click);
    ASSERT_GT(harness.Log().size(), pressed);
    EXPECT_EQ(harness.Log()[pressed], "Адрес 192.168.1.16 задаётся подключению «Ethernet 3»");
    ASSERT_TRUE(PumpUntil(
        harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));

    const size_t pulled = harness.Log().size();
    harness.PullOut("Ethernet 3");
    EXPECT_EQ(
        harness.LogSince(pulled), std::vector<std::string>{"Порт Ethernet отключён от компьютера (подключение «Ethernet 3»)"});
    // The office port is never taken for the player's, link or not.
    harness.CableLink(true, "Ethernet");
    harness.PassTime(30000);
    EXPECT_EQ(harness.LogSince(pulled).size(), 1u);
}

} // namespace
} // namespace quarnel::test
