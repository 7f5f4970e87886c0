#include "hostaddr/StaticAddressCommand.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/LinuxAddressPlan.h"
#include "hostaddr/NetshConnection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// Everything the command does to the window and the system, in the order it happens.
using TTimeline = std::vector<std::string>;

int WindowHandle; // stands for the main window: only its address is used

std::string Describe(const TProgramLaunch& program)
{
    std::string text = program.Program;
    if (!program.Verb.empty())
        text += " verb=" + program.Verb;
    if (!program.Parameters.empty())
        text += " parameters=[" + program.Parameters + "]";
    for (const auto& argument : program.Arguments)
        text += " " + (argument.empty() ? std::string("''") : argument);
    text += " show=" + std::to_string(static_cast<int>(program.Show));
    text += program.Owner == &WindowHandle ? " owner=window" : program.Owner ? " owner=other" : " owner=none";
    return text;
}

class TFakeHost : public TAddressCommandHost {
public:
    TFakeHost(TTimeline& timeline, std::deque<std::string> addresses)
        : timeline_(timeline)
        , addresses_(std::move(addresses))
    {
    }

    std::string GetLocalIP() override
    {
        timeline_.push_back("read address");
        if (addresses_.empty())
            throw std::logic_error("the address was read more often than the case expects");
        std::string next = addresses_.front();
        addresses_.pop_front();
        return next;
    }
    void AppendLog(const std::string& utf8Line) override { timeline_.push_back("log: " + utf8Line); }
    void SetAddressButtonEnabled(bool enabled) override
    {
        ButtonEnabled = enabled;
        timeline_.push_back(enabled ? "button enabled" : "button disabled");
    }
    void SetBusyCursor(bool busy) override
    {
        Busy = busy;
        timeline_.push_back(busy ? "cursor busy" : "cursor default");
    }
    void WaitThen(int milliseconds, std::function<void()> then) override
    {
        timeline_.push_back("wait " + std::to_string(milliseconds) + " ms");
        pending_.push_back(std::move(then));
    }
    void* OwnerWindow() override { return &WindowHandle; }

    // Ends the waits that have been asked for so far, as the event loop would.
    void EndWaits()
    {
        auto ending = std::move(pending_);
        pending_.clear();
        for (auto& then : ending)
            then();
    }
    std::size_t PendingWaits() const { return pending_.size(); }

    bool ButtonEnabled = true;
    bool Busy = false;

private:
    TTimeline& timeline_;
    std::deque<std::string> addresses_;
    std::vector<std::function<void()>> pending_;
};

class TRecordingLauncher : public TProgramLauncher {
public:
    explicit TRecordingLauncher(TTimeline& timeline)
        : timeline_(timeline)
    {
    }
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override
    {
        std::string text = "start ";
        for (std::size_t index = 0; index < programs.size(); ++index)
            text += (index ? " then " : "") + Describe(programs[index]);
        timeline_.push_back(text);
    }
    std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs) override
    {
        timeline_.push_back("ask " + Describe(program) + " within " + std::to_string(timeoutMs) + " ms");
        return Answer;
    }

    std::optional<std::string> Answer;

private:
    TTimeline& timeline_;
};

const std::string NetshStart
    = "start netsh.exe verb=open parameters=[" + NetshParametersFor(LocalAreaConnectionName) + "] show=0 owner=window";
const std::string NamesOldConnection = "log: Адрес 192.168.1.16 задаётся подключению «Подключение по локальной сети»";
// The failure lines speak of the system the loader runs on.
const std::string RightsNeeded = std::string("log: ") + AddressTexts::RightsNeeded;
const std::string ChangeByHand = std::string("log: ") + AddressTexts::ChangeByHand;
const std::string ConnectionsStart
    = "start rundll32.exe verb=open parameters=[shell32,Control_RunDLL ncpa.cpl] show=5 owner=none";

TAddressChangePlan LinuxWithoutEditor(void*)
{
    TLinuxNetworkFacts facts;
    facts.WiredInterface = "enp3s0";
    facts.PkexecInstalled = true;
    return LinuxAddressChangePlan(facts);
}
TAddressChangePlan LinuxWithoutPkexec(void*)
{
    TLinuxNetworkFacts facts;
    facts.WiredInterface = "enp3s0";
    return LinuxAddressChangePlan(facts);
}

// The port that was changed holds the address, or another port does and it does not.
TAddressChangePlan PortGotTheAddress(void* owner)
{
    TAddressChangePlan plan = NetshAddressChangePlan(owner, "Ethernet 2");
    plan.ConnectionHasAddress = [] { return true; };
    plan.OutcomeLines = [] { return std::vector<std::string>{"firewall opened"}; };
    return plan;
}
TAddressChangePlan AnotherPortHasTheAddress(void* owner)
{
    TAddressChangePlan plan = NetshAddressChangePlan(owner, "Ethernet 2");
    plan.ConnectionHasAddress = [] { return false; };
    return plan;
}

// No port could be chosen: the plan runs nothing.
TAddressChangePlan TwoPortsNoTelling(void* owner)
{
    TAddressChangePlan plan = NetshAddressChangePlan(owner);
    plan.ChangeAddress.clear();
    plan.Connection.clear();
    plan.Candidates = {"Ethernet", "Плеер «2»"};
    return plan;
}
TAddressChangePlan NameNotUsable(void* owner)
{
    TAddressChangePlan plan = TwoPortsNoTelling(owner);
    plan.Candidates = {"Порт 100%"};
    return plan;
}
TAddressChangePlan NoWiredPort(void* owner)
{
    TAddressChangePlan plan = TwoPortsNoTelling(owner);
    plan.Candidates.clear();
    return plan;
}

struct TCommandCase {
    const char* Name;
    std::deque<std::string> Addresses; // what GetLocalIP gives, call by call
    TAddressChangePlan (*Plan)(void*);
    TTimeline UntilWait; // up to the pause: no further until it ends
    TTimeline AfterWait;
};

const TTimeline StartChange = {"read address", "button disabled", "cursor busy", NamesOldConnection, NetshStart, "wait 8000 ms"};
const std::string Ethernet2Start = "start netsh.exe verb=open parameters=[" + NetshParametersFor("Ethernet 2") + "] show=0 owner=window";
const TTimeline StartEthernet2 = {"read address", "button disabled", "cursor busy",
    "log: Адрес 192.168.1.16 задаётся подключению «Ethernet 2»", Ethernet2Start, "wait 8000 ms"};

const std::vector<TCommandCase> CommandCases = {
    {"address already set", {"192.168.1.16"}, NetshAddressChangePlan,
        {"read address", "log: IP адрес уже установлен: 192.168.1.16"}, {}},
    {"change succeeds", {"10.0.0.5", "192.168.1.16"}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес изменен на: 192.168.1.16", "cursor default", "button enabled"}},
    {"change fails", {"10.0.0.5", "10.0.0.5", "10.0.0.7"}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес не изменен, текущий: 10.0.0.5", RightsNeeded,
            ChangeByHand, ConnectionsStart, "read address",
            "log: Текущий IP адрес: 10.0.0.7", "cursor default", "button enabled"}},
    {"no address at all", {"", "", ""}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес не изменен, текущий: ", RightsNeeded,
            ChangeByHand, ConnectionsStart, "read address",
            "log: Текущий IP адрес: ", "cursor default", "button enabled"}},
    {"no address, then the change succeeds", {"", "192.168.1.16"}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес изменен на: 192.168.1.16", "cursor default", "button enabled"}},
    {"192.168.1.160 is not the required address", {"192.168.1.160", "192.168.1.160", "192.168.1.160"}, NetshAddressChangePlan,
        StartChange,
        {"read address", "log: IP адрес не изменен, текущий: 192.168.1.160", RightsNeeded,
            ChangeByHand, ConnectionsStart, "read address",
            "log: Текущий IP адрес: 192.168.1.160", "cursor default", "button enabled"}},
    {"Linux without a connections window", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}, LinuxWithoutEditor,
        {"read address", "button disabled", "cursor busy",
            "log: Адрес 192.168.1.16 задаётся подключению «enp3s0»",
            "start pkexec sh -c ip address replace 192.168.1.16/24 dev enp3s0 && ip link set dev enp3s0 up show=0 owner=none",
            "wait 8000 ms"},
        {"read address", "log: IP адрес не изменен, текущий: 10.0.0.5", RightsNeeded,
            ChangeByHand, "read address", "log: Текущий IP адрес: 10.0.0.5",
            "cursor default", "button enabled"}},
    {"Linux without pkexec: the one command to run as root", {"10.0.0.5"}, LinuxWithoutPkexec,
        {"read address", "button disabled", "cursor busy",
            "log: Адрес не изменён: программа pkexec, которая запрашивает права администратора, не установлена, поэтому "
            "выполните от имени root (например, через sudo) команду: sh -c 'ip address replace 192.168.1.16/24 dev enp3s0 && ip "
            "link set dev enp3s0 up'",
            "cursor default", "button enabled"},
        {}},
    {"the changed port holds the address", {"10.0.0.5", "192.168.1.16"}, PortGotTheAddress, StartEthernet2,
        {"read address", "log: firewall opened", "log: IP адрес изменен на: 192.168.1.16", "cursor default", "button enabled"}},
    {"the address is on another port, not the changed one", {"10.0.0.5", "192.168.1.16", "192.168.1.16"},
        AnotherPortHasTheAddress, StartEthernet2,
        {"read address", "log: IP адрес не изменен, текущий: 192.168.1.16", RightsNeeded, ChangeByHand, ConnectionsStart,
            "read address", "log: Текущий IP адрес: 192.168.1.16", "cursor default", "button enabled"}},
    // Nothing is run and there is nothing to wait for.
    {"no telling which port", {"10.0.0.5"}, TwoPortsNoTelling,
        {"read address", "button disabled", "cursor busy",
            "log: Не ясно, к какому подключению присоединен плеер, адрес не изменен. Подключения по кабелю: «Ethernet», "
            "«Плеер «2»»",
            ChangeByHand, ConnectionsStart, "cursor default", "button enabled"},
        {}},
    {"the port's name cannot go on a command line", {"10.0.0.5"}, NameNotUsable,
        {"read address", "button disabled", "cursor busy",
            "log: Имя подключения «Порт 100%» нельзя передать программе смены адреса, адрес не изменен", ChangeByHand,
            ConnectionsStart, "cursor default", "button enabled"},
        {}},
    {"no wired port at all", {"10.0.0.5"}, NoWiredPort,
        {"read address", "button disabled", "cursor busy", "log: Подключение по кабелю (Ethernet) не найдено, адрес не изменен",
            ChangeByHand, ConnectionsStart, "cursor default", "button enabled"},
        {}},
};

void PrintTo(const TCommandCase& check, std::ostream* out)
{
    *out << check.Name;
}

class StaticAddressCommand : public testing::TestWithParam<TCommandCase> { };

TEST_P(StaticAddressCommand, DoesEachStepInOrderAndWaitsWithoutBlocking)
{
    const auto& check = GetParam();
    TTimeline timeline;
    TFakeHost host(timeline, check.Addresses);
    TRecordingLauncher launcher(timeline);

    RunStaticAddressCommand(host, launcher, check.Plan);
    EXPECT_EQ(timeline, check.UntilWait);
    bool changing = !check.AfterWait.empty();
    EXPECT_EQ(host.PendingWaits(), changing ? 1u : 0u);
    EXPECT_EQ(host.ButtonEnabled, !changing) << "the button is disabled for the whole wait, and only then";
    EXPECT_EQ(host.Busy, changing) << "the hourglass shows for the whole wait, and only then";

    timeline.clear();
    host.EndWaits();
    EXPECT_EQ(timeline, check.AfterWait);
    EXPECT_TRUE(host.ButtonEnabled);
    EXPECT_FALSE(host.Busy);
    EXPECT_EQ(host.PendingWaits(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaticAddressCommand, testing::ValuesIn(CommandCases), [](const testing::TestParamInfo<TCommandCase>& info) {
        std::string name;
        for (const char* letter = info.param.Name; *letter; ++letter)
            name += std::isalnum(static_cast<unsigned char>(*letter)) ? *letter : '_';
        return name;
    });

TEST(StaticAddressCommandPlan, IsMadeOnlyWhenTheAddressMustChange)
{
    for (const std::string& address : {std::string("192.168.1.16"), std::string("192.168.1.160")}) {
        TTimeline timeline;
        TFakeHost host(timeline, {address, "192.168.1.16"});
        TRecordingLauncher launcher(timeline);
        std::vector<void*> owners;
        RunStaticAddressCommand(host, launcher, [&owners](void* owner) {
            owners.push_back(owner);
            return TAddressChangePlan{};
        });
        EXPECT_EQ(owners, address == "192.168.1.16" ? std::vector<void*>{} : std::vector<void*>{&WindowHandle}) << address;
    }
}

TEST(StaticAddressCommandPlan, AFailingPlanLeavesTheButtonUsable)
{
    TTimeline timeline;
    TFakeHost host(timeline, {"10.0.0.5"});
    TRecordingLauncher launcher(timeline);
    auto failing = [](void*) -> TAddressChangePlan { throw std::runtime_error("cannot look at the network"); };

    EXPECT_THROW(RunStaticAddressCommand(host, launcher, failing), std::runtime_error);
    EXPECT_TRUE(host.ButtonEnabled);
    EXPECT_FALSE(host.Busy);
    EXPECT_EQ(host.PendingWaits(), 0u);
}

// The platform's own plan, with a launcher that starts nothing: on Linux even the
// question to NetworkManager goes through it.
TEST(SystemAddressChangePlan, ChangesTheAddressWithThisPlatformsTools)
{
    TTimeline timeline;
    TFakeHost host(timeline, {"10.0.0.5"});
    TRecordingLauncher launcher(timeline);
    launcher.Answer = "Дом:w1:802-11-wireless:wlp2s0\nПлеер:e1:802-3-ethernet:no-such-port0\n";

    RunStaticAddressCommand(host, launcher);
#ifdef _WIN32
    // The connection is this machine's, and so is the choice; which one is chosen is
    // told elsewhere. Whatever it is, nothing but the one set-up step is started.
    for (const auto& step : timeline)
        EXPECT_TRUE(step.rfind("start ", 0) != 0 || step.rfind("start cmd.exe verb=", 0) == 0 || step.rfind("start rundll32.exe", 0) == 0)
            << step;
    ASSERT_GE(timeline.size(), 4u);
#else
    // This machine's own ports decide the choice; the questions come first, in order.
    ASSERT_GE(timeline.size(), 6u);
    EXPECT_EQ(timeline[3], "ask nmcli -t -f NAME,UUID,TYPE,DEVICE connection show show=0 owner=none within 5000 ms");
    EXPECT_EQ(timeline[4], "ask nmcli -t -f DEVICE,TYPE,STATE device show=0 owner=none within 5000 ms");
    // The answer's only wired profile is bound to no port of this machine: never changed.
    for (const auto& step : timeline) {
        if (step.rfind("start ", 0) == 0)
            EXPECT_EQ(step.find("uuid e1"), std::string::npos) << step;
    }
#endif
    const TTimeline start = {"read address", "button disabled", "cursor busy"};
    EXPECT_EQ(TTimeline(timeline.begin(), timeline.begin() + 3), start);
}

// The network shell receives these bytes; the connection name is spelled out in UTF-8
// here so that a source file read in another encoding cannot hide a difference.
TEST(NetshParameters, AreExactlyTheNetworkShellsCommand)
{
    const std::string expected
        = " interface ip set address name=\"\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5"
          "\xD0\xBD\xD0\xB8\xD0\xB5 \xD0\xBF\xD0\xBE \xD0\xBB\xD0\xBE\xD0\xBA\xD0\xB0\xD0\xBB\xD1\x8C\xD0\xBD"
          "\xD0\xBE\xD0\xB9 \xD1\x81\xD0\xB5\xD1\x82\xD0\xB8\" static  192.168.1.16 255.255.255.0 192.168.1.1 1";
    const std::string actual = NetshParameters;
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index)
        ASSERT_EQ(actual[index], expected[index]) << "first difference at byte " << index;

    std::size_t characters = 0;
    for (unsigned char byte : actual)
        characters += (byte & 0xC0) != 0x80; // count lead bytes, not continuations
    EXPECT_EQ(characters, 111u);
}

// The failure path sends the operator to this system's own tools, in its own words.
TEST(AddressTexts, FailureLinesSpeakOfTheSystemTheLoaderRunsOn)
{
    const std::string rights = AddressTexts::RightsNeeded;
    const std::string byHand = AddressTexts::ChangeByHand;
#ifdef _WIN32
    EXPECT_EQ(rights, "Для изменения необходимы права Администратора");
    EXPECT_EQ(byHand, "Или поменяйте IP адрес через \"Сетевые подключения\"");
#else
    for (const std::string& windowsOnly : {"Администратора", "Сетевые подключения", "Windows"}) {
        EXPECT_EQ(rights.find(windowsOnly), std::string::npos) << windowsOnly;
        EXPECT_EQ(byHand.find(windowsOnly), std::string::npos) << windowsOnly;
    }
    EXPECT_NE(byHand.find("nm-connection-editor"), std::string::npos);
#endif
}

} // namespace
} // namespace quarnel
