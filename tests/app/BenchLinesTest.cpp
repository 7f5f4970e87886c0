// The bench as the log tells it, as a subject of its own: the start-up's address line
// and what stands in the player's way, the line said again when the first whole picture
// tells otherwise, and the firewall's lines again when a new verdict keeps the players out
// or lets them in. No form: a log over a recording view, pictures made by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingView.h"
#include "app/BenchLines.h"
#include "app/LogBook.h"
#include "hostaddr/FirewallVerdict.h"

namespace quarnel::test {
namespace {

TAdapterRecord Port(bool withAddress, bool linkUp = false)
{
    TAdapterRecord port;
    port.Name = "Ethernet 2";
    port.PhysicalWired = true;
    port.LinkUp = linkUp;
    if (withAddress)
        port.Addresses = {"192.168.1.16"};
    return port;
}

TFirewallVerdict Blocks()
{
    return TFirewallVerdict{true, true, true, {"Брандмауэр не пропустит плеер."}, {}};
}

const std::string kInPlace = "IP адрес этого компьютера: 192.168.1.16 [не требует изменения]";

TEST(BenchLines, TheStartUpSaysTheAddressAndWhatStandsInThePlayersWay)
{
    TRecordingView view;
    TLogBook log(view);
    TBenchLines lines(log);
    lines.StartUp(DrawBench({Port(true)}, {"192.168.1.16"}, Blocks(), true, {}));
    ASSERT_GE(view.Log.size(), 3u);
    EXPECT_EQ(view.Log[0], kInPlace);
    EXPECT_EQ(view.Log[2], "Брандмауэр не пропустит плеер.");
    EXPECT_EQ(view.Log.back(),
        "Нажмите кнопку «IP адрес»: адрес менять не нужно, она только откроет брандмауэр для плеера (права администратора "
        "Windows запросит один раз, в окне «Контроль учетных записей» будет «Обработчик команд Windows»).");
}

TEST(BenchLines, AnEarlyAddressLineIsCorrectedOnceByTheWholePicture)
{
    TRecordingView view;
    TLogBook log(view);
    TBenchLines lines(log);
    // The kernel's word alone: no address on the port yet.
    lines.StartUp(DrawBench({Port(false)}, {}, std::nullopt, false, {}));
    ASSERT_EQ(view.Log.size(), 1u);
    EXPECT_EQ(view.Log[0], "IP адрес этого компьютера:  [необходимо поменять]");
    // NetworkManager's: the address configured on the port without link.
    const TBenchSnapshot whole = DrawBench({Port(true)}, {"192.168.1.16"}, std::nullopt, true, {});
    lines.CorrectAddressLine(whole);
    ASSERT_EQ(view.Log.size(), 3u);
    EXPECT_EQ(view.Log[1], kInPlace);
    lines.CorrectAddressLine(whole);
    EXPECT_EQ(view.Log.size(), 3u) << "said again once, not at every picture";
}

// What each verdict, and the button's set-up that opens the firewall, leave in the log
// after the start-up's lines: one line for one change, and none for a verdict told already.
struct TFirewallEvent {
    enum TKind { Picture, StepBegins, StepOutcome, StepEnds } Kind;
    TFirewallVerdict Verdict{};
};

TFirewallEvent Seen(TFirewallVerdict verdict)
{
    return {TFirewallEvent::Picture, std::move(verdict)};
}

TFirewallEvent Outcome(TFirewallVerdict verdict)
{
    return {TFirewallEvent::StepOutcome, std::move(verdict)};
}

const TFirewallEvent StepBegins{TFirewallEvent::StepBegins};
const TFirewallEvent StepEnds{TFirewallEvent::StepEnds};

// The verdicts as the judgement draws them: the program's own rule missing, and another
// cause the button leaves alone.
TFirewallVerdict ProgramKeptOut()
{
    return TFirewallVerdict{true, true, true, {"Брандмауэр Windows не пропустит запросы плеера к этой программе."},
        {"Брандмауэр Windows по-прежнему не пропускает запросы плеера к этой программе: удалите её запрещающие правила и "
         "создайте разрешающее."}};
}

TFirewallVerdict ForeignRule()
{
    return TFirewallVerdict{true, true, false,
        {"Правило брандмауэра Windows «Block 69» не пропустит запросы плеера: нажмите Win+R, введите wf.msc и отключите "
         "это правило в разделе «Правила для входящих подключений»."},
        {}};
}

const TFirewallVerdict kLetsIn{true, false, false, {}, {}};
const TFirewallVerdict kUnread = UnreadFirewallVerdict(true);

const std::string kLetsInNow
    = "Брандмауэр Windows теперь пропускает запросы плеера к этой программе — для него больше ничего делать не нужно.";
const std::string kOpened
    = "Брандмауэр Windows теперь пропускает запросы плеера к этой программе: ей разрешён приём по UDP из локальной сети.";
const std::string kButtonOpens
    = "Нажмите кнопку «IP адрес»: адрес менять не нужно, она только откроет брандмауэр для плеера (права администратора "
      "Windows запросит один раз, в окне «Контроль учетных записей» будет «Обработчик команд Windows»).";

struct TFirewallCase {
    const char* Name;
    TFirewallVerdict AtStartUp;
    std::vector<TFirewallEvent> Events;
    std::vector<std::string> Lines;
};

TEST(BenchLines, TheFirewallsLinesFollowItsVerdictOneLineForOneChange)
{
    const TFirewallCase cases[] = {
        {"the same verdict again", kLetsIn, {Seen(kLetsIn)}, {}},
        {"allowed in Windows' own prompt", ProgramKeptOut(), {Seen(kLetsIn)}, {kLetsInNow}},
        {"told once, however many pictures follow", ProgramKeptOut(), {Seen(kLetsIn), Seen(kLetsIn), Seen(kLetsIn)},
            {kLetsInNow}},
        {"the user's own rule switched off by hand", ForeignRule(), {Seen(kLetsIn)}, {kLetsInNow}},
        {"a firewall that could not be read reads open later", kUnread, {Seen(kLetsIn)}, {kLetsInNow}},
        {"it let the players in, now it keeps them out: what to do", kLetsIn, {Seen(ProgramKeptOut())},
            {ProgramKeptOut().Lines.front(), kButtonOpens}},
        {"closed, opened, closed again, opened again", ProgramKeptOut(),
            {Seen(kLetsIn), Seen(ProgramKeptOut()), Seen(kLetsIn)},
            {kLetsInNow, ProgramKeptOut().Lines.front(), kButtonOpens, kLetsInNow}},
        {"a reading that fails after a verdict says nothing more", ProgramKeptOut(), {Seen(kUnread)}, {}},
        {"the button's set-up opened it: its own line alone", ProgramKeptOut(),
            {StepBegins, Seen(kLetsIn), Outcome(kLetsIn), StepEnds}, {kOpened}},
        {"the button's set-up left it closed: its own lines", ProgramKeptOut(),
            {StepBegins, Outcome(ProgramKeptOut()), StepEnds}, ProgramKeptOut().AfterButtonLines},
        {"the button's prompt answered «Нет», Windows' own one allowed: said at the command's end", ProgramKeptOut(),
            {StepBegins, Seen(kLetsIn), StepEnds}, {kLetsInNow}},
        {"the set-up ended after its time, the change seen first: told once", ProgramKeptOut(),
            {StepBegins, Outcome(ProgramKeptOut()), StepEnds, Seen(kLetsIn), Outcome(kLetsIn)},
            {ProgramKeptOut().AfterButtonLines.front(), kLetsInNow}},
        {"a later change after the button's own line", kUnread,
            {StepBegins, Seen(kLetsIn), Outcome(kLetsIn), StepEnds, Seen(ProgramKeptOut()), Seen(kLetsIn)},
            {kOpened, ProgramKeptOut().Lines.front(), kButtonOpens, kLetsInNow}},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.Name);
        TRecordingView view;
        TLogBook log(view);
        TBenchLines lines(log);
        lines.StartUp(DrawBench({Port(true, true)}, {"192.168.1.16"}, check.AtStartUp, true, {}));
        const size_t before = view.Log.size();
        for (const auto& event : check.Events) {
            switch (event.Kind) {
            case TFirewallEvent::Picture:
                lines.JudgeFirewall(DrawBench({Port(true, true)}, {"192.168.1.16"}, event.Verdict, true, {}));
                break;
            case TFirewallEvent::StepBegins:
                lines.FirewallStepBegins();
                break;
            case TFirewallEvent::StepOutcome:
                // As the button writes them.
                for (const auto& line : lines.FirewallStepOutcome(event.Verdict))
                    log.Append(line);
                break;
            case TFirewallEvent::StepEnds:
                lines.FirewallStepEnds();
                break;
            }
        }
        EXPECT_EQ(std::vector<std::string>(view.Log.begin() + static_cast<std::ptrdiff_t>(before), view.Log.end()), check.Lines);
    }
}

} // namespace
} // namespace quarnel::test
