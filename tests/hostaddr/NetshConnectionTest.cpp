#include "hostaddr/FirewallRule.h"
#include "hostaddr/NetshConnection.h"
#include "hostaddr/StaticAddressCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// IANA interface types that Windows reports besides wired Ethernet.
constexpr int WirelessType = 71; // IF_TYPE_IEEE80211
constexpr int LoopbackType = 24; // IF_TYPE_SOFTWARE_LOOPBACK
constexpr int TunnelType = 131; // IF_TYPE_TUNNEL
constexpr int PropVirtualType = 53; // IF_TYPE_PROP_VIRTUAL: some VPN and TAP drivers

const std::string OldName = "Подключение по локальной сети";

// Adapters as Windows 7-11 list them on a technician's PC.
TNetworkAdapter Port(std::string name, bool up, std::vector<std::string> addresses = {}, bool leaseOrGateway = false)
{
    return {std::move(name), EthernetInterfaceType, up, true, true, std::move(addresses), leaseOrGateway};
}
// Hyper-V's switch, VirtualBox's and VMware's host-only adapters: Ethernet to Windows,
// but no hardware behind them.
TNetworkAdapter VirtualEthernet(std::string name, bool up = true)
{
    return {std::move(name), EthernetInterfaceType, up, false, false, {"172.17.0.1"}, false};
}
const TNetworkAdapter Wifi{"Беспроводная сеть", WirelessType, true, true, true, {"192.168.0.23"}, true};
const TNetworkAdapter Loopback{"Loopback Pseudo-Interface 1", LoopbackType, true, false, false, {"127.0.0.1"}, false};
const TNetworkAdapter Bluetooth{"Сетевое подключение Bluetooth", EthernetInterfaceType, false, true, false, {}, false};
const TNetworkAdapter Tap{"OpenVPN TAP-Windows6", PropVirtualType, true, false, false, {"10.8.0.2"}, false};
const TNetworkAdapter Teredo{"Teredo Tunneling Pseudo-Interface", TunnelType, true, false, false, {}, false};

struct TConnectionCase {
    const char* Name;
    std::vector<TNetworkAdapter> Adapters;
    std::optional<std::string> Chosen;
    std::vector<std::string> Candidates;
};

TEST(ChooseNetshConnection, TakesThePlayersPhysicalPortLinkOrNotAndNothingElse)
{
    const TNetworkAdapter office = Port("Ethernet", true, {"10.1.2.3"}, true);
    const std::vector<TConnectionCase> cases = {
        // What the loader used to get wrong.
        {"one NIC, link down, Windows 10 name", {Wifi, Port("Ethernet", false)}, "Ethernet", {"Ethernet"}},
        {"player NIC down, Hyper-V switch up", {VirtualEthernet("vEthernet (Default Switch)"), Port("Ethernet", false), Wifi},
            "Ethernet", {"Ethernet"}},
        {"office NIC up first, player NIC down", {office, Port("Ethernet 2", false)}, "Ethernet 2", {"Ethernet", "Ethernet 2"}},
        {"VirtualBox host-only first", {VirtualEthernet("VirtualBox Host-Only Network"), Port("Ethernet", false)}, "Ethernet",
            {"Ethernet"}},
        // The order of preference.
        {"the port that already has the address wins", {Port("Ethernet", false), Port("Ethernet 2", true, {"192.168.1.16"})},
            "Ethernet 2", {"Ethernet", "Ethernet 2"}},
        {"configured address on a port without link", {office, Port("Ethernet 2", false, {"192.168.1.16"}), Port("Ethernet 3", false)},
            "Ethernet 2", {"Ethernet", "Ethernet 2", "Ethernet 3"}},
        {"the old name when it is a physical port", {Port("Ethernet", false), Port(OldName, true)}, OldName, {"Ethernet", OldName}},
        {"the old name on a virtual adapter does not count", {VirtualEthernet(OldName), Port("Ethernet", true)}, "Ethernet",
            {"Ethernet"}},
        {"the only physical port, even with link", {Wifi, office}, "Ethernet", {"Ethernet"}},
        {"two physical, both up, one with a lease", {office, Port("Ethernet 2", true)}, "Ethernet 2", {"Ethernet", "Ethernet 2"}},
        // Nothing to choose, or no telling: nothing changes.
        {"two physical, both down", {Port("Ethernet", false), Port("Ethernet 2", false)}, std::nullopt, {"Ethernet", "Ethernet 2"}},
        {"two physical, both up with leases", {office, Port("Ethernet 2", true, {}, true)}, std::nullopt, {"Ethernet", "Ethernet 2"}},
        {"none at all", {}, std::nullopt, {}},
        {"Wi-Fi, loopback, VPN, Bluetooth and tunnels only", {Wifi, Loopback, Tap, Bluetooth, Teredo}, std::nullopt, {}},
        {"virtual switches only", {VirtualEthernet("vEthernet (Default Switch)"), VirtualEthernet("VMware Network Adapter VMnet1")},
            std::nullopt, {}},
        // Names as owners write them.
        {"Cyrillic name", {Wifi, Port("Плеер", false)}, "Плеер", {"Плеер"}},
        {"name with a quote is still the port, for the operator", {Port("Cable \"A\"", false)}, "Cable \"A\"", {"Cable \"A\""}},
        {"name with a percent sign", {Port("Порт 100%", false), Port("Ethernet", true, {}, true)}, "Порт 100%",
            {"Порт 100%", "Ethernet"}},
        {"name with cmd's other special letters is fine in quotes", {Port("R&D | <стенд> ^1", false)}, "R&D | <стенд> ^1",
            {"R&D | <стенд> ^1"}},
    };
    for (const auto& check : cases) {
        const TAdapterChoice choice = ChooseNetshConnection(check.Adapters);
        EXPECT_EQ(choice.Chosen ? std::optional<std::string>(choice.Chosen->Name) : std::nullopt, check.Chosen) << check.Name;
        EXPECT_EQ(choice.Candidates, check.Candidates) << check.Name;
    }
}

TEST(CanBeQuoted, RefusesWhatWouldEndTheQuotesOrBeExpanded)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Ethernet 2", true},
        {"Подключение по локальной сети", true},
        {"C:\\Users\\Техник\\Desktop\\quarnel\\quarnel.exe", true},
        {"R&D (стенд) ^!<>|", true},
        {"", false},
        {"a\"b", false},
        {"%PATH%", false},
        {"line\nbreak", false},
        {"tab\there", false},
        {std::string("nul\0byte", 8), false},
    };
    for (const auto& [text, quotable] : cases)
        EXPECT_EQ(CanBeQuoted(text), quotable) << text;
}

TEST(NetshParametersFor, SetsTheAddressAndMaskOnlyWithNoGatewayOrMetric)
{
    EXPECT_EQ(NetshParametersFor("Ethernet"), " interface ip set address name=\"Ethernet\" static  192.168.1.16 255.255.255.0");
    EXPECT_EQ(NetshParametersFor(OldName),
        " interface ip set address name=\"Подключение по локальной сети\" static  192.168.1.16 255.255.255.0");
    std::istringstream words(NetshParametersFor("Ethernet"));
    for (std::string word; words >> word;)
        EXPECT_NE(word, DefaultGateway);
}

TEST(NetshAddressChangePlan, CarriesTheChosenConnectionsName)
{
    int owner = 0;
    const TAddressChangePlan old = NetshAddressChangePlan(&owner);
    const TAddressChangePlan renamed = NetshAddressChangePlan(&owner, "Ethernet");
    ASSERT_EQ(old.ChangeAddress.size(), 1u);
    ASSERT_EQ(renamed.ChangeAddress.size(), 1u);
    EXPECT_EQ(old.ChangeAddress[0].Parameters, NetshParametersFor(OldName));
    EXPECT_EQ(renamed.ChangeAddress[0].Parameters, NetshParametersFor("Ethernet"));
    EXPECT_EQ(renamed.Connection, "Ethernet");
    // Everything but the parameters stays the network shell's, hidden, owned by the window.
    TProgramLaunch expected = old.ChangeAddress[0];
    expected.Parameters = NetshParametersFor("Ethernet");
    EXPECT_EQ(renamed.ChangeAddress[0], expected);
    EXPECT_EQ(renamed.ShowConnections, old.ShowConnections);
}

const std::string ProgramPath = "C:\\Users\\Техник\\Desktop\\quarnel-1.0-windows-x64\\quarnel.exe";

TAdapterChoice Chose(const std::string& name)
{
    TAdapterChoice choice;
    choice.Chosen.emplace();
    choice.Chosen->Name = name;
    choice.Candidates = {name};
    return choice;
}

TEST(WindowsSetUpPlan, AsksForRightsOnceOnlyWhenNotElevated)
{
    int owner = 0;
    for (bool elevated : {false, true}) {
        const TAddressChangePlan plan = WindowsSetUpPlan(&owner, Chose("Ethernet 2"), ProgramPath, elevated);
        ASSERT_EQ(plan.ChangeAddress.size(), 1u) << "one program, so one prompt";
        const TProgramLaunch& setUp = plan.ChangeAddress[0];
        EXPECT_EQ(setUp.Program, "cmd.exe");
        EXPECT_EQ(setUp.Verb, elevated ? "open" : "runas");
        EXPECT_EQ(setUp.Show, TShowCommand::Hide);
        EXPECT_EQ(setUp.Owner, &owner);
        EXPECT_EQ(plan.Connection, "Ethernet 2");
        ASSERT_TRUE(plan.ShowConnections);
        EXPECT_EQ(plan.ShowConnections->Parameters, ConnectionsWindowParameters);
    }
}

TEST(WindowsSetUpPlan, ChainsTheAddressAndTheFirewallInOneQuotedCommand)
{
    const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, Chose("R&D стенд"), ProgramPath, false);
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    const std::string expected = "/d /v:off /s /c \"netsh interface ip set address name=\"R&D стенд\" static  192.168.1.16 "
                                 "255.255.255.0 & netsh advfirewall firewall delete rule name=all dir=in program=\""
        + ProgramPath + "\" & netsh advfirewall firewall add rule name=\"Загрузчик прошивок формата rom и bin\" dir=in "
                        "action=allow program=\""
        + ProgramPath + "\" protocol=UDP remoteip=localsubnet profile=any enable=yes\"";
    EXPECT_EQ(plan.ChangeAddress[0].Parameters, expected);
}

TEST(WindowsSetUpPlan, LeavesTheFirewallAloneWhenThePathCannotBeQuoted)
{
    const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, Chose("Ethernet"), "C:\\100%\\quarnel.exe", true);
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    EXPECT_EQ(plan.ChangeAddress[0].Parameters,
        "/d /v:off /s /c \"netsh interface ip set address name=\"Ethernet\" static  192.168.1.16 255.255.255.0\"");
}

TEST(WindowsSetUpPlan, NeverPutsANameThatCannotBeQuotedOnTheCommandLine)
{
    for (const std::string name : {"Cable \"A\" & del", "Порт 100%", "two\nlines"}) {
        const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, Chose(name), ProgramPath, false);
        EXPECT_TRUE(plan.ChangeAddress.empty()) << name;
        EXPECT_TRUE(plan.Connection.empty()) << name;
        EXPECT_EQ(plan.Candidates, std::vector<std::string>{name}) << "the operator is told which one";
    }
}

TEST(WindowsSetUpPlan, RunsNothingWithoutAChosenConnection)
{
    TAdapterChoice ambiguous;
    ambiguous.Candidates = {"Ethernet", "Ethernet 2"};
    const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, ambiguous, ProgramPath, false);
    EXPECT_TRUE(plan.ChangeAddress.empty());
    EXPECT_TRUE(plan.Connection.empty());
    EXPECT_EQ(plan.Candidates, ambiguous.Candidates);
    EXPECT_TRUE(plan.ShowConnections);
}

struct TFirewallCase {
    const char* Name;
    bool Enabled;
    long CurrentProfiles;
    std::vector<TFirewallRuleFacts> Rules;
    bool KeepsPlayersOut;
};

TEST(SummarizeFirewall, SaysWhetherAPlayersRequestGetsThrough)
{
    constexpr long Private = 2;
    constexpr long Public = 4;
    const TFirewallRuleFacts allowUdpAll{true, true, false, 0x7FFFFFFF, UdpProtocol};
    const TFirewallRuleFacts allowAnyPrivate{true, true, false, Private, AnyProtocol};
    const TFirewallRuleFacts blockUdpPublic{true, true, true, Public, UdpProtocol};
    const TFirewallRuleFacts blockTcpPublic{true, true, true, Public, 6};
    const TFirewallRuleFacts disabledBlock{true, false, true, Public, UdpProtocol};
    const TFirewallRuleFacts outboundBlock{false, true, true, Public, UdpProtocol};
    const std::vector<TFirewallCase> cases = {
        {"firewall off", false, Public, {blockUdpPublic}, false},
        {"on, no rule for the program", true, Public, {}, true},
        {"on, the loader's own rule", true, Public, {allowUdpAll}, false},
        {"the block rule of a dismissed prompt beats the allow rule", true, Public, {allowUdpAll, blockUdpPublic}, true},
        {"allowed on the private profile only, cable on a public network", true, Public, {allowAnyPrivate}, true},
        {"allowed on the private profile, network private", true, Private, {allowAnyPrivate, blockUdpPublic}, false},
        {"a TCP block rule does not stop TFTP", true, Public, {allowUdpAll, blockTcpPublic}, false},
        {"a disabled block rule does not count", true, Public, {allowUdpAll, disabledBlock}, false},
        {"an outbound block rule does not count here", true, Public, {allowUdpAll, outboundBlock}, false},
    };
    for (const auto& check : cases) {
        const TFirewallState state = SummarizeFirewall(check.Enabled, check.CurrentProfiles, check.Rules);
        EXPECT_EQ(FirewallKeepsPlayersOut(state), check.KeepsPlayersOut) << check.Name;
    }
}

#ifdef _WIN32
// Every Windows lists its loopback pseudo-interface among the adapters, up and named.
TEST(ListNetworkAdapters, SeesTheLoopbackAdapterAndNeverChoosesIt)
{
    const auto adapters = ListNetworkAdapters();
    auto loopback = std::find_if(
        adapters.begin(), adapters.end(), [](const TNetworkAdapter& adapter) { return adapter.InterfaceType == LoopbackType; });
    ASSERT_NE(loopback, adapters.end()) << adapters.size() << " adapters listed";
    EXPECT_TRUE(loopback->Up);
    EXPECT_FALSE(loopback->Name.empty());
    EXPECT_FALSE(loopback->HardwareInterface) << "the loopback has no hardware";
    const auto choice = ChooseNetshConnection(adapters);
    EXPECT_TRUE(!choice.Chosen || choice.Chosen->Name != loopback->Name);
    EXPECT_EQ(std::find(choice.Candidates.begin(), choice.Candidates.end(), loopback->Name), choice.Candidates.end());
}

// What this Windows (or Wine) makes of the firewall: a state, or none, never a failure.
TEST(ReadFirewallState, AnswersOrSaysItCannotTell)
{
    const auto state = ReadFirewallState("C:\\windows\\system32\\notepad.exe");
    if (state && !state->EnabledForCurrentProfile)
        EXPECT_FALSE(FirewallKeepsPlayersOut(*state));
    EXPECT_FALSE(ReadFirewallState("").has_value());
    RecordProperty("firewall", state ? (state->EnabledForCurrentProfile ? "on" : "off") : "unknown");
}
#endif

} // namespace
} // namespace quarnel
