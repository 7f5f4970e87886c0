// The commands on the right panel: help, exit and the address command.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

#include "FormHarness.h"
#include "app/Form1.h"
#include "app/ProgramFolder.h"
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

TEST(AddressCommand, TheButtonRunsTheCommandWhenTheAddressIsAlreadyRight)
{
    TFormHarness harness;
    harness.LocalIP = "192.168.1.16";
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
    EXPECT_TRUE(PumpUntil(harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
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
        EXPECT_TRUE(PumpUntil(harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
    }
    {
        TFormHarness harness;
        harness.AddressPlan = [](void* ownerWindow) {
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
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Не ясно, к какому подключению присоединен плеер, адрес не изменен. Подключения по кабелю: «Ethernet», «Ethernet 2»");
        EXPECT_EQ(harness.AddressProgramsLaunched, 1) << "the connections window only";
        EXPECT_TRUE(harness.View.AddressButtonEnabled) << "no pause: nothing was changed";
        EXPECT_FALSE(harness.View.Busy);
    }
}

} // namespace
} // namespace quarnel::test
