#include "hostaddr/StaticAddressCommand.h"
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

const std::string NetshStart = "start netsh.exe verb=open parameters=[" + std::string(NetshParameters) + "] show=0 owner=window";
const std::string ConnectionsStart
    = "start rundll32.exe verb=open parameters=[shell32,Control_RunDLL ncpa.cpl] show=5 owner=none";

TAddressChangePlan LinuxWithoutEditor(void*)
{
    TLinuxNetworkFacts facts;
    facts.WiredInterface = "enp3s0";
    return LinuxAddressChangePlan(facts);
}

struct TCommandCase {
    const char* Name;
    std::deque<std::string> Addresses; // what GetLocalIP gives, call by call
    TAddressChangePlan (*Plan)(void*);
    TTimeline UntilWait; // up to the pause: no further until it ends
    TTimeline AfterWait;
};

const TTimeline StartChange = {"read address", "button disabled", "cursor busy", NetshStart, "wait 8000 ms"};

const std::vector<TCommandCase> CommandCases = {
    {"address already set", {"192.168.1.16"}, NetshAddressChangePlan,
        {"read address", "log: IP адрес уже установлен: 192.168.1.16"}, {}},
    {"change succeeds", {"10.0.0.5", "192.168.1.16"}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес изменен на: 192.168.1.16", "cursor default", "button enabled"}},
    {"change fails", {"10.0.0.5", "10.0.0.5", "10.0.0.7"}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес не изменен, текущий: 10.0.0.5", "log: Для изменения необходимы права Администратора",
            "log: Или поменяйте IP адрес через \"Сетевые подключения\"", ConnectionsStart, "read address",
            "log: Текущий IP адрес: 10.0.0.7", "cursor default", "button enabled"}},
    {"no address at all", {"", "", ""}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес не изменен, текущий: ", "log: Для изменения необходимы права Администратора",
            "log: Или поменяйте IP адрес через \"Сетевые подключения\"", ConnectionsStart, "read address",
            "log: Текущий IP адрес: ", "cursor default", "button enabled"}},
    {"no address, then the change succeeds", {"", "192.168.1.16"}, NetshAddressChangePlan, StartChange,
        {"read address", "log: IP адрес изменен на: 192.168.1.16", "cursor default", "button enabled"}},
    {"192.168.1.160 is not the required address", {"192.168.1.160", "192.168.1.160", "192.168.1.160"}, NetshAddressChangePlan,
        StartChange,
        {"read address", "log: IP адрес не изменен, текущий: 192.168.1.160", "log: Для изменения необходимы права Администратора",
            "log: Или поменяйте IP адрес через \"Сетевые подключения\"", ConnectionsStart, "read address",
            "log: Текущий IP адрес: 192.168.1.160", "cursor default", "button enabled"}},
    {"Linux without a connections window", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}, LinuxWithoutEditor,
        {"read address", "button disabled", "cursor busy",
            "start pkexec ip addr add 192.168.1.16/24 dev enp3s0 show=0 owner=none", "wait 8000 ms"},
        {"read address", "log: IP адрес не изменен, текущий: 10.0.0.5", "log: Для изменения необходимы права Администратора",
            "log: Или поменяйте IP адрес через \"Сетевые подключения\"", "read address", "log: Текущий IP адрес: 10.0.0.5",
            "cursor default", "button enabled"}},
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
    launcher.Answer = "w1:802-11-wireless:wlp2s0\ne1:802-3-ethernet:eno1\n";

    RunStaticAddressCommand(host, launcher);
#ifdef _WIN32
    // The connection's name is this machine's; which name is chosen is told elsewhere.
    const std::string connection = ChooseNetshConnection(ListNetworkAdapters());
    const TTimeline expected = {"read address", "button disabled", "cursor busy",
        "start netsh.exe verb=open parameters=[" + NetshParametersFor(connection) + "] show=0 owner=window", "wait 8000 ms"};
    EXPECT_EQ(timeline, expected);
#else
    const TTimeline expected = {"read address", "button disabled", "cursor busy",
        "ask nmcli -t -f UUID,TYPE,DEVICE connection show show=0 owner=none within 5000 ms",
        "start nmcli connection modify uuid e1 ipv4.method manual ipv4.addresses 192.168.1.16/24 ipv4.gateway '' "
        "ipv4.never-default yes show=0 owner=none then nmcli connection up uuid e1 show=0 owner=none",
        "wait 8000 ms"};
    EXPECT_EQ(timeline, expected);
#endif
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

} // namespace
} // namespace quarnel
