#include "hostaddr/StaticAddressCommand.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/BoundedBenchReading.h"
#include "hostaddr/LinuxAddressPlan.h"
#include "hostaddr/NetshConnection.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// A verdict read, with nothing to say.
TFirewallVerdict KnownVerdict()
{
    TFirewallVerdict verdict;
    verdict.Known = true;
    return verdict;
}

// Everything the command does to the window and the system, in the order it happens.
using TTimeline = std::vector<std::string>;

int WindowHandle; // stands for the main window: only its address is used

// The set-up chain as the operator would read it: which connection gets the address,
// and whether the firewall's rule follows.
std::string DescribeChain(const std::string& parameters)
{
    // The chain is reduced to marks, so the cases do not depend on its exact quoting. A chain
    // holding set address name="Ethernet 2" with gateway=none becomes " address «Ethernet 2»";
    // without gateway=none the words " keeping the gateway" follow, which no case expects.
    std::string text;
    const std::string name = "set address name=\"";
    if (auto at = parameters.find(name); at != std::string::npos) {
        at += name.size();
        text += " address «" + parameters.substr(at, parameters.find('"', at) - at) + "»";
        if (parameters.find("gateway=none") == std::string::npos)
            text += " keeping the gateway";
    }
    // The firewall's mark comes after the address's in the text whatever their order in the chain,
    // so these descriptions do not check that order.
    if (parameters.find("advfirewall firewall add rule") != std::string::npos)
        text += " firewall";
    return text;
}

// Makes one comparable line of a launch. Only cmd.exe has its parameters reduced to marks; other
// programs show theirs in full. An empty verb or parameter string is left out, while an empty
// argument appears as '' so that it cannot go unnoticed.
std::string Describe(const TProgramLaunch& program)
{
    std::string text = program.Program;
    if (!program.Verb.empty())
        text += " verb=" + program.Verb;
    if (program.Program.ends_with("\\cmd.exe"))
        text += DescribeChain(program.Parameters);
    else if (!program.Parameters.empty())
        text += " parameters=[" + program.Parameters + "]";
    for (const auto& argument : program.Arguments)
        text += " " + (argument.empty() ? std::string("''") : argument);
    text += " show=" + std::to_string(static_cast<int>(program.Show));
    // The owner is compared by address only: the fake window's, some other one, or null for none.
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
    std::function<void(std::function<void()>)> MainThreadHandOver() override
    {
        return [this](std::function<void()> then) {
            timeline_.push_back("hand over");
            pending_.push_back(std::move(then));
        };
    }
    void* OwnerWindow() override { return &WindowHandle; }
    // A fresh look at the bench, held until the test answers it when DeferLooks is set.
    void LookAgainThen(std::function<void()> then) override
    {
        if (!DeferLooks) {
            then();
            return;
        }
        timeline_.push_back("look again");
        looks_.push_back(std::move(then));
    }
    void AnswerLooks()
    {
        auto due = std::move(looks_);
        looks_.clear();
        for (auto& then : due)
            then();
    }
    bool DeferLooks = false;

    // Serves the hand-overs and ends the waits, as the event loop would, until none is
    // left (a few rounds at most: a hand-over may ask for a wait).
    void ServeEventLoop()
    {
        // An unwatched change needs two rounds: the first runs the hand-over, which asks for the
        // pause, and the second runs what follows the pause. The limit of four keeps a command
        // that goes on queueing from looping for ever; what it leaves shows in Pending.
        for (int round = 0; round < 4 && !pending_.empty(); ++round) {
            // The callbacks are taken out before they run because they may add to pending_, which
            // would upset a loop over it. A moved-from vector has no promised content, hence the
            // clear.
            auto due = std::move(pending_);
            pending_.clear();
            for (auto& then : due)
                then();
        }
    }
    std::size_t Pending() const { return pending_.size(); }

    bool ButtonEnabled = true;
    bool Busy = false;

private:
    TTimeline& timeline_;
    std::deque<std::string> addresses_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> looks_;
};

// Records what is started. A watching launcher holds the chain's end until the test
// ends it; the others are the base class's, which cannot tell.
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
    void RunInOrderAndReport(
        const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainReport)> reported) override
    {
        if (!Watches) {
            TProgramLauncher::RunInOrderAndReport(programs, timeoutMs, std::move(reported));
            return;
        }
        LaunchInOrder(programs);
        timeline_.back() += " within " + std::to_string(timeoutMs) + " ms";
        ended_ = std::move(reported);
    }
    std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs) override
    {
        timeline_.push_back("ask " + Describe(program) + " within " + std::to_string(timeoutMs) + " ms");
        return Answer;
    }
    void End(const TChainReport& report)
    {
        ASSERT_TRUE(ended_) << "no chain runs";
        auto ended = std::move(ended_);
        ended_ = nullptr;
        told_ = ended;
        ended(report);
    }
    // The second report of a chain told TimedOut, as a watching launcher gives it.
    void EndLate(std::vector<int> exitCodes)
    {
        ASSERT_TRUE(told_) << "no chain has ended";
        told_({TChainEnd::Ended, std::move(exitCodes), true});
    }
    bool ChainRuns() const { return static_cast<bool>(ended_); }

    // Set for each case from whether it names an end: true holds the report back until End is
    // called, false leaves it to the base class.
    bool Watches = false;
    std::optional<std::string> Answer;

private:
    TTimeline& timeline_;
    std::function<void(TChainReport)> ended_;
    std::function<void(TChainReport)> told_;
};

// Rights refused without a prompt, in the words of the system the loader runs on.
#ifdef _WIN32
const std::string RefusedLine = AddressTexts::RightsRefusedByPolicy;
#else
const std::string RefusedLine = AddressTexts::RightsRefused;
#endif

// The failure path speaks of the system the loader runs on.
const std::string RightsNeeded = std::string("log: ") + AddressTexts::RightsNeeded;
const std::string ChangeByHand = std::string("log: ") + AddressTexts::ChangeByHand;
const std::string ChangeByHandPath = std::string("log: ") + AddressTexts::ChangeByHandPath;
const std::string ConnectionsStart
    = "start C:\\Windows\\System32\\rundll32.exe verb=open parameters=[shell32,Control_RunDLL ncpa.cpl] show=5 owner=none";
// The plan of old names the programs bare, as it always has.
const std::string BareConnectionsStart
    = "start rundll32.exe verb=open parameters=[shell32,Control_RunDLL ncpa.cpl] show=5 owner=none";

// The folder's Cyrillic name puts text beyond ASCII into the program path that the firewall part
// of the plan receives.
const std::string ProgramPath = "C:\\Users\\Техник\\Desktop\\quarnel\\quarnel.exe";

// Marked as physical and wired, which is what makes it a port the player's cable could be in.
// Without addresses it is a port that still needs one.
TAdapterRecord Port(const std::string& name, std::vector<std::string> addresses = {})
{
    TAdapterRecord port;
    port.Name = name;
    port.PhysicalWired = true;
    port.Addresses = std::move(addresses);
    return port;
}

TAdapterChoice Chosen(const TAdapterRecord& port)
{
    TAdapterChoice choice;
    choice.Chosen = port;
    choice.Candidates = {port.Name};
    choice.AddressInPlace = HasPlayersAddress(port);
    return choice;
}

// The verdict that makes a plan include the firewall: its state is known, it blocks, and the
// button can put that right.
const TFirewallVerdict Blocks{.Known = true, .KeepsPlayersOut = true, .ButtonMends = true, .Lines = {}, .AfterButtonLines = {}};
// Known and not blocking, so the plan leaves the firewall alone, and the log may say that nothing
// needs changing.
const TFirewallVerdict LetsIn{.Known = true, .KeepsPlayersOut = false, .ButtonMends = false, .Lines = {}, .AfterButtonLines = {}};
// With nothing known, the log may say that the address is in place but not that there is nothing
// to change.
const TFirewallVerdict Unknown{};

// The Windows set-up for this choice and firewall, elevated through the prompt, with the
// outcome the system would show afterwards.
// What the system shows after the set-up: whether the connection has the address, and
// whether the old gateway has gone.
struct TAfterwards {
    // The defaults describe a set-up that worked, so a case names only what goes wrong.
    bool AddressArrives = true;
    bool OldGatewayGoes = true;
};

// Returns a function that builds the plan once the command calls it with the owner window.
// Everything is captured by value because the case tables keep these functions long after the
// arguments have gone.
std::function<TAddressChangePlan(void*)> Windows(TAdapterChoice choice, TFirewallVerdict firewall, TAfterwards afterwards = {})
{
    return [choice, firewall, afterwards](void* owner) {
        // The real planner is under test here, too. The fixed system folder makes the expected
        // lines the same on any machine, and false stands for "not elevated yet", which gives the
        // verb runas.
        TAddressChangePlan plan = WindowsSetUpPlan(owner, choice, firewall, ProgramPath, false, "C:\\Windows\\System32");
        // The looks at the real system are replaced by prepared answers, but only where the plan
        // names something to look at. A plan without a connection keeps its check as the planner
        // left it.
        if (!plan.Connection.empty())
            plan.ConnectionHasAddress = [afterwards] { return afterwards.AddressArrives; };
        if (!plan.RemovesOldGatewayFrom.empty())
            plan.OldGatewayGone = [afterwards] { return afterwards.OldGatewayGoes; };
        // Stands for a fresh reading of the firewall. Finding this line in a timeline shows that
        // the outcome was asked for after the set-up, and a plan that leaves the firewall alone
        // never gives it.
        if (plan.MendsFirewall)
            plan.OutcomeLines = [] { return std::vector<std::string>{"firewall now lets players in"}; };
        return plan;
    };
}

// Windows Firewall off on Public: another firewall decides, and nothing is claimed.
TFirewallVerdict FirewallOffOnPublic()
{
    // The verdict is drawn from facts by JudgeFirewallFacts, not written by hand, so the case
    // covers judging and reporting together. Only the Public profile is current, and it is the one
    // switched off.
    TFirewallFacts facts;
    facts.CurrentProfiles = ProfileBit(TFirewallProfile::Public);
    facts.Of(TFirewallProfile::Public).Enabled = false;
    return JudgeFirewallFacts(facts, ProgramPath, {});
}

// The ip way through pkexec, with no connections window; afterwards the port has the
// address or not.
std::function<TAddressChangePlan(void*)> LinuxIpWay(bool addressArrives)
{
    // The facts name an interface and the root tools but say nothing of NetworkManager, so the
    // plan comes out as ip commands run through pkexec.
    return [addressArrives](void*) {
        TLinuxNetworkFacts facts;
        facts.WiredInterface = "enp3s0";
        facts.RootTools = {.Pkexec = "/usr/bin/pkexec", .Shell = "/bin/sh", .Ip = "/usr/sbin/ip"};
        TAddressChangePlan plan = LinuxAddressChangePlan(facts);
        plan.ConnectionHasAddress = [addressArrives] { return addressArrives; };
        return plan;
    };
}
// Without root tools there is nothing to start: the plan carries no launch, and the operator gets
// the command to run as root in the log.
TAddressChangePlan LinuxWithoutPkexec(void*)
{
    TLinuxNetworkFacts facts;
    facts.WiredInterface = "enp3s0";
    return LinuxAddressChangePlan(facts);
}

// The connection's own check says no even when the computer's address reads 192.168.1.16. That is
// the situation where the address sits on a port other than the changed one.
TAddressChangePlan AnotherPortHasTheAddress(void* owner)
{
    TAddressChangePlan plan = NetshAddressChangePlan(owner, "Ethernet 2");
    plan.ConnectionHasAddress = [] { return false; };
    return plan;
}

// A chain's end as a case gives it: how, and what the programs returned.
struct TEnd {
    // Not explicit on purpose of use: a table row can give a bare TChainEnd::Ended where an
    // optional TEnd is wanted, and writes TEnd(TChainEnd::Ended, {1}) only when exit codes matter.
    TEnd(TChainEnd end, std::vector<int> exitCodes = {})
        : Report{end, std::move(exitCodes)}
    {
    }
    TChainReport Report;
};

// One press of the button, from the addresses it will read to the lines it must leave.
struct TCommandCase {
    const char* Name;
    std::deque<std::string> Addresses; // what GetLocalIP gives, call by call
    // Called with the owner window during the press, so a plan is built afresh for each run of a
    // case.
    std::function<TAddressChangePlan(void*)> Plan;
    // How the watched set-up ends; unset: the launcher cannot tell, and a pause stands in.
    std::optional<TEnd> End;
    TTimeline UntilEnd; // up to the set-up's end: no further until it ends
    // Empty when the press is over by the time the command returns. The test relies on this to
    // decide whether the button should still be disabled at that point.
    TTimeline AfterEnd;
};

// The address is read before the button is disabled, and Released undoes the other two steps in
// reverse order.
const TTimeline Pressed = {"read address", "button disabled", "cursor busy"};
const TTimeline Released = {"cursor default", "button enabled"};

// Puts a timeline together from its phases in the order given, so that a row shows only what is
// special to it. An empty part adds nothing.
TTimeline Join(std::initializer_list<TTimeline> parts)
{
    TTimeline joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

std::string Log(const std::string& line)
{
    return "log: " + line;
}

const std::string Prompt = "start C:\\Windows\\System32\\cmd.exe verb=runas";
const std::string Hidden = " show=0 owner=window within 60000 ms";
const std::string FirewallBeingOpened = Log(AddressTexts::FirewallBeingOpened);
// Said just before every rights prompt, and only then.
const std::string PromptAhead = Log(AddressTexts::RightsPromptAhead);
const std::string Ethernet2BeingChanged = Log("Адрес 192.168.1.16 задаётся подключению «Ethernet 2»");
const TTimeline NotChangedFrom10 = {"read address", Log("IP адрес не изменен, текущий: 10.0.0.5"), RightsNeeded, ChangeByHand,
    ChangeByHandPath, ConnectionsStart, "read address", Log("Текущий IP адрес: 10.0.0.5")};
// The prompt answered «Нет»: the same press again comes first, the way by hand after.
const TTimeline DeclinedFrom10 = {"read address", Log("IP адрес не изменен, текущий: 10.0.0.5"), RightsNeeded,
    Log(AddressTexts::DeclinedPressAgainWithFirewall), ChangeByHand, ChangeByHandPath, ConnectionsStart, "read address",
    Log("Текущий IP адрес: 10.0.0.5")};

TAdapterChoice TwoPortsNoTelling()
{
    TAdapterChoice choice;
    choice.Candidates = {"Ethernet", "Плеер «2»"};
    return choice;
}
TAdapterChoice OfficeOnly()
{
    TAdapterChoice choice;
    choice.Candidates = {"Ethernet"};
    choice.InUse = {"Ethernet"};
    return choice;
}
TAdapterRecord WithOldGateway(TAdapterRecord port)
{
    port.LoadersOldGateway = true;
    return port;
}

// No port is listed, not even one without a cable: what is missing is an enabled port.
// Windows lists a disabled adapter nowhere but in its connections window.
#ifdef _WIN32
const std::string NoWiredPort
    = "Включённый порт Ethernet не найден, адрес не изменён — если проводной адаптер в окне «Сетевые подключения» "
      "(Win+R → ncpa.cpl) помечен «Отключено», включите его; если порта Ethernet нет, вставьте USB-адаптер Ethernet. "
      "Затем нажмите «IP адрес» снова.";
#else
const std::string NoWiredPort
    = "Порт Ethernet у этого компьютера не найден, адрес не изменён — вставьте USB-адаптер Ethernet и подключите кабель "
      "плеера к нему, затем нажмите «IP адрес» снова.";
#endif

const std::string AmbiguousLine
    = Log("Неясно, к какому подключению по кабелю присоединён плеер («Ethernet», «Плеер «2»»), адрес не "
          "изменён — выньте лишний кабель или задайте адрес вручную.");

const std::vector<TCommandCase> WindowsCases = {
    // The firewall is mended whenever it blocks, the address in place or not.
    {"address in place, firewall blocks: the firewall alone", {"192.168.1.16"},
        Windows(Chosen(Port("Ethernet 2", {"192.168.1.16"})), Blocks), TChainEnd::Ended,
        Join({Pressed, {FirewallBeingOpened, PromptAhead, Prompt + " firewall" + Hidden}}),
        Join({{"hand over", Log("firewall now lets players in")}, Released})},
    {"address in place, firewall lets players in: nothing asked", {"192.168.1.16"},
        Windows(Chosen(Port("Ethernet 2", {"192.168.1.16"})), LetsIn), std::nullopt,
        Join({Pressed, {Log("IP адрес уже установлен: 192.168.1.16"), Log(AddressTexts::NothingToChange)}, Released}), {}},
    {"address in place, firewall state unknown: nothing claimed of it", {"192.168.1.16"},
        Windows(Chosen(Port("Ethernet 2", {"192.168.1.16"})), Unknown), std::nullopt,
        Join({Pressed, {Log("IP адрес уже установлен: 192.168.1.16")}, Released}), {}},
    {"address and firewall behind one prompt", {"10.0.0.5", "192.168.1.16"}, Windows(Chosen(Port("Ethernet 2")), Blocks),
        TChainEnd::Ended,
        Join({Pressed,
            {Ethernet2BeingChanged, FirewallBeingOpened, PromptAhead, Prompt + " address «Ethernet 2» firewall" + Hidden}}),
        Join({{"hand over", Log("firewall now lets players in"), "read address", Log("IP адрес изменен на: 192.168.1.16")},
            Released})},
    {"the address on Wi-Fi only: the wired port gets it", {"192.168.1.16", "192.168.1.16"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn), TChainEnd::Ended,
        Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", "read address", Log("IP адрес изменен на: 192.168.1.16")}, Released})},
    // The prompt refused: told at once, and nothing is looked at.
    {"declined: the rights lines at once", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}, Windows(Chosen(Port("Ethernet 2")), Blocks),
        TChainEnd::Declined,
        Join({Pressed,
            {Ethernet2BeingChanged, FirewallBeingOpened, PromptAhead, Prompt + " address «Ethernet 2» firewall" + Hidden}}),
        Join({{"hand over"}, DeclinedFrom10, Released})},
    {"elevation refused by policy: said so, nothing looked at", {"10.0.0.5", "10.0.0.5", "10.0.0.5"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn), TChainEnd::Refused,
        Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", "read address", Log("IP адрес не изменен, текущий: 10.0.0.5"), Log(RefusedLine), ChangeByHand, ChangeByHandPath,
                  ConnectionsStart, "read address", Log("Текущий IP адрес: 10.0.0.5")},
            Released})},
    {"declined, the firewall alone", {"192.168.1.16"}, Windows(Chosen(Port("Ethernet 2", {"192.168.1.16"})), Blocks),
        TChainEnd::Declined, Join({Pressed, {FirewallBeingOpened, PromptAhead, Prompt + " firewall" + Hidden}}),
        Join({{"hand over", Log(AddressTexts::FirewallNotChangedDeclined)}, Released})},
    // The step's end, read truthfully: it ran, or is still at work; no word of rights.
    {"still running after a minute: said so, then looked at", {"10.0.0.5", "10.0.0.5", "10.0.0.5"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn, {.AddressArrives = false}), TChainEnd::TimedOut,
        Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", Log(AddressTexts::ChainTimedOut)}, {"read address"},
            {Log("IP адрес не изменен, текущий: 10.0.0.5"), ChangeByHand, ChangeByHandPath, ConnectionsStart, "read address",
                Log("Текущий IP адрес: 10.0.0.5")},
            Released})},
    {"the step ran, the address missing: what netsh returned", {"10.0.0.5", "10.0.0.5", "10.0.0.5"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn, {.AddressArrives = false}), TEnd(TChainEnd::Ended, {1}),
        Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", "read address", Log("IP адрес не изменен, текущий: 10.0.0.5"),
                  Log("Команды смены адреса выполнены (cmd.exe вернул 1), но у подключения «Ethernet 2» адреса 192.168.1.16 "
                      "нет."),
                  ChangeByHand, ChangeByHandPath, ConnectionsStart, "read address", Log("Текущий IP адрес: 10.0.0.5")},
            Released})},
    {"the step ran and returned nothing it could tell", {"192.168.1.16", "192.168.1.16", "192.168.1.16"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn, {.AddressArrives = false}), TChainEnd::Ended,
        Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", "read address", Log("IP адрес не изменен, текущий: 192.168.1.16"),
                  Log("Команды смены адреса выполнены, но у подключения «Ethernet 2» адреса 192.168.1.16 нет."), ChangeByHand, ChangeByHandPath,
                  ConnectionsStart, "read address", Log("Текущий IP адрес: 192.168.1.16")},
            Released})},
    // The port's own record has the address while the host's list still lags behind it.
    {"the host's list lags behind the port's record: changed all the same", {"10.0.0.5", "10.0.0.5"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn), TEnd(TChainEnd::Ended, {0}),
        Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", "read address", Log("IP адрес изменен на: 192.168.1.16")}, Released})},
    {"the step did not start", {"10.0.0.5", "10.0.0.5", "10.0.0.5"},
        Windows(Chosen(Port("Ethernet 2")), LetsIn, {.AddressArrives = false}), TChainEnd::NotStarted, Join({Pressed, {Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", Log(AddressTexts::ChainNotStarted), "read address", Log("IP адрес не изменен, текущий: 10.0.0.5"),
                  ChangeByHand, ChangeByHandPath, ConnectionsStart, "read address", Log("Текущий IP адрес: 10.0.0.5")},
            Released})},
    {"address in place, Windows Firewall off: nothing claimed of it", {"192.168.1.16"},
        Windows(Chosen(Port("Ethernet 2", {"192.168.1.16"})), FirewallOffOnPublic()), std::nullopt,
        Join({Pressed, {Log("IP адрес уже установлен: 192.168.1.16")}, Released}), {}},
    {"no telling which port, firewall blocks: the firewall is still mended", {"10.0.0.5"}, Windows(TwoPortsNoTelling(), Blocks),
        TChainEnd::Ended,
        Join({Pressed,
            {AmbiguousLine, ChangeByHand, ChangeByHandPath, ConnectionsStart, FirewallBeingOpened, PromptAhead, Prompt + " firewall" + Hidden}}),
        Join({{"hand over", Log("firewall now lets players in")}, Released})},
    {"no telling which port", {"10.0.0.5"}, Windows(TwoPortsNoTelling(), LetsIn), std::nullopt,
        Join({Pressed, {AmbiguousLine, ChangeByHand, ChangeByHandPath, ConnectionsStart}, Released}), {}},
    {"the only port is a network in use: never changed", {"10.0.0.5"}, Windows(OfficeOnly(), LetsIn), std::nullopt,
        Join({Pressed,
            {Log("Подключение «Ethernet» уже работает в другой сети (адрес от DHCP или шлюз), поэтому адрес не изменён — "
                 "вставьте кабель плеера в свободный порт или задайте адрес вручную."),
                ChangeByHand, ChangeByHandPath, ConnectionsStart},
            Released}),
        {}},
    {"the old gateway beside the address in place is taken away, and that is confirmed", {"192.168.1.16"},
        Windows(Chosen(WithOldGateway(Port("Ethernet 2", {"192.168.1.16"}))), LetsIn), TChainEnd::Ended,
        Join({Pressed,
            {Log("У подключения «Ethernet 2» убирается шлюз 192.168.1.1, оставшийся от прежних версий загрузчика."), PromptAhead,
                Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over", Log("У подключения «Ethernet 2» шлюза 192.168.1.1 больше нет.")}, Released})},
    {"the old gateway stays: said so, with the way by hand", {"192.168.1.16"},
        Windows(Chosen(WithOldGateway(Port("Ethernet 2", {"192.168.1.16"}))), LetsIn, {.OldGatewayGoes = false}),
        TEnd(TChainEnd::Ended, {1}),
        Join({Pressed,
            {Log("У подключения «Ethernet 2» убирается шлюз 192.168.1.1, оставшийся от прежних версий загрузчика."), PromptAhead,
                Prompt + " address «Ethernet 2»" + Hidden}}),
        Join({{"hand over",
                  Log("У подключения «Ethernet 2» шлюз 192.168.1.1 остался — уберите его вручную: свойства подключения → «IP "
                      "версии 4 (TCP/IPv4)» (в Windows 7 — «Протокол Интернета версии 4 (TCP/IPv4)») → «Свойства» → основной "
                      "шлюз пустой.")},
            Released})},
    {"the port's name cannot go on a command line", {"10.0.0.5"}, Windows(Chosen(Port("Порт 100%")), LetsIn), std::nullopt,
        Join({Pressed,
            {Log("В имени подключения «Порт 100%» есть знак % или кавычка, которые нельзя передать программе смены адреса, адрес "
                 "не "
                 "изменён — переименуйте подключение или задайте адрес вручную."),
                ChangeByHand, ChangeByHandPath, ConnectionsStart},
            Released}),
        {}},
    {"no wired port at all", {"10.0.0.5"}, Windows(TAdapterChoice{}, LetsIn), std::nullopt,
        Join({Pressed, {Log(NoWiredPort), ChangeByHand, ChangeByHandPath, ConnectionsStart}, Released}), {}},
};

// Where the launcher cannot tell when its programs end (Linux), the system gets the
// pause it always had, and the computer's address alone says whether the address is in
// place.
const std::string NetshStart
    = "start netsh.exe verb=open parameters=[" + NetshParametersFor(LocalAreaConnectionName) + "] show=0 owner=window";
// The hand-over already belongs to the first half here: a launcher that cannot watch reports as
// soon as it has started the program, while the command is still being run.
const TTimeline StartOldConnection
    = Join({Pressed, {Log("Адрес 192.168.1.16 задаётся подключению «Подключение по локальной сети»"), NetshStart, "hand over"}});
// The pause is asked for only from within the hand-over, so both lines appear once the event loop
// is served, and the address is read after the pause, not before.
const TTimeline AfterPause = {"wait 8000 ms", "read address"};

// A wrapper is needed because a default argument is lost when a function is stored in
// std::function; here the plan falls back on the old fixed connection name.
TAddressChangePlan OldConnection(void* owner)
{
    return NetshAddressChangePlan(owner);
}

const std::vector<TCommandCase> UnwatchedCases = {
    {"address already set", {"192.168.1.16"}, OldConnection, std::nullopt,
        Join({Pressed, {Log("IP адрес уже установлен: 192.168.1.16")}, Released}), {}},
    {"change succeeds", {"10.0.0.5", "192.168.1.16"}, OldConnection, std::nullopt, StartOldConnection,
        Join({AfterPause, {Log("IP адрес изменен на: 192.168.1.16")}, Released})},
    {"change fails", {"10.0.0.5", "10.0.0.5", "10.0.0.7"}, OldConnection, std::nullopt, StartOldConnection,
        Join({AfterPause,
            {Log("IP адрес не изменен, текущий: 10.0.0.5"), RightsNeeded, ChangeByHand, ChangeByHandPath, BareConnectionsStart, "read address",
                Log("Текущий IP адрес: 10.0.0.7")},
            Released})},
    {"no address at all", {"", "", ""}, OldConnection, std::nullopt, StartOldConnection,
        Join({AfterPause,
            {Log("IP адрес не изменен, текущий: "), RightsNeeded, ChangeByHand, ChangeByHandPath, BareConnectionsStart, "read address",
                Log("Текущий IP адрес: ")},
            Released})},
    {"192.168.1.160 is not the required address", {"192.168.1.160", "192.168.1.160", "192.168.1.160"}, OldConnection,
        std::nullopt, StartOldConnection,
        Join({AfterPause,
            {Log("IP адрес не изменен, текущий: 192.168.1.160"), RightsNeeded, ChangeByHand, ChangeByHandPath, BareConnectionsStart, "read address",
                Log("Текущий IP адрес: 192.168.1.160")},
            Released})},
    {"Linux without pkexec: the one command to run as root", {"10.0.0.5"}, LinuxWithoutPkexec, std::nullopt,
        Join({Pressed,
            {Log("Адрес не изменён: программа pkexec, которая запрашивает права администратора, не установлена, поэтому "
                 "выполните от имени root (например, через sudo) команду: sh -c 'ip address replace 192.168.1.16/24 dev enp3s0 "
                 "&& ip link set dev enp3s0 up'")},
            Released}),
        {}},
    {"the address is on another port, not the changed one", {"10.0.0.5", "192.168.1.16", "192.168.1.16"},
        AnotherPortHasTheAddress, std::nullopt,
        Join({Pressed,
            {Ethernet2BeingChanged,
                "start netsh.exe verb=open parameters=[" + NetshParametersFor("Ethernet 2") + "] show=0 owner=window",
                "hand over"}}),
        Join({AfterPause,
            {Log("IP адрес не изменен, текущий: 192.168.1.16"), RightsNeeded, ChangeByHand, ChangeByHandPath, BareConnectionsStart, "read address",
                Log("Текущий IP адрес: 192.168.1.16")},
            Released})},
};

// Linux: pkexec is waited for as its own process; its exits tell a dismissed dialog (126)
// and a refusal (127), and what the commands returned is read once it has ended, however
// long the password took.
const std::string PkexecBeingStarted = "start /usr/bin/pkexec verb=runas /bin/sh -c /usr/sbin/ip address replace 192.168.1.16/24 "
                                       "dev enp3s0 && /usr/sbin/ip link set dev enp3s0 up show=0 owner=none within 60000 ms";
const TTimeline PkexecStarted = Join({Pressed, {Log("Адрес 192.168.1.16 задаётся подключению «enp3s0»"), PkexecBeingStarted}});
const TTimeline NotChangedOnLinux = {"read address", Log("IP адрес не изменен, текущий: 10.0.0.5")};
const TTimeline ByHandOnLinux = {ChangeByHand, ChangeByHandPath, "read address", Log("Текущий IP адрес: 10.0.0.5")};

const std::vector<TCommandCase> LinuxCases = {
    {"the password given: the address read once pkexec has ended", {"10.0.0.5", "192.168.1.16"}, LinuxIpWay(true),
        TEnd(TChainEnd::Ended, {0}), PkexecStarted,
        Join({{"hand over", "read address", Log("IP адрес изменен на: 192.168.1.16")}, Released})},
    {"the dialog dismissed", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}, LinuxIpWay(false), TChainEnd::Declined, PkexecStarted,
        Join({{"hand over"}, NotChangedOnLinux,
            {RightsNeeded, Log(AddressTexts::DeclinedPressAgain)},
            ByHandOnLinux, Released})},
    {"not authorised", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}, LinuxIpWay(false), TChainEnd::Refused, PkexecStarted,
        Join({{"hand over"}, NotChangedOnLinux, {Log(RefusedLine)}, ByHandOnLinux, Released})},
    {"the commands ran and ip failed", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}, LinuxIpWay(false), TEnd(TChainEnd::Ended, {2}),
        PkexecStarted,
        Join({{"hand over"}, NotChangedOnLinux,
            {Log("Команды смены адреса выполнены (pkexec вернул 2), но у подключения «enp3s0» адреса 192.168.1.16 нет.")},
            ByHandOnLinux, Released})},
};

// GoogleTest finds this through the namespace of TCommandCase, so the two must stay together.
// Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const TCommandCase& check, std::ostream* out)
{
    *out << check.Name;
}

// GoogleTest accepts only letters, digits and underscores here, so "declined, the firewall alone"
// becomes "declined__the_firewall_alone". Names in one table must still differ after this change,
// or the suite cannot be registered.
std::string CaseName(const testing::TestParamInfo<TCommandCase>& info)
{
    std::string name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (const char* letter = info.param.Name; *letter; ++letter)
        name += std::isalnum(static_cast<unsigned char>(*letter)) ? *letter : '_';
    return name;
}

class StaticAddressCommand : public testing::TestWithParam<TCommandCase> { };

TEST_P(StaticAddressCommand, DoesWhatIsNeededInOrderAndReportsWhenTheSetUpHasEnded)
{
    const auto& check = GetParam();
    TTimeline timeline;
    TFakeHost host(timeline, check.Addresses);
    TRecordingLauncher launcher(timeline);
    // Must be set before the command runs, since it decides which way RunInOrderAndReport goes.
    launcher.Watches = check.End.has_value();

    // Returns while a watched set-up is still "running": the launcher holds the callback, and the
    // first comparison sees exactly what was done before the end.
    RunStaticAddressCommand(host, launcher, check.Plan);
    EXPECT_EQ(timeline, check.UntilEnd);
    const bool changing = !check.AfterEnd.empty();
    EXPECT_EQ(host.ButtonEnabled, !changing) << "the button is disabled until the set-up has ended, and only then";
    EXPECT_EQ(host.Busy, changing) << "the hourglass shows until the set-up has ended, and only then";

    // Cleared in place because host and launcher both refer to this object. The second comparison
    // then covers only what follows the end.
    timeline.clear();
    // If the command started no chain, End is skipped; the missing start has already shown up in
    // the first comparison. The report only queues a hand-over, so the outcome is not told until
    // the event loop is served.
    if (check.End && launcher.ChainRuns())
        launcher.End(check.End->Report);
    host.ServeEventLoop();
    EXPECT_EQ(timeline, check.AfterEnd);
    // However the set-up ended, the window must be usable again and no callback may be left
    // waiting.
    EXPECT_TRUE(host.ButtonEnabled);
    EXPECT_FALSE(host.Busy);
    EXPECT_EQ(host.Pending(), 0u);
}

// The tables are registered without platform conditions, so all three run on each system. Only the
// texts that differ between systems come from AddressTexts and NoWiredPort.
INSTANTIATE_TEST_SUITE_P(Windows, StaticAddressCommand, testing::ValuesIn(WindowsCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Unwatched, StaticAddressCommand, testing::ValuesIn(UnwatchedCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Linux, StaticAddressCommand, testing::ValuesIn(LinuxCases), CaseName);

// A press before the picture is whole waits for it, a few seconds at most, the hourglass
// on, and then plans from what there is: a firewall still being read is let open behind
// the same prompt as the address; adapters not yet known change nothing and say so.
struct THalfPictureCase {
    const char* Name;
    std::function<TAddressChangePlan(const TBenchSnapshot&, void*)> Plan;
    TBenchSnapshot AtPress;
    // The picture the fresh look brings; unset: none comes before the press's bound.
    std::optional<TBenchSnapshot> Looked;
    std::deque<std::string> Addresses;
    TTimeline AfterWait;
};

TAddressChangePlan WindowsPlanOf(const TBenchSnapshot& bench, void* owner)
{
    return WindowsBenchPlan(bench, owner, "C:\\Windows\\System32");
}

TBenchSnapshot WindowsBench(std::optional<TFirewallVerdict> firewall)
{
    TBenchSystem system;
    system.ProgramPath = ProgramPath;
    return DrawBench({Port("Ethernet 2")}, {"10.0.0.5"}, std::move(firewall), true, system);
}

TBenchSnapshot LinuxBench(bool networkManagerAnswered)
{
    TAdapterRecord port = Port("enp3s0");
    port.Device = "enp3s0";
    TBenchSystem system;
    if (networkManagerAnswered) {
        port.Name = "Проводное подключение 1";
        port.Id = "u1";
        system.LinuxPorts["enp3s0"].NetworkManagerManages = true;
    }
    // The kernel's early word: no NetworkManager yet, and none of the system's programs.
    return DrawBench({port}, {"10.0.0.5"}, UnreadFirewallVerdict(false), networkManagerAnswered, system);
}

const TTimeline WaitingForThePicture = Join({Pressed, {"look again", "wait 4000 ms"}});
const std::string BothBehindOnePrompt = Prompt + " address «Ethernet 2» firewall" + Hidden;

const std::vector<THalfPictureCase> HalfPictureCases = {
    {"Windows, the firewall being read, its verdict comes: one prompt for both", WindowsPlanOf, WindowsBench(std::nullopt),
        WindowsBench(Blocks), {"10.0.0.5", "10.0.0.5"},
        {"read address", Ethernet2BeingChanged, FirewallBeingOpened, PromptAhead, BothBehindOnePrompt}},
    {"Windows, the firewall being read, its verdict lets players in: the address alone", WindowsPlanOf,
        WindowsBench(std::nullopt), WindowsBench(LetsIn), {"10.0.0.5", "10.0.0.5"},
        {"read address", Ethernet2BeingChanged, PromptAhead, Prompt + " address «Ethernet 2»" + Hidden}},
    {"Windows, the firewall still being read after the wait: let open in the same prompt", WindowsPlanOf,
        WindowsBench(std::nullopt), std::nullopt, {"10.0.0.5", "10.0.0.5"},
        {"read address", Ethernet2BeingChanged, FirewallBeingOpened, PromptAhead, BothBehindOnePrompt}},
    {"Windows, no picture at all yet: nothing changed, and said so", WindowsPlanOf, TBenchSnapshot{}, std::nullopt,
        {"10.0.0.5"}, Join({{Log(AddressTexts::BenchNotReadYet)}, Released})},
    {"Linux, NetworkManager slow, then answering: its way, and nothing said of pkexec",
        [](const TBenchSnapshot& bench, void*) { return LinuxBenchPlan(bench); }, LinuxBench(false), LinuxBench(true),
        {"10.0.0.5", "10.0.0.5"},
        {"read address", Log("Адрес 192.168.1.16 задаётся подключению «Проводное подключение 1»"),
            "start nmcli connection modify uuid u1 ipv4.method manual ipv4.addresses 192.168.1.16/24 ipv4.gateway '' "
            "ipv4.never-default yes connection.autoconnect yes connection.autoconnect-priority 100 show=0 owner=none then "
            "nmcli connection up uuid u1 show=0 owner=none within 60000 ms"}},
    {"Linux, NetworkManager still silent after the wait: nothing false", [](const TBenchSnapshot& bench, void*) {
         return LinuxBenchPlan(bench);
     },
        LinuxBench(false), std::nullopt, {"10.0.0.5"}, Join({{Log(AddressTexts::BenchNotReadYet)}, Released})},
};

class PressOnAHalfPicture : public testing::TestWithParam<THalfPictureCase> { };

void PrintTo(const THalfPictureCase& check, std::ostream* out)
{
    *out << check.Name;
}

TEST_P(PressOnAHalfPicture, WaitsForTheWholePictureABoundedTimeThenPlansFromIt)
{
    const auto& check = GetParam();
    TTimeline timeline;
    TFakeHost host(timeline, check.Addresses);
    host.DeferLooks = true;
    TRecordingLauncher launcher(timeline);
    launcher.Watches = true;
    TBenchSnapshot bench = check.AtPress;

    RunStaticAddressCommand(host, launcher, [&](void* owner) { return check.Plan(bench, owner); });
    EXPECT_EQ(timeline, WaitingForThePicture);
    EXPECT_FALSE(host.ButtonEnabled);
    EXPECT_TRUE(host.Busy) << "the hourglass shows while the press waits";

    timeline.clear();
    if (check.Looked) {
        bench = *check.Looked;
        host.AnswerLooks();
        host.ServeEventLoop(); // the bound passes later, and changes nothing
    } else {
        host.ServeEventLoop(); // the bound passes first
        host.AnswerLooks();
    }
    EXPECT_EQ(timeline, check.AfterWait);
    for (const auto& step : timeline)
        EXPECT_EQ(step.find("pkexec"), std::string::npos) << step;
    EXPECT_EQ(host.ButtonEnabled, !launcher.ChainRuns());
}

std::string HalfPictureCaseName(const testing::TestParamInfo<THalfPictureCase>& info)
{
    std::string name;
    for (const char* letter = info.param.Name; *letter; ++letter)
        name += std::isalnum(static_cast<unsigned char>(*letter)) ? *letter : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PressOnAHalfPicture, testing::ValuesIn(HalfPictureCases), HalfPictureCaseName);

// After the set-up the outcome waits for a fresh look at the bench, and for no longer
// than its bound: a look that never comes (a reading that hangs) leaves the outcome to
// the last picture, and the button usable.
TEST(StaticAddressCommandOutcome, AFreshLookThatDoesNotComeHoldsTheButtonNoLongerThanItsBound)
{
    TTimeline timeline;
    TFakeHost host(timeline, {"10.0.0.5", "10.0.0.5"});
    TRecordingLauncher launcher(timeline);
    launcher.Watches = true;
    bool portHasAddress = false;
    RunStaticAddressCommand(host, launcher, [&](void* owner) {
        TAddressChangePlan plan = WindowsSetUpPlan(owner, Chosen(Port("Ethernet 2")), LetsIn, ProgramPath, false, "C:\\Windows\\System32");
        plan.ConnectionHasAddress = [&] { return portHasAddress; };
        return plan;
    });
    host.DeferLooks = true;
    timeline.clear();
    launcher.End({TChainEnd::Ended, {0}});
    portHasAddress = true; // as the last picture holds it
    host.ServeEventLoop(); // the hand-over, then the bound passes: no look has come
    EXPECT_EQ(timeline,
        Join({{"hand over", "look again", "wait 10000 ms", "read address", Log("IP адрес изменен на: 192.168.1.16")},
            Released}));
    EXPECT_TRUE(host.ButtonEnabled);
    timeline.clear();
    host.AnswerLooks();
    EXPECT_TRUE(timeline.empty()) << "the look that comes late changes nothing";
}

// A set-up told as still running after its minute that ends after all is told then, its
// outcome read from a fresh look; the button, given back at the first report, stays so.
TEST(StaticAddressCommandOutcome, ASetUpThatEndsAfterItsMinuteIsToldThen)
{
    TTimeline timeline;
    TFakeHost host(timeline, {"10.0.0.5", "10.0.0.5", "10.0.0.5"});
    TRecordingLauncher launcher(timeline);
    launcher.Watches = true;
    bool portHasAddress = false;
    RunStaticAddressCommand(host, launcher, [&](void* owner) {
        TAddressChangePlan plan = WindowsSetUpPlan(owner, Chosen(Port("Ethernet 2")), LetsIn, ProgramPath, false, "C:\\Windows\\System32");
        plan.ConnectionHasAddress = [&] { return portHasAddress; };
        return plan;
    });
    launcher.End({TChainEnd::TimedOut, {}});
    host.ServeEventLoop();
    EXPECT_TRUE(host.ButtonEnabled);
    timeline.clear();
    portHasAddress = true;
    launcher.EndLate({0});
    host.ServeEventLoop();
    EXPECT_EQ(timeline, (TTimeline{"hand over", Log(AddressTexts::ChainEndedLate), Log("IP адрес изменен на: 192.168.1.16")}));
    EXPECT_TRUE(host.ButtonEnabled);
    EXPECT_FALSE(host.Busy);
}

// Linux, 192.168.1.16 left on yesterday's port without link, the player switched on at
// another: the address goes to the player's port, and off the other, whose route would
// take the player's answers; where NetworkManager sets it, the step to take it off is
// given exactly.
TEST(LinuxBenchPlan, MovesTheAddressOffAPortWithoutLink)
{
    TAdapterRecord yesterdays = Port("enp2s0", {"192.168.1.16"});
    yesterdays.Device = "enp2s0";
    TAdapterRecord players = Port("enp3s0");
    players.Device = "enp3s0";
    players.LinkUp = true;
    TBenchSystem system;
    system.RootTools = {.Pkexec = "/usr/bin/pkexec", .Shell = "/bin/sh", .Ip = "/usr/sbin/ip"};
    const TBenchSnapshot ipWay = DrawBench({yesterdays, players}, {"192.168.1.16"}, UnreadFirewallVerdict(false), true, system);
    EXPECT_FALSE(ipWay.Choice.AddressInPlace);
    const TAddressChangePlan moved = LinuxBenchPlan(ipWay);
    EXPECT_EQ(moved.Connection, "enp3s0");
    ASSERT_EQ(moved.ChangeAddress.size(), 1u);
    EXPECT_EQ(moved.ChangeAddress[0].Arguments,
        (std::vector<std::string>{"/bin/sh", "-c",
            "/usr/sbin/ip address del 192.168.1.16/24 dev enp2s0; /usr/sbin/ip address replace 192.168.1.16/24 dev enp3s0 && "
            "/usr/sbin/ip link set dev enp3s0 up"}));
    EXPECT_EQ(moved.Notes,
        (std::vector<std::string>{StrayAddressNotes(ipWay.Strays).front(), "Адрес 192.168.1.16 убирается с подключения «enp2s0»."}));

    players.Name = "Проводное подключение 2";
    players.Id = "u2";
    system.LinuxPorts["enp3s0"].NetworkManagerManages = true;
    const TBenchSnapshot nmWay = DrawBench({yesterdays, players}, {}, UnreadFirewallVerdict(false), true, system);
    const TAddressChangePlan byHand = LinuxBenchPlan(nmWay);
    ASSERT_FALSE(byHand.ChangeAddress.empty());
    EXPECT_EQ(byHand.ChangeAddress[0].Program, "nmcli");
    ASSERT_EQ(byHand.Notes.size(), 2u);
    EXPECT_EQ(byHand.Notes[1],
        std::string(AddressTexts::AddressStaysOnHead) + "enp2s0" + AddressTexts::AddressStaysOnTail
            + "/usr/sbin/ip address del 192.168.1.16/24 dev enp2s0");

    // A port NetworkManager manages keeps the address in a profile it does not apply
    // without link: nothing to take off.
    system.LinuxPorts["enp2s0"].NetworkManagerManages = true;
    EXPECT_EQ(LinuxBenchPlan(DrawBench({yesterdays, players}, {}, UnreadFirewallVerdict(false), true, system)).Notes.size(), 1u);
}

// Windows, the same bench: the port the address was left on goes back to DHCP in the
// same step, before the player's port gets it, so that cmd.exe still ends with what the
// address's netsh returned; a port with someone else's settings is never touched.
TEST(WindowsBenchPlan, MovesTheAddressOffAPortWithoutLink)
{
    TAdapterRecord players = Port("Ethernet 2", {"169.254.3.4"});
    players.LinkUp = true;
    TBenchSystem system;
    system.ProgramPath = ProgramPath;
    const TBenchSnapshot bench
        = DrawBench({Port("Ethernet", {"192.168.1.16"}), players}, {"169.254.3.4"}, LetsIn, true, system);
    const TAddressChangePlan plan = WindowsBenchPlan(bench, nullptr, "C:\\Windows\\System32");
    EXPECT_EQ(plan.Connection, "Ethernet 2");
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    const std::string& chain = plan.ChangeAddress[0].Parameters;
    const auto dhcp = chain.find("set address name=\"Ethernet\" dhcp");
    const auto address = chain.find("set address name=\"Ethernet 2\" static  192.168.1.16");
    ASSERT_NE(dhcp, std::string::npos) << chain;
    ASSERT_NE(address, std::string::npos) << chain;
    EXPECT_LT(dhcp, address);
    EXPECT_EQ(plan.Notes,
        (std::vector<std::string>{StrayAddressNotes(bench.Strays).front(), "Адрес 192.168.1.16 убирается с подключения «Ethernet»."}));

    TAdapterRecord office = Port("Ethernet", {"192.168.1.16"});
    office.LeaseOrGateway = true;
    const TAddressChangePlan kept
        = WindowsBenchPlan(DrawBench({office, players}, {}, LetsIn, true, system), nullptr, "C:\\Windows\\System32");
    ASSERT_EQ(kept.ChangeAddress.size(), 1u);
    EXPECT_EQ(kept.ChangeAddress[0].Parameters.find("dhcp"), std::string::npos);
}

// Linux without pkexec, the address already in place: no word of the command that
// would have set it, and no claim that it was not changed.
TEST(StaticAddressCommandOutcome, AnAddressInPlaceNeedsNoWordOfTheRootCommand)
{
    TAdapterRecord port = Port("enp3s0", {"192.168.1.16"});
    port.Device = "enp3s0";
    port.LinkUp = true;
    const TBenchSnapshot bench = DrawBench({port}, {"192.168.1.16"}, UnreadFirewallVerdict(false), true, {});
    EXPECT_TRUE(LinuxBenchPlan(bench).Notes.empty());
    TTimeline timeline;
    TFakeHost host(timeline, {"192.168.1.16"});
    TRecordingLauncher launcher(timeline);
    RunStaticAddressCommand(host, launcher, [&](void*) { return LinuxBenchPlan(bench); });
    EXPECT_EQ(timeline, Join({Pressed, {Log("IP адрес уже установлен: 192.168.1.16")}, Released}));
    // Without the picture's word, the computer's address alone says so, with the same effect.
    timeline.clear();
    TFakeHost bare(timeline, {"192.168.1.16"});
    RunStaticAddressCommand(bare, launcher, LinuxWithoutPkexec);
    EXPECT_EQ(timeline, Join({Pressed, {Log("IP адрес уже установлен: 192.168.1.16")}, Released}));
}

// The window as the command and a real watch meet in it: pictures come through the
// main-thread hand-over, waits are timers served by the event loop.
class TLiveHost : public TAddressCommandHost {
public:
    void Watch(TBenchReading reading)
    {
        watch_ = StartBenchWatch(std::move(reading), [this](const TBenchNews& news) {
            bench_ = news.Picture;
            std::vector<std::function<void()>> answered;
            for (auto waiting = looks_.begin(); waiting != looks_.end();) {
                if (waiting->first <= bench_->Answers) {
                    answered.push_back(std::move(waiting->second));
                    waiting = looks_.erase(waiting);
                } else {
                    ++waiting;
                }
            }
            for (auto& then : answered)
                then();
        });
    }
    void StopWatching() { watch_.reset(); }
    const TBenchSnapshot* Bench() const { return bench_.get(); }

    std::string GetLocalIP() override { return bench_ ? bench_->LocalIP : std::string(); }
    void AppendLog(const std::string& utf8Line) override { Lines.push_back(utf8Line); }
    void SetAddressButtonEnabled(bool enabled) override { ButtonEnabled = enabled; }
    void SetBusyCursor(bool busy) override { Busy = busy; }
    void WaitThen(int milliseconds, std::function<void()> then) override
    {
        timers_.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), std::move(then));
    }
    std::function<void(std::function<void()>)> MainThreadHandOver() override
    {
        return [alive = alive_](std::function<void()> then) {
            MainThread::Queue([alive, then = std::move(then)] {
                if (*alive)
                    then();
            });
        };
    }
    void* OwnerWindow() override { return &WindowHandle; }
    void LookAgainThen(std::function<void()> then) override { looks_.emplace_back(watch_->LookAgain(), std::move(then)); }

    // The event loop until done() holds, 10 s at most.
    bool ServeUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            MainThread::CheckSynchronize(5);
            const auto now = std::chrono::steady_clock::now();
            for (auto timer = timers_.begin(); timer != timers_.end();) {
                if (timer->first <= now) {
                    auto then = std::move(timer->second);
                    timer = timers_.erase(timer);
                    then();
                    break; // a routine may have added timers
                }
                ++timer;
            }
        }
        return true;
    }
    ~TLiveHost() override { *alive_ = false; }

    std::vector<std::string> Lines;
    bool ButtonEnabled = true;
    bool Busy = false;

private:
    std::unique_ptr<TBenchWatch> watch_;
    std::shared_ptr<const TBenchSnapshot> bench_;
    std::vector<std::pair<int, std::function<void()>>> looks_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A firewall whose rules never finish enumerating, on a real watch: the press waits its
// bound and no longer, the one prompt lets the firewall open beside the address, the
// outcome's look waits its bound, the button comes back, and the watch goes at once.
TEST(StaticAddressCommandLive, AFirewallReadingThatHangsNeitherKeepsTheButtonDeadNorHoldsUpTheClose)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int hanging = 0;
    TBenchQuestions questions;
    questions.HostAddresses = [] { return std::vector<std::string>{"10.0.0.5"}; };
    questions.Adapters = [] { return std::optional<std::vector<TAdapterRecord>>(std::vector<TAdapterRecord>{Port("Ethernet 2")}); };
    questions.Firewall = [&](const std::string&) {
        std::unique_lock lock(mutex);
        ++hanging;
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        --hanging;
        changed.notify_all();
        return KnownVerdict();
    };
    questions.System = [] {
        TBenchSystem system;
        system.ProgramPath = ProgramPath;
        return system;
    };
    TBenchReading reading = BoundedBenchReading(std::move(questions), {.FirewallMs = 60000});
    std::atomic<bool> workerEnded{false};
    reading.ThreadEnds = [&] { workerEnded = true; };

    TLiveHost host;
    host.Watch(std::move(reading));
    ASSERT_TRUE(host.ServeUntil([&] { return host.Bench() != nullptr; }));
    ASSERT_FALSE(host.Bench()->Firewall) << "the firewall is still being read";

    TTimeline timeline;
    TRecordingLauncher launcher(timeline);
    launcher.Watches = true;
    const TCommandBounds bounds{.PictureWaitMs = 200, .AfterStepLookMs = 200};
    const auto pressed = std::chrono::steady_clock::now();
    RunStaticAddressCommand(
        host, launcher,
        [&](void* owner) { return WindowsBenchPlan(host.Bench() ? *host.Bench() : TBenchSnapshot{}, owner, "C:\\W"); },
        bounds);
    EXPECT_FALSE(host.ButtonEnabled);
    EXPECT_TRUE(host.Busy);
    ASSERT_TRUE(host.ServeUntil([&] { return launcher.ChainRuns(); })) << "the press waited past its bound";
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(bounds.PictureWaitMs));
    ASSERT_EQ(timeline.size(), 1u);
    EXPECT_NE(timeline[0].find(" address «Ethernet 2» firewall"), std::string::npos) << timeline[0];
    launcher.End({TChainEnd::Ended, {0}});
    ASSERT_TRUE(host.ServeUntil([&] { return host.ButtonEnabled; })) << "the outcome's look held the button";
    EXPECT_FALSE(host.Busy);

    host.StopWatching();
    EXPECT_TRUE(workerEnded) << "the close waited for nothing, and left nothing behind";
    std::unique_lock lock(mutex);
    open = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return hanging == 0; }));
}

TEST(StaticAddressCommandPlan, AFailingPlanLeavesTheButtonUsable)
{
    TTimeline timeline;
    TFakeHost host(timeline, {"10.0.0.5"});
    TRecordingLauncher launcher(timeline);
    // The return type has to be written out: a body that only throws would be taken as returning
    // void and would not fit the plan's type.
    auto failing = [](void*) -> TAddressChangePlan { throw std::runtime_error("cannot look at the network"); };

    // The exception reaches the caller, but not before the button and the cursor are put back;
    // otherwise one failed look at the network would leave the button disabled.
    EXPECT_THROW(RunStaticAddressCommand(host, launcher, failing), std::runtime_error);
    EXPECT_TRUE(host.ButtonEnabled);
    EXPECT_FALSE(host.Busy);
    EXPECT_EQ(host.Pending(), 0u);
}

// Where else the players' address or network sits: each such adapter named, the
// player's own port never.
TEST(StrayAddressNotes, NameEveryOtherAdapterInThePlayersNetwork)
{
    TAdapterRecord wifi;
    wifi.Name = "Беспроводная сеть";
    const std::string onWifi
        = "Адрес 192.168.1.16 стоит на подключении «Беспроводная сеть», до которого кабель плеера не доходит, — "
          "этот адрес нужен порту, в который вставлен кабель плеера.";
    auto sameNetwork = [](const std::string& adapter, const std::string& address) {
        return "Подключение «" + adapter + "» тоже в сети 192.168.1.x (адрес " + address
            + "), и ответы плееру могут уйти через него — отключите его на время прошивки.";
    };
    struct TCase {
        const char* Name;
        std::vector<TAdapterRecord> Adapters;
        std::vector<std::string> Notes;
    };
    auto with = [](TAdapterRecord adapter, std::vector<std::string> addresses) {
        adapter.Addresses = std::move(addresses);
        return adapter;
    };
    const std::vector<TCase> cases = {
        {"the address on Wi-Fi, the port without it", {with(wifi, {"192.168.1.16"}), Port("Ethernet 2")}, {onWifi}},
        {"the address on the port: nothing to say", {with(wifi, {"10.0.0.5"}), Port("Ethernet 2", {"192.168.1.16"})}, {}},
        {"an office router in the players' network on Wi-Fi",
            {with(wifi, {"192.168.1.34"}), Port("Ethernet 2", {"192.168.1.16"})},
            {sameNetwork("Беспроводная сеть", "192.168.1.34")}},
        {"a second wired port in the players' network",
            {Port("Ethernet", {"192.168.1.50", "192.168.1.50"}), Port("Ethernet 2", {"192.168.1.16"})},
            {sameNetwork("Ethernet", "192.168.1.50")}},
        {"192.168.10.x is another network", {with(wifi, {"192.168.10.5", "192.168.0.16"}), Port("Ethernet 2", {"192.168.1.16"})},
            {}},
        {"the address on a VPN and the port", {with(wifi, {"192.168.1.16"}), Port("Ethernet 2", {"192.168.1.16"})}, {onWifi}},
    };
    for (const auto& check : cases) {
        const TBenchSnapshot bench = DrawBench(check.Adapters, {}, std::nullopt, true, {});
        EXPECT_EQ(StrayAddressNotes(bench.Strays), check.Notes) << check.Name;
    }
}

// The platform's own plan, from a picture of the bench alone: the chosen port gets the
// address with this platform's tools, the notes on where else the address sits come
// first, and a port that holds the address already is left alone.
TEST(BenchAddressChangePlan, ChangesThePicturesPortWithThisPlatformsTools)
{
    TAdapterRecord port = Port("Ethernet 2");
    port.Device = "enp9s0";
    port.Id = "e1";
    TAdapterRecord wifi;
    wifi.Name = "Беспроводная сеть";
    wifi.LinkUp = true;
    wifi.Addresses = {"192.168.1.16"};
    TBenchSystem system;
    system.LinuxPorts["enp9s0"] = {.NetworkManagerManages = true, .PlayersProfilePriority = 150};
    TFirewallVerdict letsIn;
    letsIn.Known = true;
    const TBenchSnapshot bench = DrawBench({wifi, port}, {"192.168.1.16"}, letsIn, true, system);

    const TAddressChangePlan plan = BenchAddressChangePlan(bench, nullptr);
    EXPECT_EQ(plan.Connection, "Ethernet 2");
    ASSERT_FALSE(plan.ChangeAddress.empty());
#ifdef _WIN32
    EXPECT_EQ(plan.ChangeAddress.size(), 1u) << "one step behind one prompt";
    // cmd.exe by its full path in the system's folder, never found through the search
    // order that begins in the loader's own folder.
    EXPECT_EQ(plan.ChangeAddress[0].Program, WindowsSystemFolder() + "\\cmd.exe");
    EXPECT_NE(plan.ChangeAddress[0].Parameters.find("name=\"Ethernet 2\""), std::string::npos);
#else
    EXPECT_TRUE(plan.ChangeAddress[0].Program.ends_with("nmcli")) << plan.ChangeAddress[0].Program;
    const auto& words = plan.ChangeAddress[0].Arguments;
    EXPECT_NE(std::find(words.begin(), words.end(), "e1"), words.end());
    // The priority the reading found above the port's other profiles.
    const auto priority = std::find(words.begin(), words.end(), "connection.autoconnect-priority");
    ASSERT_NE(priority, words.end());
    ASSERT_NE(priority + 1, words.end());
    EXPECT_EQ(*(priority + 1), "150");

    // A port NetworkManager leaves alone goes the ip way, through pkexec by the full
    // path the picture holds.
    TBenchSystem unmanaged = system;
    unmanaged.LinuxPorts["enp9s0"].NetworkManagerManages = false;
    unmanaged.RootTools = {.Pkexec = "/usr/bin/pkexec", .Shell = "/bin/sh", .Ip = "/usr/sbin/ip"};
    const TAddressChangePlan ipWay = BenchAddressChangePlan(DrawBench({wifi, port}, {}, letsIn, true, unmanaged), nullptr);
    ASSERT_EQ(ipWay.ChangeAddress.size(), 1u);
    EXPECT_EQ(ipWay.ChangeAddress[0].Program, "/usr/bin/pkexec");
    EXPECT_EQ(ipWay.ChangeAddress[0].Arguments, IpRootCommand("enp9s0", unmanaged.RootTools));
#endif
    ASSERT_FALSE(plan.Notes.empty());
    EXPECT_EQ(plan.Notes.front(), StrayAddressNotes(bench.Strays).front());

    // Two free ports alike beside the office's: nothing changes, the two are named, the
    // way by hand is offered.
    TAdapterRecord office = Port("Ethernet");
    office.LeaseOrGateway = true;
    const TAddressChangePlan equal
        = BenchAddressChangePlan(DrawBench({office, Port("Ethernet 2"), Port("Ethernet 3")}, {}, letsIn, true, system), nullptr);
    EXPECT_TRUE(equal.ChangeAddress.empty());
    EXPECT_TRUE(equal.Connection.empty());
    EXPECT_EQ(equal.Candidates, (std::vector<std::string>{"Ethernet 2", "Ethernet 3"}));
    EXPECT_TRUE(equal.InUse.empty());

    port.Addresses = {"192.168.1.16"};
    const TAddressChangePlan inPlace = BenchAddressChangePlan(DrawBench({port}, {}, letsIn, true, system), nullptr);
    EXPECT_TRUE(inPlace.ChangeAddress.empty());
    EXPECT_EQ(inPlace.AddressInPlace, std::optional<bool>(true));
}

// Nothing could be chosen: the line the press writes from a picture of the bench names the
// state as it is and the step that helps first.
TEST(BenchAddressChangePlan, WhenNothingIsChosenTheLineNamesTheStateAndTheStepThatHelpsFirst)
{
    auto port = [](const std::string& name, bool linkUp, bool othersSettings) {
        TAdapterRecord record = Port(name);
        record.LinkUp = linkUp;
        record.LeaseOrGateway = othersSettings;
        return record;
    };
    struct TCase {
        const char* Name;
        std::vector<TAdapterRecord> Adapters;
        std::string Line;
    };
    const std::vector<TCase> cases = {
        {"two free ports, neither with a cable: the player off",
            {port("Ethernet", false, false), port("Ethernet 2", false, false)},
            "Неясно, к какому подключению по кабелю присоединён плеер («Ethernet», «Ethernet 2»), адрес не изменён — "
            "включите плеер и нажмите «IP адрес» снова: программа выберет порт, на котором появилась связь."},
        {"two free ports, both with link: a cable too many",
            {port("Ethernet", true, false), port("Ethernet 2", true, false)},
            "Неясно, к какому подключению по кабелю присоединён плеер («Ethernet», «Ethernet 2»), адрес не изменён — "
            "выньте лишний кабель или задайте адрес вручную."},
        {"the one port only remembers yesterday's office network", {port("Ethernet", false, true)},
            "Подключение «Ethernet» настроено для другой сети (адрес от DHCP или шлюз) и сейчас без связи, поэтому адрес не "
            "изменён — если кабель плеера вставлен в этот порт, задайте адрес вручную, как сказано ниже."},
        {"the one port is in the office network now", {port("Ethernet", true, true)},
            "Подключение «Ethernet» уже работает в другой сети (адрес от DHCP или шлюз), поэтому адрес не изменён — вставьте "
            "кабель плеера в свободный порт или задайте адрес вручную."},
        {"two ports with other networks' settings, one with link",
            {port("Ethernet", true, true), port("Ethernet 2", false, true)},
            "Подключения «Ethernet», «Ethernet 2» настроены для других сетей (адрес от DHCP или шлюз), поэтому адрес не "
            "изменён — вставьте кабель плеера в свободный порт или задайте адрес вручную."},
        {"no port at all", {}, NoWiredPort},
    };
    for (const auto& check : cases) {
        TFirewallVerdict letsIn;
        letsIn.Known = true;
        const TBenchSnapshot bench = DrawBench(check.Adapters, {"10.0.0.5"}, letsIn, true, TBenchSystem{});
        TTimeline timeline;
        TFakeHost host(timeline, {"10.0.0.5"});
        TRecordingLauncher launcher(timeline);
        RunStaticAddressCommand(host, launcher, [&bench](void* owner) { return BenchAddressChangePlan(bench, owner); });
        TTimeline written;
        std::copy_if(timeline.begin(), timeline.end(), std::back_inserter(written),
            [](const std::string& entry) { return entry.starts_with("log: "); });
        EXPECT_EQ(written, (TTimeline{Log(check.Line), ChangeByHand, ChangeByHandPath})) << check.Name;
    }
}

// The failure path sends the operator to this system's own tools, with the values to
// give by hand.
TEST(AddressTexts, TheWayByHandGivesTheValuesInThisSystemsWords)
{
    const std::string rights = AddressTexts::RightsNeeded;
    const std::string byHand = std::string(AddressTexts::ChangeByHand) + " " + AddressTexts::ChangeByHandPath;
    for (const std::string value : {"192.168.1.16", "255.255.255.0"})
        EXPECT_NE(byHand.find(value), std::string::npos) << value;
    EXPECT_EQ(byHand.find("192.168.1.1,"), std::string::npos) << "no gateway";
#ifdef _WIN32
    EXPECT_EQ(rights, "Для изменения необходимы права Администратора");
    EXPECT_NE(byHand.find("«Сетевые подключения»"), std::string::npos);
#else
    for (const char* windowsOnly : {"Администратора", "Сетевые подключения", "Windows"}) {
        EXPECT_EQ(rights.find(windowsOnly), std::string::npos) << windowsOnly;
        EXPECT_EQ(byHand.find(windowsOnly), std::string::npos) << windowsOnly;
    }
    EXPECT_NE(byHand.find("nm-connection-editor"), std::string::npos);
#endif
}

} // namespace
} // namespace quarnel
