// The commands on the right panel: help, exit and the address command.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "FormHarness.h"
#include "LoopbackFetch.h"
#include "app/Form1.h"
#include "app/ProgramFolder.h"
#include "hostaddr/AddressTexts.h"
#include "platform/Stream.h"

namespace quarnel::test {
namespace {

const std::string kHelpMissing = "Файл помощи quarnel.mht не найден";

TEST(Help, OpensTheDocumentInTheProgramFolder)
{
    TFormHarness harness;
    WriteBytes(harness.PathOf("quarnel.mht"), {'M', 'I', 'M', 'E'});
    harness.Start();
    const size_t before = harness.Log().size();
    harness.Click(&TForm1::BitBtn3Click);
    EXPECT_EQ(harness.View.HelpOpened, std::vector<std::string>{harness.PathOf("quarnel.mht")});
    EXPECT_EQ(harness.Log().size(), before);
}

// The current directory holds a help file, the program folder does not: the one that
// counts is missing, once per click.
TEST(Help, AMissingDocumentIsReportedOncePerClickWhateverTheCurrentDirectory)
{
    TFormHarness harness;
    TFormHarness elsewhere;
    WriteBytes(elsewhere.PathOf("quarnel.mht"), {'M'});
    harness.Start();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(Utf8ToPath(elsewhere.Folder()));
    const size_t before = harness.Log().size();
    harness.Click(&TForm1::BitBtn3Click);
    harness.Click(&TForm1::BitBtn3Click);
    std::filesystem::current_path(previous);
    EXPECT_EQ(harness.LogSince(before), (std::vector<std::string>{kHelpMissing, kHelpMissing}));
    EXPECT_TRUE(harness.View.HelpOpened.empty());
}

TEST(Help, AFolderNamedLikeTheDocumentIsNoDocument)
{
    TFormHarness harness;
    ASSERT_TRUE(std::filesystem::create_directories(Utf8ToPath(harness.PathOf("quarnel.mht"))));
    harness.Start();
    harness.Click(&TForm1::BitBtn3Click);
    EXPECT_EQ(harness.Log().back(), kHelpMissing);
    EXPECT_TRUE(harness.View.HelpOpened.empty());
}

TEST(Help, IsFoundInAProgramFolderWithALongPath)
{
    TFormHarness harness;
    std::string relative;
    for (int depth = 0; depth < 12; ++depth)
        relative += std::string(100, static_cast<char>('a' + depth)) + NativeSeparator();
    ASSERT_TRUE(std::filesystem::create_directories(Utf8ToPath(harness.PathOf(relative))));
    const std::string help = harness.PathOf(relative + "quarnel.mht");
    ASSERT_GT(help.size(), 1200u);
    WriteBytes(help, {'M'});
    harness.ExecutableName = relative + "quarnel";
    harness.Start();
    harness.Click(&TForm1::BitBtn3Click);
    EXPECT_EQ(harness.View.HelpOpened, std::vector<std::string>{help});
}

TEST(Exit, ClosesTheWindowWithoutAsking)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(10, 31));
    harness.Start();
    harness.Click(&TForm1::BitBtn4Click);
    EXPECT_TRUE(harness.View.Closed);
    EXPECT_TRUE(harness.Failures.empty());
}

TEST(AddressCommand, WithTheAddressRightAndNothingToMendTheButtonAsksForNothing)
{
    TFormHarness harness;
    harness.PlayersAddressOnPort();
    harness.Start();
    const size_t before = harness.Log().size();
    harness.Click(&TForm1::BitBtn2Click);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{"IP адрес уже установлен: 192.168.1.16"});
    EXPECT_TRUE(harness.View.AddressButtonEnabled);
    EXPECT_FALSE(harness.View.Busy);
    EXPECT_EQ(harness.AddressProgramsLaunched, 0);
    EXPECT_TRUE(harness.Failures.empty());
}

// The command's pause must not freeze the window: the button is disabled and the cursor
// busy while the event loop goes on, and both come back once the pause is over.
TEST(AddressCommand, ThePauseKeepsTheEventLoopRunning)
{
    TFormHarness harness;
    harness.Start();
    const auto start = std::chrono::steady_clock::now();
    harness.Click(&TForm1::BitBtn2Click);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(harness.View.AddressButtonEnabled);
    EXPECT_TRUE(harness.View.Busy);
    EXPECT_TRUE(PumpUntil(
        harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
    EXPECT_FALSE(harness.View.Busy);
    EXPECT_TRUE(harness.Failures.empty());
}

// What the operator reads about the connection: the one being changed, before the pause;
// or, with no telling which, the candidates, at once and with nothing started but the
// connections window.
TEST(AddressCommand, NamesTheConnectionOrHandsTheChoiceToTheOperator)
{
    {
        TFormHarness harness;
        harness.Start();
        const size_t before = harness.Log().size();
        harness.Click(&TForm1::BitBtn2Click);
        EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{"Адрес 192.168.1.16 задаётся подключению «Ethernet 2»"});
        EXPECT_EQ(harness.AddressProgramsLaunched, 1);
        EXPECT_FALSE(harness.View.AddressButtonEnabled);
        EXPECT_TRUE(PumpUntil(
            harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
    }
    {
        TFormHarness harness;
        harness.AddressPlan = [](const TBenchSnapshot&, void* ownerWindow) {
            TAddressChangePlan plan = NetshAddressChangePlan(ownerWindow);
            plan.ChangeAddress.clear();
            plan.Connection.clear();
            plan.Candidates = {"Ethernet", "Ethernet 2"};
            return plan;
        };
        harness.Start();
        const size_t before = harness.Log().size();
        harness.Click(&TForm1::BitBtn2Click);
        const auto lines = harness.LogSince(before);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0],
            "Неясно, к какому подключению по кабелю присоединён плеер («Ethernet», «Ethernet 2»), адрес не изменён — "
            "выньте лишний кабель или задайте адрес вручную.");
        EXPECT_EQ(lines[1], AddressTexts::ChangeByHand);
        EXPECT_EQ(lines[2], AddressTexts::ChangeByHandPath);
        EXPECT_EQ(harness.AddressProgramsLaunched, 1) << "the connections window only";
        EXPECT_TRUE(harness.View.AddressButtonEnabled) << "no pause: nothing was changed";
        EXPECT_FALSE(harness.View.Busy);
    }
}

// The set-up that the Windows button plans for this firewall: the address, when it is
// not in place on the port, and the firewall's rule, behind one prompt.
std::function<TAddressChangePlan(const TBenchSnapshot&, void*)> WindowsPlan(const TFirewallVerdict& firewall, bool addressInPlace)
{
    return [firewall, addressInPlace](const TBenchSnapshot&, void* owner) {
        TAdapterChoice choice;
        choice.Chosen = TAdapterRecord{};
        choice.Chosen->Name = "Ethernet 2";
        choice.Chosen->PhysicalWired = true;
        choice.Candidates = {"Ethernet 2"};
        choice.AddressInPlace = addressInPlace;
        return WindowsSetUpPlan(owner, choice, firewall, "C:\\Техник\\quarnel\\quarnel.exe", false, WindowsSystemFolder());
    };
}

const TFirewallVerdict ClosedFirewall{
    .Known = true, .KeepsPlayersOut = true, .ButtonMends = true, .Lines = {"blocked"}, .AfterButtonLines = {}};

// A new folder is a new program for the firewall while last week's address stays: the
// button mends the firewall alone, with one prompt.
TEST(AddressCommand, TheFirewallIsMendedWhenTheAddressIsAlreadyRight)
{
    TFormHarness harness;
    harness.PlayersAddressOnPort();
    harness.Firewall = ClosedFirewall;
    harness.AddressPlan = WindowsPlan(*harness.Firewall, true);
    harness.Start();
    const size_t before = harness.Log().size();
    harness.Click(&TForm1::BitBtn2Click);
    EXPECT_EQ(harness.AddressProgramsLaunched, 1);
    EXPECT_EQ(harness.LogSince(before),
        (std::vector<std::string>{"Брандмауэру Windows задаётся правило, которое пропускает запросы плеера к этой программе.",
            "Сейчас Windows запросит права администратора: в окне «Контроль учетных записей» будет «Обработчик команд "
            "Windows», издатель Microsoft Windows, — это шаг загрузчика, ответьте «Да»."}));
    EXPECT_TRUE(PumpUntil(
        harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
    EXPECT_FALSE(harness.View.Busy);
    EXPECT_TRUE(harness.Failures.empty());
}

// While the elevated chain runs (its prompt open, or three slow netsh runs), the window
// goes on serving players; the outcome is read only when the chain has ended.
TEST(AddressCommand, PlayersAreServedWhileTheElevatedChainRuns)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(40000, 41));
    harness.Firewall = ClosedFirewall;
    harness.AddressPlan = WindowsPlan(*harness.Firewall, false);
    harness.HoldChain = true;
    harness.Start();
    harness.Click(&TForm1::BitBtn2Click);
    ASSERT_TRUE(harness.ChainRunning());
    const size_t before = harness.Log().size();

    const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort());
    EXPECT_TRUE(fetch.completed);
    EXPECT_EQ(fetch.bytes, Payload(40000, 41));
    EXPECT_TRUE(harness.ChainRunning()) << "the transfer ended while the chain still ran";
    EXPECT_FALSE(harness.View.AddressButtonEnabled);
    for (const auto& line : harness.LogSince(before))
        EXPECT_EQ(line.find("IP адрес"), std::string::npos) << "no outcome before the chain has ended: " << line;

    harness.PlayersAddressOnPort();
    const size_t released = harness.Log().size();
    harness.ReleaseChain();
    ASSERT_TRUE(PumpUntil(
        harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
    // The transfer's own closing lines may still come in between: the client has its
    // last block before the server's completion reaches the main thread, and until then
    // the transfer holds the hourglass.
    const auto after = harness.LogSince(released);
    EXPECT_NE(std::find(after.begin(), after.end(), "IP адрес изменен на: 192.168.1.16"), after.end());
    EXPECT_TRUE(PumpUntil(
        harness.View, [&] { return !harness.View.Busy; }, 20000))
        << "the hourglass stays after both the transfer and the command have ended";
}

// A refused prompt is told at once, in the rights lines, without the pause.
TEST(AddressCommand, ADeclinedPromptIsReportedAtOnce)
{
    TFormHarness harness;
    harness.Firewall = ClosedFirewall;
    harness.AddressPlan = WindowsPlan(*harness.Firewall, false);
    harness.ChainEnd = TChainEnd::Declined;
    harness.Start();
    const size_t before = harness.Log().size();
    harness.Click(&TForm1::BitBtn2Click);
    // Well within the 8 s pause that a launcher which cannot tell would wait for.
    ASSERT_TRUE(PumpUntil(
        harness.View, [&] { return harness.View.AddressButtonEnabled; }, 4000));
    const std::vector<std::string> expected = {
        "Адрес 192.168.1.16 задаётся подключению «Ethernet 2»",
        "Брандмауэру Windows задаётся правило, которое пропускает запросы плеера к этой программе.",
        AddressTexts::RightsPromptAhead,
        "IP адрес не изменен, текущий: 10.20.30.40",
        AddressTexts::RightsNeeded,
        // The same press answered «Да» helps first: said before the way by hand.
        AddressTexts::DeclinedPressAgainWithFirewall,
        AddressTexts::ChangeByHand,
        AddressTexts::ChangeByHandPath,
        "Текущий IP адрес: 10.20.30.40",
    };
    EXPECT_EQ(harness.LogSince(before), expected);
    EXPECT_EQ(harness.AddressProgramsLaunched, 2) << "the set-up, then the connections window";
    EXPECT_FALSE(harness.View.Busy);
}

// The firewall's new verdict reaches the window twice when the button's set-up opens it:
// in the picture the rule's registry change wakes, while the set-up still runs, and in
// the outcome read after it. The log tells the change once, in the button's words; a
// prompt answered «Нет» tells no outcome, and the change seen meanwhile (the technician
// allowed the program in Windows' own prompt) is said when the command ends.
TEST(AddressCommand, AFirewallOpenedDuringTheSetUpIsToldOnce)
{
    struct Case {
        TChainEnd End;
        std::string Line;
        std::string Untold;
    };
    const Case cases[] = {
        {TChainEnd::Ended, AddressTexts::FirewallOpened, AddressTexts::FirewallNowLetsIn},
        {TChainEnd::Declined, AddressTexts::FirewallNowLetsIn, AddressTexts::FirewallOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        TFormHarness harness;
        harness.PlayersAddressOnPort();
        harness.Firewall = ClosedFirewall;
        harness.AddressPlan = WindowsPlan(*harness.Firewall, true);
        harness.HoldChain = true;
        harness.ChainEnd = c.End;
        harness.Start();
        const size_t before = harness.Log().size();
        harness.Click(&TForm1::BitBtn2Click);
        ASSERT_TRUE(harness.ChainRunning());
        TFirewallVerdict letsIn;
        letsIn.Known = true;
        harness.Firewall = letsIn;
        harness.ShowBench();
        harness.ReleaseChain();
        ASSERT_TRUE(PumpUntil(
            harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
        const auto lines = harness.LogSince(before);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.Line), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.Untold), 0);
        // Later pictures of the same verdict add nothing.
        const size_t told = harness.Log().size();
        harness.ShowBench();
        EXPECT_EQ(harness.Log().size(), told);
        EXPECT_TRUE(harness.Failures.empty());
    }
}

// The gateway earlier versions set is taken away with the address already in place, and
// whether it has gone is read from the picture drawn after the set-up, of the same port.
TEST(AddressCommand, TheOldGatewaysRemovalIsReadFromThePictureDrawnAfterTheStep)
{
    for (const bool goes : {true, false}) {
        TFormHarness harness;
        harness.PlayersAddressOnPort();
        harness.Adapters.front().LoadersOldGateway = true;
        TFirewallVerdict letsIn;
        letsIn.Known = true;
        harness.Firewall = letsIn;
        harness.AddressPlan = [](const TBenchSnapshot& bench, void* owner) {
            return WindowsSetUpPlan(
                owner, bench.Choice, *bench.Firewall, "C:\\Техник\\quarnel\\quarnel.exe", false, WindowsSystemFolder());
        };
        harness.HoldChain = true;
        harness.Start();
        const size_t before = harness.Log().size();
        harness.Click(&TForm1::BitBtn2Click);
        ASSERT_TRUE(harness.ChainRunning()) << goes;
        const int looks = harness.LooksAsked;
        harness.Adapters.front().LoadersOldGateway = !goes;
        harness.ReleaseChain();
        ASSERT_TRUE(PumpUntil(
            harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000))
            << goes;
        EXPECT_GT(harness.LooksAsked, looks) << "the outcome is read from a fresh look";
        const auto lines = harness.LogSince(before);
        const std::string removing = std::string(AddressTexts::OldGatewayHead) + "Ethernet 2" + AddressTexts::OldGatewayTail;
        const std::string outcome = std::string(AddressTexts::OldGatewayHead) + "Ethernet 2"
            + (goes ? AddressTexts::OldGatewayGoneTail : AddressTexts::OldGatewayStayedTail);
        EXPECT_NE(std::find(lines.begin(), lines.end(), removing), lines.end()) << goes;
        EXPECT_NE(std::find(lines.begin(), lines.end(), outcome), lines.end()) << goes;
        EXPECT_FALSE(harness.View.Busy) << goes;
        EXPECT_TRUE(harness.Failures.empty()) << goes;
    }
}

} // namespace
} // namespace quarnel::test
