#include "hostaddr/LinuxAddressPlan.h"
#include "hostaddr/LinuxNetworkProbe.h"
#include "hostaddr/LocalAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using TArgv = std::vector<std::string>; // program first, then its arguments

std::vector<TArgv> Vectors(const std::vector<TProgramLaunch>& programs)
{
    std::vector<TArgv> vectors;
    for (const auto& program : programs) {
        TArgv argv{program.Program};
        argv.insert(argv.end(), program.Arguments.begin(), program.Arguments.end());
        vectors.push_back(argv);
        EXPECT_TRUE(program.Parameters.empty()) << program.Program << ": Linux programs take an argument vector only";
        EXPECT_EQ(program.Owner, nullptr) << program.Program;
    }
    return vectors;
}

const std::vector<TArgv> NmcliChange = {
    {"nmcli", "connection", "modify", "uuid", "0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20", "ipv4.method", "manual", "ipv4.addresses",
        "192.168.1.16/24", "ipv4.gateway", "", "ipv4.never-default", "yes"},
    {"nmcli", "connection", "up", "uuid", "0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20"},
};
const std::vector<TArgv> NmcliNewProfile = {
    {"nmcli", "connection", "add", "type", "ethernet", "ifname", "enp3s0", "con-name", "Плееры Velmora", "ipv4.method", "manual",
        "ipv4.addresses", "192.168.1.16/24", "ipv4.never-default", "yes"},
};
const std::vector<TArgv> IpChange = {
    {"pkexec", "ip", "addr", "add", "192.168.1.16/24", "dev", "enp3s0"},
};

struct TPlanCase {
    const char* Name;
    TLinuxNetworkFacts Facts;
    std::vector<TArgv> ChangeAddress;
    bool OpensEditor;
};

TEST(LinuxAddressChangePlan, PrefersNetworkManagerThenTheIpToolThenNothing)
{
    const std::string uuid = "0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20";
    const std::vector<TPlanCase> cases = {
        {"NetworkManager with a wired connection", {uuid, "enp3s0", true}, NmcliChange, true},
        {"NetworkManager, no editor installed", {uuid, std::nullopt, false}, NmcliChange, false},
        {"no NetworkManager, a wired interface", {std::nullopt, "enp3s0", true}, IpChange, true},
        {"NetworkManager, the port has no profile yet", {std::nullopt, "enp3s0", true, true}, NmcliNewProfile, true},
        {"nothing wired", {std::nullopt, std::nullopt, true}, {}, true},
        {"nothing at all", {std::nullopt, std::nullopt, false}, {}, false},
    };
    for (const auto& check : cases) {
        TAddressChangePlan plan = LinuxAddressChangePlan(check.Facts);
        EXPECT_EQ(Vectors(plan.ChangeAddress), check.ChangeAddress) << check.Name;
        for (const auto& program : plan.ChangeAddress)
            EXPECT_EQ(program.Show, TShowCommand::Hide) << check.Name;
        ASSERT_EQ(plan.ShowConnections.has_value(), check.OpensEditor) << check.Name;
        if (check.OpensEditor) {
            EXPECT_EQ(Vectors({*plan.ShowConnections}), std::vector<TArgv>{{"nm-connection-editor"}}) << check.Name;
        }
    }
}

// The player's cable is a dead end: a gateway or a default route through it would take
// the PC's internet away from its Wi-Fi or its other cable.
TEST(LinuxAddressChangePlan, NeverTouchesTheRoutesOrNamesAGateway)
{
    const std::vector<TLinuxNetworkFacts> machines = {
        {"0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20", "enp3s0", true},
        {std::nullopt, "enp3s0", false},
        {std::nullopt, "enp3s0", false, true},
    };
    for (const auto& facts : machines) {
        auto plan = LinuxAddressChangePlan(facts);
        ASSERT_FALSE(plan.ChangeAddress.empty());
        for (const auto& argv : Vectors(plan.ChangeAddress)) {
            EXPECT_EQ(std::find(argv.begin(), argv.end(), "route"), argv.end()) << argv.front();
            EXPECT_EQ(std::find(argv.begin(), argv.end(), "192.168.1.1"), argv.end()) << argv.front();
            auto gateway = std::find(argv.begin(), argv.end(), "ipv4.gateway");
            if (gateway != argv.end()) {
                ASSERT_NE(gateway + 1, argv.end());
                EXPECT_EQ(gateway[1], "") << "the gateway is cleared, not set";
            }
        }
        const auto& first = plan.ChangeAddress.front().Arguments;
        if (plan.ChangeAddress.front().Program == "nmcli") {
            auto neverDefault = std::find(first.begin(), first.end(), "ipv4.never-default");
            ASSERT_NE(neverDefault, first.end());
            ASSERT_NE(neverDefault + 1, first.end());
            EXPECT_EQ(neverDefault[1], "yes");
        }
    }
}

TEST(LinuxAddressChangePlan, NamesTheConnectionOrHandsTheChoiceOver)
{
    const TLinuxNetworkFacts named{"p1", "enp3s0", false, true, "Плеер", {"Офис", "Плеер"}};
    EXPECT_EQ(LinuxAddressChangePlan(named).Connection, "Плеер");
    const TLinuxNetworkFacts newProfile{std::nullopt, "enp3s0", false, true, "", {"enp3s0"}};
    EXPECT_EQ(LinuxAddressChangePlan(newProfile).Connection, "enp3s0");
    const TLinuxNetworkFacts ambiguous{std::nullopt, std::nullopt, true, true, "", {"eno1", "enp3s0"}};
    const TAddressChangePlan plan = LinuxAddressChangePlan(ambiguous);
    EXPECT_TRUE(plan.ChangeAddress.empty());
    EXPECT_TRUE(plan.Connection.empty());
    EXPECT_EQ(plan.Candidates, ambiguous.Candidates);
}

TEST(LinuxAddressChangePlan, NamesTheAddressWithItsMaskLength)
{
    EXPECT_EQ(RequiredAddressWithPrefix(), "192.168.1.16/24");
}

TEST(SplitTerseLine, UndoesNmclisEscapes)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a:b:c", {"a", "b", "c"}},
        {"a::", {"a", "", ""}},
        {"", {""}},
        {"Wired\\: office:802-3-ethernet", {"Wired: office", "802-3-ethernet"}},
        {"back\\\\:slash", {"back\\", "slash"}},
        {"trailing\\", {"trailing\\"}},
    };
    for (const auto& [line, fields] : cases)
        EXPECT_EQ(SplitTerseLine(line), fields) << line;
}

// The player's port and the office's, as the kernel shows them.
const TNetworkInterface Office{"eno1", 2, 1, true, false, true, {"10.1.2.3"}};
const TNetworkInterface PlayerPort{"enp3s0", 3, 1, true, false, false, {}};
const TNetworkInterface WifiCard{"wlp2s0", 4, 1, true, true, true, {"192.168.0.23"}};
const TNetworkInterface DockerBridge{"docker0", 5, 1, false, false, true, {"172.17.0.1"}};

// `nmcli -t -f NAME,UUID,TYPE,DEVICE connection show` and `nmcli -t -f DEVICE,TYPE,STATE device`.
const std::string OfficeActive = "Проводное подключение 1:o1:802-3-ethernet:eno1\nДом:w1:802-11-wireless:wlp2s0\n";
const std::string DevicesPlayerOff = "eno1:ethernet:connected\nenp3s0:ethernet:unavailable\nwlp2s0:wifi:connected\nlo:loopback:unmanaged\n";
const std::string DevicesPlayerOn = "eno1:ethernet:connected\nenp3s0:ethernet:connected\nwlp2s0:wifi:connected\n";
// `nmcli -t -f ipv4.method,ipv4.addresses,ipv4.gateway,connection.interface-name connection show uuid U`.
const std::string OfficeSettings = "ipv4.method:auto\nipv4.addresses:\nipv4.gateway:\nconnection.interface-name:\n";
const std::string PlayerSettings = "ipv4.method:manual\nipv4.addresses:192.168.1.16/24\nipv4.gateway:\nconnection.interface-name:enp3s0\n";
const std::string PlayerSettingsOther = "ipv4.method:manual\nipv4.addresses:10.9.9.9/8, 192.168.1.77/24\nipv4.gateway:--\nconnection.interface-name:enp3s0\n";
const std::string StaticOffice = "ipv4.method:manual\nipv4.addresses:10.1.2.3/24\nipv4.gateway:10.1.2.1\nconnection.interface-name:eno1\n";

struct TNmcliCase {
    const char* Name;
    std::vector<TNetworkInterface> Interfaces;
    TNmcliAnswers Answers;
    std::optional<std::string> ChosenName; // the connection named in the log
    std::string ChosenUuid; // empty: the port has no profile yet
    std::vector<std::string> Candidates;
    std::optional<std::string> WaitingPort; // holds 192.168.1.16 with no carrier
};

TEST(LinuxAdapterRecords, ChooseThePlayersPortAsWindowsDoes)
{
    const std::string playerProfile = "Плеер:p1:802-3-ethernet:\n";
    const std::vector<TNmcliCase> cases = {
        {"office up, player's port without carrier and without a profile", {Office, PlayerPort, WifiCard, DockerBridge},
            {OfficeActive, DevicesPlayerOff, {{"o1", OfficeSettings}}}, "enp3s0", "", {"Проводное подключение 1", "enp3s0"},
            std::nullopt},
        {"player's profile configured, port without carrier", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"o1", OfficeSettings}, {"p1", PlayerSettings}}}, "Плеер", "p1",
            {"Проводное подключение 1", "Плеер"}, "Плеер"},
        {"player's profile with another address, port without carrier", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"o1", OfficeSettings}, {"p1", PlayerSettingsOther}}}, "Плеер", "p1",
            {"Проводное подключение 1", "Плеер"}, std::nullopt},
        {"player on: the port without a lease", {Office, PlayerPort},
            {OfficeActive + "Плеер:p1:802-3-ethernet:enp3s0\n", DevicesPlayerOn, {{"o1", OfficeSettings}, {"p1", PlayerSettingsOther}}},
            "Плеер", "p1", {"Проводное подключение 1", "Плеер"}, std::nullopt},
        {"both up with leases or gateways: no telling",
            {Office, {"enp3s0", 3, 1, true, false, true, {"10.1.2.4"}}},
            {"A:o1:802-3-ethernet:eno1\nB:o2:802-3-ethernet:enp3s0\n", DevicesPlayerOn, {{"o1", OfficeSettings}, {"o2", StaticOffice}}},
            std::nullopt, "", {"A", "B"}, std::nullopt},
        {"both without carrier: no telling", {{"eno1", 2, 1, true, false, false, {}}, PlayerPort},
            {"", "eno1:ethernet:unavailable\nenp3s0:ethernet:unavailable\n", {}}, std::nullopt, "", {"eno1", "enp3s0"},
            std::nullopt},
        {"the only wired port, up with a lease: the office's, never changed", {Office, WifiCard},
            {OfficeActive, DevicesPlayerOn, {{"o1", OfficeSettings}}}, std::nullopt, "", {"Проводное подключение 1"}, std::nullopt},
        {"no NetworkManager: the kernel's carrier decides", {Office, PlayerPort}, {std::nullopt, std::nullopt, {}}, "enp3s0", "",
            {"eno1", "enp3s0"}, std::nullopt},
        {"Wi-Fi and bridges only", {WifiCard, DockerBridge}, {"Дом:w1:802-11-wireless:wlp2s0\n", "wlp2s0:wifi:connected\n", {}},
            std::nullopt, "", {}, std::nullopt},
        {"escaped colon in a profile's name", {PlayerPort},
            {"Плеер\\: стенд:p1:802-3-ethernet:\n", "enp3s0:ethernet:unavailable\n", {{"p1", PlayerSettings}}}, "Плеер: стенд",
            "p1", {"Плеер: стенд"}, "Плеер: стенд"},
    };
    for (const auto& check : cases) {
        const auto records = LinuxAdapterRecords(check.Interfaces, check.Answers);
        const TAdapterChoice choice = ChooseWiredAdapter(records, {});
        EXPECT_EQ(choice.Chosen ? std::optional<std::string>(choice.Chosen->Name) : std::nullopt, check.ChosenName) << check.Name;
        if (choice.Chosen) {
            EXPECT_EQ(choice.Chosen->Id, check.ChosenUuid) << check.Name;
        }
        EXPECT_EQ(choice.Candidates, check.Candidates) << check.Name;
        EXPECT_EQ(PortWaitingForLink(records), check.WaitingPort) << check.Name;
    }
}

// The probe as a whole, with a launcher that answers each question from a table.
class TAnsweringLauncher : public TProgramLauncher {
public:
    std::map<std::string, std::string> Answers; // the question's arguments joined, to the answer
    std::vector<std::string> Asked;
    void LaunchInOrder(const std::vector<TProgramLaunch>&) override { ADD_FAILURE() << "the probe starts nothing"; }
    std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs) override
    {
        EXPECT_LE(timeoutMs, 5000);
        std::string question = program.Program;
        for (const auto& argument : program.Arguments)
            question += " " + argument;
        Asked.push_back(question);
        auto answer = Answers.find(question);
        if (answer == Answers.end())
            return std::nullopt;
        return answer->second;
    }
};

TEST(AskNetworkManager, AsksAboutWiredProfilesOnlyAndStopsWhenNetworkManagerDoesNotAnswer)
{
    const std::string connections = "nmcli -t -f NAME,UUID,TYPE,DEVICE connection show";
    const std::string devices = "nmcli -t -f DEVICE,TYPE,STATE device";
    const std::string profile = "nmcli -t -f ipv4.method,ipv4.addresses,ipv4.gateway,connection.interface-name connection show uuid ";

    TAnsweringLauncher launcher;
    launcher.Answers = {{connections, OfficeActive + "Плеер:p1:802-3-ethernet:\n"}, {devices, DevicesPlayerOff},
        {profile + "o1", OfficeSettings}, {profile + "p1", PlayerSettings}};
    const TNmcliAnswers answers = AskNetworkManager(launcher);
    EXPECT_EQ(launcher.Asked, (std::vector<std::string>{connections, devices, profile + "o1", profile + "p1"}));
    EXPECT_EQ(answers.Profiles.size(), 2u);
    EXPECT_EQ(answers.Profiles.count("w1"), 0u) << "Wi-Fi's profile is not asked about";

    // A profile question left unanswered (a time-out): no more questions after it.
    TAnsweringLauncher stalled;
    stalled.Answers = {{connections, OfficeActive + "Плеер:p1:802-3-ethernet:\n"}, {devices, DevicesPlayerOff}};
    const TNmcliAnswers partial = AskNetworkManager(stalled);
    EXPECT_EQ(stalled.Asked, (std::vector<std::string>{connections, devices, profile + "o1"}));
    EXPECT_TRUE(partial.Profiles.empty());

    TAnsweringLauncher absent;
    const TNmcliAnswers none = AskNetworkManager(absent);
    EXPECT_EQ(absent.Asked, std::vector<std::string>{connections}) << "without NetworkManager one question is enough";
    EXPECT_FALSE(none.Connections);
}

#ifdef __linux__
TEST(ListNetworkInterfaces, SeesLoopbackAndNeverChoosesIt)
{
    auto interfaces = ListNetworkInterfaces();
    auto loopback
        = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& candidate) { return candidate.Name == "lo"; });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_EQ(loopback->HardwareType, 772);
    EXPECT_GT(loopback->Index, 0);
    EXPECT_FALSE(loopback->Physical);
    for (const auto& record : LinuxAdapterRecords(interfaces, {}))
        EXPECT_NE(record.Device, "lo");
}
#endif

} // namespace
} // namespace quarnel
