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
#ifdef _WIN32
const std::string kHint
    = "Связь с плеером есть уже 30 секунд, а запроса от него нет. Чаще всего плеер включён без зажатых кнопок «ОК» и "
      "«Setup» — выключите его и включите снова, удерживая обе кнопки; если запроса всё равно нет, его не пропускает "
      "брандмауэр или у компьютера не тот адрес — нажмите «IP адрес».";
#else
const std::string kHint
    = "Связь с плеером есть уже 30 секунд, а запроса от него нет. Чаще всего плеер включён без зажатых кнопок «ОК» и "
      "«Setup» — выключите его и включите снова, удерживая обе кнопки; если запроса всё равно нет, проверьте, что "
      "брандмауэр пропускает UDP-порт 69, и нажмите «IP адрес», чтобы задать адрес 192.168.1.16.";
#endif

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
    std::string fileName = "vmlinux.img";
    bool grant = true;
    bool freeOnComplete = true;
    TStream* stream = nullptr;
    form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, fileName, kPlayer, grant, stream, freeOnComplete);
    delete stream;
    return grant;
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
        // The firewall as it stood before the cable's network existed.
        harness.Firewall = c.atLinkUp;
        const size_t before = harness.Log().size();
        harness.CableLink(true);
        EXPECT_EQ(harness.LogSince(before), c.expected);
    }
}

TEST(PlayersCable, LinkUpWithoutARequestGivesTheHintOnceAfter30Seconds)
{
    TFormHarness harness;
    StartReady(harness);
    const size_t before = harness.Log().size();
    harness.CableLink(true);
    harness.PassTime(29999);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{kLinkUp});
    harness.PassTime(1);
    EXPECT_EQ(harness.LogSince(before), (std::vector<std::string>{kLinkUp, kHint}));

    // Time goes on, and the link comes and goes: the hint has been given.
    harness.PassTime(60000);
    harness.CableLink(false);
    harness.CableLink(true);
    harness.PassTime(60000);
    EXPECT_EQ(Count(harness.Log(), kHint), 1u);
    EXPECT_EQ(Count(harness.Log(), kLinkUp), 2u);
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

TEST(PlayersCable, ARequestKeepsTheHintAway)
{
    struct Case {
        const char* name;
        bool testMode;
        bool requestBeforeLink;
    };
    const Case cases[] = {
        {"served after the link came up", false, false},
        {"refused in test mode", true, false},
        {"heard before the link came up", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormHarness harness;
        StartReady(harness);
        harness.View.TestMode = c.testMode;
        if (c.requestBeforeLink) {
            EXPECT_TRUE(Request(harness.Form()));
        }
        harness.CableLink(true);
        harness.PassTime(5000);
        if (!c.requestBeforeLink) {
            EXPECT_EQ(Request(harness.Form()), !c.testMode);
        }
        harness.PassTime(60000);
        EXPECT_EQ(Count(harness.Log(), kLinkUp), 1u);
        EXPECT_EQ(Count(harness.Log(), kHint), 0u);
    }
}

TEST(PlayersCable, NothingIsSaidOfALinkThatWasUpBeforeTheWatch)
{
    // A single port with link at start-up may as well be the office's network.
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 3));
    harness.Start();
    const size_t before = harness.Log().size();
    harness.CableLink(true);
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
    harness.Form().TrivialFTPServer1TransferComplete(*harness.Form().TrivialFTPServer1, false, kPlayer, nullptr, false);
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
    harness.Form().TrivialFTPServer1TransferComplete(*harness.Form().TrivialFTPServer1, true, kPlayer, nullptr, false);
    const size_t before = harness.Log().size();
    harness.CableLink(false);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{});
}

TEST(PlayersCable, NoPortToWatchMeansNothingIsSaid)
{
    TFormHarness harness;
    harness.CableWatchable = false;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(5000, 3));
    harness.Start();
    const size_t before = harness.Log().size();
    EXPECT_THROW(harness.CableLink(true), Exception);
    harness.PassTime(60000);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{});
    EXPECT_TRUE(harness.Failures.empty());
}

} // namespace
} // namespace quarnel::test
