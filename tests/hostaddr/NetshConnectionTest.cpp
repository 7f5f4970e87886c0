/*
 * Checks how a list of Windows network adapters turns into the choice of one wired port, and how
 * that choice and a firewall verdict turn into a command line. The first tests build adapters with
 * small helpers and pass them through ToAdapterRecord and DrawBench. The later ones start from a
 * ready-made TAdapterChoice and compare the plan that WindowsSetUpPlan returns, as text and flags,
 * without launching it. The last test, built on Windows alone, reads the machine's real adapters.
 * The constants are built from one another, so a constant must stay below those it uses.
 */
#include "hostaddr/NetshConnection.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/BenchSnapshot.h"
#include "hostaddr/FirewallRule.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/StaticAddressCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// The choice that the Windows picture of the bench makes among these adapters.
TAdapterChoice ChoiceOf(const std::vector<TNetworkAdapter>& adapters)
{
    // The arguments to DrawBench besides the records are the same on every call, so a different
    // result between two cases can come from their adapters alone.
    std::vector<TAdapterRecord> records;
    // The list's order is kept, because the tests expect Candidates in the order in which the
    // adapters were given.
    for (const auto& adapter : adapters)
        records.push_back(ToAdapterRecord(adapter));
    return DrawBench(std::move(records), {}, std::nullopt, true, {}).Choice;
}

// IANA interface types that Windows reports besides wired Ethernet.
constexpr int WirelessType = 71; // IF_TYPE_IEEE80211
constexpr int LoopbackType = 24; // IF_TYPE_SOFTWARE_LOOPBACK
constexpr int TunnelType = 131; // IF_TYPE_TUNNEL
constexpr int PropVirtualType = 53; // IF_TYPE_PROP_VIRTUAL: some VPN and TAP drivers

// The connection name that NetshAddressChangePlan is expected to use when the caller gives none.
// In the choice of a port it must carry no weight, and several cases below put it on the wrong
// adapter to show that.
const std::string OldName = "Подключение по локальной сети";
// Where this test's Windows keeps its own programs.
const std::string SystemFolder = "C:\\Windows\\System32";

// Adapters as Windows 7-11 list them on a technician's PC.
TNetworkAdapter Port(std::string name, bool up, std::vector<std::string> addresses = {}, bool leased = false)
{
    // A port that passes every test for a physical wired one: Ethernet type, hardware and a
    // connector. Its medium is not set here, so it keeps the default. Dhcp and Leased follow the
    // same flag, so a port made here either has a lease by DHCP or is static or bare.
    return {.Name = std::move(name),
        .InterfaceType = EthernetInterfaceType,
        .Up = up,
        .HardwareInterface = true,
        .ConnectorPresent = true,
        .Addresses = std::move(addresses),
        .Dhcp = leased,
        .Leased = leased,
        .Gateways = {}};
}
// Takes the adapter by value, so the shared constants can be passed in without being changed. The
// given list replaces the gateways that the adapter had.
TNetworkAdapter WithGateways(TNetworkAdapter adapter, std::vector<std::string> gateways)
{
    adapter.Gateways = std::move(gateways);
    return adapter;
}
// The connector follows the hardware flag, so an adapter made with hardware=false lacks both. It
// has no lease and no DHCP; a case that needs a gateway adds it through WithGateways.
TNetworkAdapter Other(std::string name, int type, bool up, bool hardware, std::vector<std::string> addresses)
{
    return {.Name = std::move(name),
        .InterfaceType = type,
        .Up = up,
        .HardwareInterface = hardware,
        .ConnectorPresent = hardware,
        .Addresses = std::move(addresses),
        .Dhcp = false,
        .Leased = false,
        .Gateways = {}};
}
// Hyper-V's switch, VirtualBox's and VMware's host-only adapters: Ethernet to Windows,
// but no hardware behind them.
TNetworkAdapter VirtualEthernet(std::string name, bool up = true)
{
    // Up by default and with an address, so that it looks more alive than an unplugged cable port.
    // A choice by link or by address alone would fall for it.
    return Other(std::move(name), EthernetInterfaceType, up, false, {"172.17.0.1"});
}
// Up, with hardware, an address and a gateway: just its interface type keeps it from being a
// candidate. Many cases put it first in the list, so that taking the first live adapter would
// fail.
const TNetworkAdapter Wifi
    = WithGateways(Other("Беспроводная сеть", WirelessType, true, true, {"192.168.0.23"}), {"192.168.0.1"});
const TNetworkAdapter Loopback = Other("Loopback Pseudo-Interface 1", LoopbackType, true, false, {"127.0.0.1"});
// The records Windows gives for adapters that speak Ethernet without being a cable. A
// Bluetooth PAN is Ethernet with hardware and a connector, as a cable port is; its
// medium alone tells it apart.
TNetworkAdapter Emulated(std::string name, bool hardware, TPhysicalMedium medium, std::vector<std::string> addresses = {})
{
    // The type is fixed to Ethernet and the link is up, so neither can be what rules the adapter
    // out. That leaves the hardware flag and the medium to decide.
    TNetworkAdapter adapter = Other(std::move(name), EthernetInterfaceType, true, hardware, std::move(addresses));
    adapter.PhysicalMedium = medium;
    return adapter;
}
const TNetworkAdapter Bluetooth = Emulated("Сетевое подключение Bluetooth", true, TPhysicalMedium::Bluetooth);
// A TAP-Windows6 adapter of OpenVPN: an Ethernet miniport of software alone.
const TNetworkAdapter TapEthernet = Emulated("OpenVPN TAP-Windows6", false, TPhysicalMedium::Unspecified, {"10.8.0.2"});
// Hyper-V's virtual switch adapter, and a VPN client's own Ethernet adapter.
const TNetworkAdapter HyperV = Emulated("vEthernet (Default Switch)", false, TPhysicalMedium::Unspecified, {"172.17.0.1"});
const TNetworkAdapter VpnEthernet
    = Emulated("Ethernet 4 (Cisco AnyConnect)", false, TPhysicalMedium::Unspecified, {"10.200.0.7"});
// A wireless adapter that some drivers present to Windows as Ethernet.
const TNetworkAdapter WifiAsEthernet = Emulated("Беспроводная сеть 2", true, TPhysicalMedium::Native802_11, {"192.168.0.24"});
// Same name and address as TapEthernet, but under another interface type, so it covers the drivers
// that do not call themselves Ethernet.
const TNetworkAdapter Tap = Other("OpenVPN TAP-Windows6", PropVirtualType, true, false, {"10.8.0.2"});
const TNetworkAdapter Teredo = Other("Teredo Tunneling Pseudo-Interface", TunnelType, true, false, {});

// One list of adapters with the whole choice expected from it. The last two fields have defaults,
// so a row leaves them out when the address is in place nowhere that counts and no port is in use.
struct TConnectionCase {
    const char* Name;
    std::vector<TNetworkAdapter> Adapters;
    // Empty when no port may be chosen, either because none is free or because the free ones
    // cannot be told apart.
    std::optional<std::string> Chosen;
    // Physical wired ports in the order listed, including those in use. A port that may not be
    // chosen is still shown as a candidate.
    std::vector<std::string> Candidates;
    // True when the chosen port itself already holds 192.168.1.16. The address on Wi-Fi, on a
    // host-only adapter or on a port passed over for another leaves it false.
    bool AddressInPlace = false;
    // The candidates set aside as someone else's: those with a lease, with a gateway other than
    // the old one, or with a static address of another network.
    std::vector<std::string> InUse = {};
};

// Compares four results for each row, because a right choice with a wrong list of ports in use
// would still mislead the operator.
TEST(WindowsPortChoice, TakesThePlayersPhysicalPortLinkOrNotAndNothingElse)
{
    // The port that must be left alone, marked by its lease. The next one has the same address but
    // is marked by a static gateway instead, so both signs are covered.
    const TNetworkAdapter office = Port("Ethernet", true, {"10.1.2.3"}, true);
    const TNetworkAdapter staticOffice = WithGateways(Port("Ethernet", true, {"10.1.2.3"}), {"10.1.2.1"});
    // Starts with the old name, so a search for that name would land on the office's port or on
    // both. The row that uses it expects the port without a lease.
    const std::string OldName2 = OldName + " 2";
    // The rows fix this order. Ports in use drop out first. Of the rest, one with both the address
    // and link wins. Then a single port with link wins, even over an unplugged port that holds the
    // address. Then comes an unplugged port with the address, if no other free port has link, and
    // last the only free port. A tie gives no choice. An address in 169.254.x.x, which Windows
    // gives itself when no DHCP server answers, does not mark a port as in use.
    const std::vector<TConnectionCase> cases = {
        // What the loader used to get wrong.
        {"one NIC, link down, Windows 10 name", {Wifi, Port("Ethernet", false)}, "Ethernet", {"Ethernet"}},
        {"player NIC down, Hyper-V switch up", {VirtualEthernet("vEthernet (Default Switch)"), Port("Ethernet", false), Wifi},
            "Ethernet", {"Ethernet"}},
        {"office NIC up first, player NIC down", {office, Port("Ethernet 2", false)}, "Ethernet 2", {"Ethernet", "Ethernet 2"},
            false, {"Ethernet"}},
        {"VirtualBox host-only first", {VirtualEthernet("VirtualBox Host-Only Network"), Port("Ethernet", false)}, "Ethernet",
            {"Ethernet"}},
        {"the old name on the office NIC, two NICs: link state decides",
            {Port(OldName, true, {"10.1.2.3"}, true), Port(OldName2, false)}, OldName2, {OldName, OldName2}, false, {OldName}},
        {"the old name on the office NIC, static with a gateway",
            {WithGateways(Port(OldName, true, {"10.1.2.3"}), {"10.1.2.1"}), Port("Ethernet 2", false)}, "Ethernet 2",
            {OldName, "Ethernet 2"}, false, {OldName}},
        {"the only port up with a lease is the office: never changed", {Wifi, office}, std::nullopt, {"Ethernet"}, false,
            {"Ethernet"}},
        {"the only port up with a static gateway is the office too", {staticOffice}, std::nullopt, {"Ethernet"}, false,
            {"Ethernet"}},
        {"the address on Wi-Fi only: the wired port is not in place",
            {WithGateways(Other("Беспроводная сеть", WirelessType, true, true, {"192.168.1.16"}), {"192.168.1.1"}),
                Port("Ethernet", false)},
            "Ethernet", {"Ethernet"}},
        {"the address on a host-only adapter",
            {Other("VirtualBox Host-Only Network", EthernetInterfaceType, true, false, {"192.168.1.16"}),
                Port("Ethernet", false)},
            "Ethernet", {"Ethernet"}},
        // The order of preference.
        {"the port that already has the address wins", {Port("Ethernet", false), Port("Ethernet 2", true, {"192.168.1.16"})},
            "Ethernet 2", {"Ethernet", "Ethernet 2"}, true},
        {"configured address on a port without link",
            {office, Port("Ethernet 2", false, {"192.168.1.16"}), Port("Ethernet 3", false)}, "Ethernet 2",
            {"Ethernet", "Ethernet 2", "Ethernet 3"}, true, {"Ethernet"}},
        // The address left on yesterday's port, the player switched on at another: link
        // decides, and the address there is no reason to change nothing.
        {"the address on a port without link, the player's link on another free port",
            {Port("Ethernet", false, {"192.168.1.16"}), Port("Ethernet 2", true, {"169.254.3.4"})}, "Ethernet 2",
            {"Ethernet", "Ethernet 2"}},
        {"the address on a port without link, the office's link beside it: the player is off",
            {office, Port("Ethernet 2", false, {"192.168.1.16"})}, "Ethernet 2", {"Ethernet", "Ethernet 2"}, true, {"Ethernet"}},
        {"the address on a port without link, two free ports with link: no telling",
            {Port("Ethernet", false, {"192.168.1.16"}), Port("Ethernet 2", true), Port("Ethernet 3", true)}, std::nullopt,
            {"Ethernet", "Ethernet 2", "Ethernet 3"}},
        {"the address on a port with link beats another free port with link",
            {Port("Ethernet", true), Port("Ethernet 2", true, {"192.168.1.16"})}, "Ethernet 2", {"Ethernet", "Ethernet 2"}, true},
        {"the address on two ports, only the second with link", {Port("Ethernet", false, {"192.168.1.16"}),
            Port("Ethernet 2", true, {"192.168.1.16"})}, "Ethernet 2", {"Ethernet", "Ethernet 2"}, true},
        {"the loader's old gateway does not make the player's port an office",
            {office, WithGateways(Port("Ethernet 2", true, {"192.168.1.16"}), {"192.168.1.1"})}, "Ethernet 2",
            {"Ethernet", "Ethernet 2"}, true, {"Ethernet"}},
        {"two equal ports: the old name breaks no tie", {Port("Ethernet", false), Port(OldName, false)}, std::nullopt,
            {"Ethernet", OldName}},
        {"the old name on a virtual adapter does not count", {VirtualEthernet(OldName), Port("Ethernet", true)}, "Ethernet",
            {"Ethernet"}},
        {"the only physical port up without a lease", {Wifi, Port("Ethernet", true)}, "Ethernet", {"Ethernet"}},
        {"two physical, both up, one with a lease", {office, Port("Ethernet 2", true)}, "Ethernet 2", {"Ethernet", "Ethernet 2"},
            false, {"Ethernet"}},
        {"two without link, one with an old lease", {Port("Ethernet", false, {}, true), Port("Ethernet 2", false)}, "Ethernet 2",
            {"Ethernet", "Ethernet 2"}, false, {"Ethernet"}},
        // The player on a USB dongle, switched on, beside the office's onboard port,
        // unplugged: the office's settings stay where they are.
        {"the player on a dongle, the onboard port unplugged with a remembered lease",
            {Port("Ethernet", false, {}, true), Port("Ethernet 3", true, {"169.254.10.20"})}, "Ethernet 3",
            {"Ethernet", "Ethernet 3"}, false, {"Ethernet"}},
        {"the player on a dongle, the onboard port unplugged with a static address and gateway",
            {WithGateways(Port("Ethernet", false, {"10.1.2.3"}), {"10.1.2.1"}), Port("Ethernet 3", true, {"169.254.10.20"})},
            "Ethernet 3", {"Ethernet", "Ethernet 3"}, false, {"Ethernet"}},
        {"an unplugged port with a static address of another network and no gateway",
            {Port("Ethernet", false, {"10.1.2.3"}), Port("Ethernet 3", false)}, "Ethernet 3", {"Ethernet", "Ethernet 3"}, false,
            {"Ethernet"}},
        {"of two free ports the one with link: the player is on",
            {Port("Ethernet", false), Port("Ethernet 2", true, {"169.254.3.4"})}, "Ethernet 2", {"Ethernet", "Ethernet 2"}},
        {"two free ports, both with link: equal candidates", {Port("Ethernet", true, {"169.254.1.1"}), Port("Ethernet 2", true)},
            std::nullopt, {"Ethernet", "Ethernet 2"}},
        // Nothing to choose, or no telling: nothing changes.
        {"two physical, both down", {Port("Ethernet", false), Port("Ethernet 2", false)}, std::nullopt,
            {"Ethernet", "Ethernet 2"}},
        {"two physical, both up with leases", {office, Port("Ethernet 2", true, {}, true)}, std::nullopt,
            {"Ethernet", "Ethernet 2"}, false, {"Ethernet", "Ethernet 2"}},
        {"none at all", {}, std::nullopt, {}},
        {"Wi-Fi, loopback, VPN, Bluetooth and tunnels only", {Wifi, Loopback, Tap, Bluetooth, Teredo}, std::nullopt, {}},
        {"virtual switches only",
            {VirtualEthernet("vEthernet (Default Switch)"), VirtualEthernet("VMware Network Adapter VMnet1")}, std::nullopt, {}},
        // Names as owners write them.
        {"Cyrillic name", {Wifi, Port("Плеер", false)}, "Плеер", {"Плеер"}},
        {"name with a quote is still the port, for the operator", {Port("Cable \"A\"", false)}, "Cable \"A\"", {"Cable \"A\""}},
        {"name with a percent sign", {Port("Порт 100%", false), office}, "Порт 100%", {"Порт 100%", "Ethernet"}, false,
            {"Ethernet"}},
        {"name with cmd's other special letters is fine in quotes", {Port("R&D | <стенд> ^1", false)}, "R&D | <стенд> ^1",
            {"R&D | <стенд> ^1"}},
    };
    // The checks do not stop at the first failure, so one run shows every row that a changed rule
    // affects, each by its name.
    for (const auto& check : cases) {
        const TAdapterChoice choice = ChoiceOf(check.Adapters);
        // Chosen is turned into an optional name first, so that a missing choice is compared as
        // such and not dereferenced.
        EXPECT_EQ(choice.Chosen ? std::optional<std::string>(choice.Chosen->Name) : std::nullopt, check.Chosen) << check.Name;
        EXPECT_EQ(choice.Candidates, check.Candidates) << check.Name;
        EXPECT_EQ(choice.AddressInPlace, check.AddressInPlace) << check.Name;
        EXPECT_EQ(choice.InUse, check.InUse) << check.Name;
    }
}

// A physical wired port is Ethernet with hardware and a connector, on an 802.3 medium or
// one that its driver leaves unspecified.
TEST(ToAdapterRecord, TakesOnlyACableForAPhysicalWiredPort)
{
    // Port sets no medium, so this stands for a driver that does not report one.
    TNetworkAdapter unspecified = Port("Ethernet", false);
    TNetworkAdapter cable = Port("Ethernet 2", false);
    cable.PhysicalMedium = TPhysicalMedium::Ethernet802_3;
    // Copied after the medium is set, so the connector is the single difference from the port
    // above. Copied earlier, it would differ in the medium too, and the row would no longer show
    // what the connector does.
    TNetworkAdapter noConnector = cable;
    noConnector.ConnectorPresent = false;
    const struct {
        const char* Name;
        TNetworkAdapter Adapter;
        bool Wired;
    } cases[] = {
        {"802.3 with hardware and a connector", cable, true},
        {"a driver that leaves the medium unspecified", unspecified, true},
        {"802.3 without a connector", noConnector, false},
        {"Bluetooth PAN", Bluetooth, false},
        {"TAP-Windows6 as Ethernet", TapEthernet, false},
        {"TAP-Windows6 as a virtual type", Tap, false},
        {"Hyper-V's switch", HyperV, false},
        {"a VPN client's Ethernet adapter", VpnEthernet, false},
        {"Wi-Fi presented as Ethernet", WifiAsEthernet, false},
        {"Wi-Fi", Wifi, false},
    };
    // Link plays no part in this flag. Both ports expected to count as wired are down, while the
    // Bluetooth, TAP and Wi-Fi adapters are up and still do not count.
    for (const auto& check : cases)
        EXPECT_EQ(ToAdapterRecord(check.Adapter).PhysicalWired, check.Wired) << check.Name;
}

// A laptop's one cable port beside a Bluetooth PAN: the cable port, never the PAN, and
// no two equal candidates; with a remembered lease on the cable port, nothing at all.
TEST(WindowsPortChoice, NeverTakesABluetoothOrVirtualEthernetAdapter)
{
    // Without link, while the adapter beside it is up. If that adapter were let in as a candidate,
    // it would win on link, and the test would see it.
    const TNetworkAdapter laptopPort = Port("Ethernet", false);
    // The same port with a lease, and so in use. It leaves no free port, which shows whether the
    // emulated adapter is taken as a last resort.
    const TNetworkAdapter leasedPort = Port("Ethernet", false, {}, true);
    const std::vector<TNetworkAdapter> emulated = {Bluetooth, TapEthernet, HyperV, VpnEthernet, WifiAsEthernet};
    for (const auto& other : emulated) {
        // The emulated adapter comes first in the list, so its place cannot be what keeps it from
        // being chosen.
        const TAdapterChoice choice = ChoiceOf({other, laptopPort, Wifi});
        // Stops the test here when nothing was chosen, since the next line reads through the
        // optional.
        ASSERT_TRUE(choice.Chosen) << other.Name;
        EXPECT_EQ(choice.Chosen->Name, "Ethernet") << other.Name;
        EXPECT_EQ(choice.Candidates, std::vector<std::string>{"Ethernet"}) << other.Name;
        const TAdapterChoice leased = ChoiceOf({other, leasedPort, Wifi});
        EXPECT_FALSE(leased.Chosen) << other.Name;
        // The leased port remains listed as a candidate, so the operator can still be told of it
        // although it is not chosen.
        EXPECT_EQ(leased.Candidates, std::vector<std::string>{"Ethernet"}) << other.Name;
    }
}

// A port plugged in after the start (a USB dongle, a dock) is taken up by the next
// picture: chosen when it is the player's, and the choice says why.
TEST(WindowsPortChoice, APortThatAppearsLaterIsTakenUp)
{
    // One picture of the machine, with the expected port and the reason for it. Each picture is
    // judged by itself: no choice is carried over from the step before.
    struct TStep {
        const char* Name;
        std::vector<TNetworkAdapter> Adapters;
        std::optional<std::string> Chosen;
        TChoiceReason Why;
    };
    // Unplugged but with a remembered lease, which is enough to keep the port set aside in the
    // steps where it appears.
    const TNetworkAdapter officeUnplugged = Port("Ethernet", false, {}, true);
    // The same dongle before and after the player is switched on: one name, with link and a
    // self-assigned address added in the second.
    const TNetworkAdapter dongle = Port("Ethernet 3", false);
    const TNetworkAdapter dongleOn = Port("Ethernet 3", true, {"169.254.10.20"});
    // The reason follows the number of free ports. With Ethernet 3 as the only free one it is
    // OnlyFreePort, link or not. Once Ethernet 4 appears without link, Ethernet 3 is still chosen,
    // but now because it alone has link, so the reason becomes OnlyFreePortWithLink.
    const std::vector<TStep> steps = {
        {"only the office's port", {Wifi, officeUnplugged}, std::nullopt, TChoiceReason::AllSomeoneElses},
        {"the dongle plugged in, the player still off", {Wifi, officeUnplugged, dongle}, "Ethernet 3",
            TChoiceReason::OnlyFreePort},
        {"the player on", {Wifi, officeUnplugged, dongleOn}, "Ethernet 3", TChoiceReason::OnlyFreePort},
        {"a second free port appears, without link", {Wifi, Port("Ethernet 4", false), officeUnplugged, dongleOn}, "Ethernet 3",
            TChoiceReason::OnlyFreePortWithLink},
        {"the dongle pulled out", {Wifi, Port("Ethernet 4", false), officeUnplugged}, "Ethernet 4", TChoiceReason::OnlyFreePort},
        {"no wired port left", {Wifi}, std::nullopt, TChoiceReason::NoWiredPort},
        {"two free ports without link", {Port("Ethernet 4", false), Port("Ethernet 5", false)}, std::nullopt,
            TChoiceReason::EqualCandidates},
        {"the address set on one", {Port("Ethernet 4", false), Port("Ethernet 5", false, {"192.168.1.16"})}, "Ethernet 5",
            TChoiceReason::AddressInPlace},
    };
    for (const auto& step : steps) {
        const TAdapterChoice choice = ChoiceOf(step.Adapters);
        EXPECT_EQ(choice.Chosen ? std::optional<std::string>(choice.Chosen->Name) : std::nullopt, step.Chosen) << step.Name;
        // The name alone would not tell the steps apart. Three in a row choose Ethernet 3, and
        // three others choose nothing, each of those for a different reason.
        EXPECT_EQ(choice.Why, step.Why) << step.Name;
    }
}

// The gateway 192.168.1.1 that earlier versions set beside the players' address is theirs
// to take away; any other gateway, or a lease, marks a network in use.
TEST(ToAdapterRecord, TellsTheLoadersOldGatewayFromAnOfficesOne)
{
    struct TCase {
        const char* Name;
        TNetworkAdapter Adapter;
        bool OldGateway;
        bool LeaseOrGateway;
    };
    // Address and gateway are the same as in the first row; just the lease differs. That alone
    // turns the result round, from the old gateway to a network in use.
    TNetworkAdapter dhcpRouter = WithGateways(Port("Ethernet", true, {"192.168.1.16"}, true), {"192.168.1.1"});
    const std::vector<TCase> cases = {
        {"static players' address with 192.168.1.1", WithGateways(Port("Ethernet", true, {"192.168.1.16"}), {"192.168.1.1"}),
            true, false},
        {"the same, link down", WithGateways(Port("Ethernet", false, {"192.168.1.16"}), {"192.168.1.1"}), true, false},
        {"static players' address with another gateway too",
            WithGateways(Port("Ethernet", true, {"192.168.1.16"}), {"192.168.1.1", "fe80::1"}), true, true},
        {"192.168.1.1 on another static address", WithGateways(Port("Ethernet", true, {"192.168.1.20"}), {"192.168.1.1"}), false,
            true},
        {"192.168.1.1 from a DHCP router", dhcpRouter, false, true},
        {"a lease, no gateway", Port("Ethernet", true, {"10.0.0.5"}, true), false, true},
        {"nothing", Port("Ethernet", false), false, false},
    };
    for (const auto& check : cases) {
        const TAdapterRecord record = ToAdapterRecord(check.Adapter);
        EXPECT_EQ(record.LoadersOldGateway, check.OldGateway) << check.Name;
        // This flag is what sets a port aside, so a wrong true here would lose the player's own
        // port and a wrong false would offer the office's.
        EXPECT_EQ(record.LeaseOrGateway, check.LeaseOrGateway) << check.Name;
    }
}

TEST(CanBeQuoted, RefusesWhatWouldEndTheQuotesOrBeExpanded)
{
    // A quote would end the quoted argument early, and cmd.exe expands percent signs even between
    // quotes. Control characters are refused, and so is an empty text. The signs & ^ < > | are
    // plain text inside quotes and pass. The last row gives its length, 3 + 1 + 4 = 8, because
    // without it the string would end at the zero byte and become the acceptable "nul".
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

TEST(NetshParametersFor, SetsTheAddressAndMaskAndTakesAwayAnyGateway)
{
    // The text is compared whole, so the leading space and the two spaces after static are part of
    // what must stay. The part gateway=none clears a gateway set earlier.
    EXPECT_EQ(NetshParametersFor("Ethernet"),
        " interface ip set address name=\"Ethernet\" static  192.168.1.16 255.255.255.0 gateway=none");
    // Letters outside ASCII must reach the command line unchanged, since netsh finds the
    // connection by this name.
    EXPECT_EQ(NetshParametersFor(OldName),
        " interface ip set address name=\"Подключение по локальной сети\" static  192.168.1.16 255.255.255.0 gateway=none");
}

TEST(NetshAddressChangePlan, CarriesTheChosenConnectionsName)
{
    // Its address merely serves as a recognisable owner handle; the value is not used.
    int owner = 0;
    // Called without a name, so the plan has to fall back on the old one.
    const TAddressChangePlan old = NetshAddressChangePlan(&owner);
    const TAddressChangePlan renamed = NetshAddressChangePlan(&owner, "Ethernet");
    // Both sizes are asserted before the first element is read, as indexing an empty vector is
    // undefined.
    ASSERT_EQ(old.ChangeAddress.size(), 1u);
    ASSERT_EQ(renamed.ChangeAddress.size(), 1u);
    EXPECT_EQ(old.ChangeAddress[0].Parameters, NetshParametersFor(OldName));
    EXPECT_EQ(renamed.ChangeAddress[0].Parameters, NetshParametersFor("Ethernet"));
    EXPECT_EQ(renamed.Connection, "Ethernet");
    // Everything but the parameters stays the network shell's, hidden, owned by the window.
    TProgramLaunch expected = old.ChangeAddress[0];
    expected.Parameters = NetshParametersFor("Ethernet");
    // The whole launch is compared, not just its parameters. A difference in program, verb, window
    // state or owner between the two plans would show here.
    EXPECT_EQ(renamed.ChangeAddress[0], expected);
    EXPECT_EQ(renamed.ShowConnections, old.ShowConnections);
}

// Holds letters outside ASCII but neither quotes nor percent signs, so it can be quoted and the
// firewall commands can be built from it.
const std::string ProgramPath = "C:\\Users\\Техник\\Desktop\\quarnel-1.0-windows-x64\\quarnel.exe";

// Makes a finished choice directly, so the plan tests do not depend on how a port is picked. The
// record has no addresses and AddressInPlace keeps its default, so a plan for it has to set the
// address.
TAdapterChoice Chose(const std::string& name)
{
    TAdapterChoice choice;
    TAdapterRecord chosen;
    chosen.Name = name;
    chosen.PhysicalWired = true;
    choice.Chosen = chosen;
    choice.Candidates = {name};
    return choice;
}

// Both KeepsPlayersOut and ButtonMends are set, which is the state that must bring the firewall
// commands into the plan. With ButtonMends false, as in BlocksAllInbound, they stay out even
// though the players are blocked.
const TFirewallVerdict Blocks{.Known = true, .KeepsPlayersOut = true, .ButtonMends = true, .Lines = {}, .AfterButtonLines = {}};
const TFirewallVerdict LetsIn{.Known = true, .KeepsPlayersOut = false, .ButtonMends = false, .Lines = {}, .AfterButtonLines = {}};
// A setting of the user's own: the button does not touch it.
const TFirewallVerdict BlocksAllInbound{
    .Known = true, .KeepsPlayersOut = true, .ButtonMends = false, .Lines = {}, .AfterButtonLines = {}};

// Uses a case that needs both the firewall and the address changed, so a plan that launched each
// change by itself would give two entries and fail.
TEST(WindowsSetUpPlan, AsksForRightsOnceOnlyWhenNotElevated)
{
    int owner = 0;
    for (bool elevated : {false, true}) {
        const TAddressChangePlan plan
            = WindowsSetUpPlan(&owner, Chose("Ethernet 2"), Blocks, ProgramPath, elevated, SystemFolder);
        ASSERT_EQ(plan.ChangeAddress.size(), 1u) << "one program, so one prompt";
        const TProgramLaunch& setUp = plan.ChangeAddress[0];
        EXPECT_EQ(setUp.Program, "C:\\Windows\\System32\\cmd.exe") << "never found through the search order";
        // The verb runas makes Windows ask for administrator rights. A process that already has
        // them uses open, and what it starts inherits them without a prompt.
        EXPECT_EQ(setUp.Verb, elevated ? "open" : "runas");
        EXPECT_EQ(setUp.Show, TShowCommand::Hide);
        EXPECT_EQ(setUp.Owner, &owner);
        EXPECT_EQ(plan.Connection, "Ethernet 2");
        EXPECT_TRUE(plan.MendsFirewall);
        // Must hold before the next line reads through the optional.
        ASSERT_TRUE(plan.ShowConnections);
        EXPECT_EQ(plan.ShowConnections->Parameters, ConnectionsWindowParameters);
    }
}

// netsh by its full path, quoted: the folder may hold spaces.
const std::string Netsh = "\"C:\\Windows\\System32\\netsh.exe\" ";
// The name holds an ampersand, which separates commands in cmd.exe. Inside the quotes it stays
// part of the name; without them the line would break in two after the R.
const std::string SetAddress
    = Netsh + "interface ip set address name=\"R&D стенд\" static  192.168.1.16 255.255.255.0 gateway=none";
// The order matters: the delete removes every inbound rule for this program, so run second it
// would also remove the rule just added. It is needed because a blocking rule in Windows Firewall
// overrides an allowing one. The single & runs the add even when the delete reports an error, as
// it does when no rule matches.
const std::string OpenFirewall = Netsh + "advfirewall firewall delete rule name=all dir=in program=\"" + ProgramPath + "\" & "
    + Netsh + "advfirewall firewall add rule name=\"Загрузчик прошивок формата rom и bin\" dir=in action=allow program=\""
    + ProgramPath + "\" protocol=UDP remoteip=localsubnet profile=any enable=yes";

// A choice whose port already has the address, so the address is a reason to run something just
// when the old gateway is still there.
TAdapterChoice InPlace(const std::string& name, bool oldGateway)
{
    TAdapterChoice choice = Chose(name);
    // Chose has already filled the optional, so it can be written through here. The address and
    // the flag below are set together, so that the record and the choice agree.
    choice.Chosen->Addresses = {"192.168.1.16"};
    choice.Chosen->LoadersOldGateway = oldGateway;
    choice.AddressInPlace = true;
    return choice;
}

// Only what needs it goes into the one elevated chain, the address's command last, so
// that cmd.exe ends with what it returned.
TEST(WindowsSetUpPlan, ChainsOnlyWhatNeedsIt)
{
    // One pairing of a choice and a verdict, with the exact command chain and the names that the
    // plan should report.
    struct TCase {
        const char* Name;
        TAdapterChoice Choice;
        TFirewallVerdict Firewall;
        std::string Chain; // empty: nothing is run
        std::string Connection;
        std::string OldGatewayFrom;
    };
    // The address is set for two reasons, reported in different fields. For a new address the name
    // goes into Connection. When just the old gateway has to go, the same command runs but
    // Connection stays empty and the name goes into RemovesOldGatewayFrom. An unknown firewall
    // state adds no command, and a firewall that needs mending is handled even when no port was
    // chosen.
    const std::vector<TCase> cases = {
        {"address and firewall", Chose("R&D стенд"), Blocks, OpenFirewall + " & " + SetAddress, "R&D стенд", ""},
        {"the address alone", Chose("R&D стенд"), LetsIn, SetAddress, "R&D стенд", ""},
        {"the firewall alone, the address in place", InPlace("R&D стенд", false), Blocks, OpenFirewall, "", ""},
        {"nothing at all", InPlace("R&D стенд", false), LetsIn, "", "", ""},
        {"the old gateway taken from the address in place", InPlace("R&D стенд", true), LetsIn, SetAddress, "", "R&D стенд"},
        {"a firewall setting of the user's own is left to the user", InPlace("R&D стенд", false), BlocksAllInbound, "", "", ""},
        {"the firewall with no port to change", TAdapterChoice{}, Blocks, OpenFirewall, "", ""},
        {"the firewall state unknown (Wine)", Chose("R&D стенд"), TFirewallVerdict{}, SetAddress, "R&D стенд", ""},
    };
    for (const auto& check : cases) {
        const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, check.Choice, check.Firewall, ProgramPath, false, SystemFolder);
        if (check.Chain.empty()) {
            // With nothing to change there must be no launch at all, not one with an empty chain,
            // which would still bring up the prompt.
            EXPECT_TRUE(plan.ChangeAddress.empty()) << check.Name;
        } else {
            ASSERT_EQ(plan.ChangeAddress.size(), 1u) << check.Name;
            // The switches protect the text between the outer quotes. With /s, cmd.exe strips just
            // the first and last quote and leaves the inner ones around names and paths. With
            // /v:off an exclamation mark, which CanBeQuoted accepts, is not expanded. With /d no
            // AutoRun command from the registry runs first.
            EXPECT_EQ(plan.ChangeAddress[0].Parameters, "/d /v:off /s /c \"" + check.Chain + "\"") << check.Name;
        }
        EXPECT_EQ(plan.Connection, check.Connection) << check.Name;
        EXPECT_EQ(plan.RemovesOldGatewayFrom, check.OldGatewayFrom) << check.Name;
        // The expected flag is worked out from the chain itself, so a row cannot promise a mended
        // firewall without the command that does it.
        EXPECT_EQ(plan.MendsFirewall, check.Chain.find("advfirewall") != std::string::npos) << check.Name;
        EXPECT_EQ(plan.AddressInPlace, check.Choice.AddressInPlace) << check.Name;
    }
}

TEST(WindowsSetUpPlan, LeavesTheFirewallAloneWhenThePathCannotBeQuoted)
{
    // The percent sign in the folder makes the program's path unusable between quotes. Just the
    // firewall part depends on that path, so the address must still be set.
    const TAddressChangePlan plan
        = WindowsSetUpPlan(nullptr, Chose("Ethernet"), Blocks, "C:\\100%\\quarnel.exe", true, SystemFolder);
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    EXPECT_EQ(plan.ChangeAddress[0].Parameters,
        "/d /v:off /s /c \"" + Netsh
            + "interface ip set address name=\"Ethernet\" static  192.168.1.16 255.255.255.0 gateway=none\"");
    EXPECT_FALSE(plan.MendsFirewall);
    // Said, rather than nothing: the rule is the technician's to give.
    EXPECT_EQ(plan.Notes, std::vector<std::string>{AddressTexts::FirewallRuleNotPossible});
    // A firewall that could not be read is let open where it can be, and said where not.
    const TAddressChangePlan unread = WindowsSetUpPlan(
        nullptr, Chose("Ethernet"), UnreadFirewallVerdict(true), "C:\\100%\\quarnel.exe", true, SystemFolder);
    EXPECT_EQ(unread.Notes, std::vector<std::string>{AddressTexts::FirewallRuleNotPossible});
    EXPECT_FALSE(unread.MendsFirewall);
    // No path at all: said in those words.
    const TAddressChangePlan noPath = WindowsSetUpPlan(nullptr, Chose("Ethernet"), Blocks, "", true, SystemFolder);
    // An empty path gets a different note from a path with a percent sign, so the user learns
    // which of the two is the trouble.
    EXPECT_EQ(noPath.Notes, std::vector<std::string>{AddressTexts::FirewallRuleNoPath});
    EXPECT_FALSE(noPath.MendsFirewall);
    // Where the firewall lets the players in, or there is none to speak of, nothing.
    EXPECT_TRUE(WindowsSetUpPlan(nullptr, Chose("Ethernet"), LetsIn, "C:\\100%\\q.exe", true, SystemFolder).Notes.empty());
    // Here the path is empty too, yet no note is given: a note is due just when a firewall rule
    // was wanted and could not be made.
    EXPECT_TRUE(WindowsSetUpPlan(nullptr, Chose("Ethernet"), UnreadFirewallVerdict(false), "", true, SystemFolder).Notes.empty());
}

// A firewall that could not be read, or not yet, is let open behind the same prompt as
// the address, so that it never takes a second press; where no Windows firewall is
// expected (Wine), nothing is added.
TEST(WindowsSetUpPlan, LetsTheFirewallOpenWhenItCouldNotBeRead)
{
    // A path that can be quoted, so the verdict is the one thing that decides whether the firewall
    // commands appear.
    const std::string program = "C:\\quarnel\\quarnel.exe";
    const TAddressChangePlan unread
        = WindowsSetUpPlan(nullptr, Chose("Ethernet"), UnreadFirewallVerdict(true), program, false, SystemFolder);
    ASSERT_EQ(unread.ChangeAddress.size(), 1u);
    EXPECT_TRUE(unread.MendsFirewall);
    // This and the next line look for both commands in the parameters of the single launch, which
    // shows that one prompt covers both changes.
    EXPECT_NE(unread.ChangeAddress[0].Parameters.find("advfirewall firewall add rule"), std::string::npos);
    EXPECT_NE(unread.ChangeAddress[0].Parameters.find("set address name=\"Ethernet\""), std::string::npos);
    const TAddressChangePlan noWindowsFirewall
        = WindowsSetUpPlan(nullptr, Chose("Ethernet"), UnreadFirewallVerdict(false), program, false, SystemFolder);
    ASSERT_EQ(noWindowsFirewall.ChangeAddress.size(), 1u);
    EXPECT_FALSE(noWindowsFirewall.MendsFirewall);
    // The address command is still launched; just the firewall part is absent.
    EXPECT_EQ(noWindowsFirewall.ChangeAddress[0].Parameters.find("advfirewall"), std::string::npos);
}

// A system folder that cannot stand between quotes, or that Windows would not tell,
// names no program: the launch fails and says so, and nothing runs from elsewhere.
TEST(WindowsSetUpPlan, StartsNothingFromASystemFolderThatCannotBeQuoted)
{
    // An empty folder, one with percent signs and one with a quote: the three ways in which the
    // full path to cmd.exe cannot be formed.
    for (const std::string folder : {"", "C:\\Win%dir%\\System32", "C:\\Windows\"\\System32"}) {
        const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, Chose("Ethernet"), Blocks, ProgramPath, false, folder);
        // The launch stays in the plan although it has no program. Dropping it would look the same
        // as having nothing to change, and the failure would go unreported.
        ASSERT_EQ(plan.ChangeAddress.size(), 1u) << folder;
        EXPECT_EQ(plan.ChangeAddress[0].Program, "") << folder;
    }
    // The connections window likewise: by its full path, or not at all.
    const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, Chose("Ethernet"), Blocks, ProgramPath, false, SystemFolder);
    ASSERT_TRUE(plan.ShowConnections);
    EXPECT_EQ(plan.ShowConnections->Program, SystemFolder + "\\rundll32.exe");
    // Unlike the address change, the connections window is left out altogether when its path
    // cannot be formed, so a caller must check the optional before using it.
    EXPECT_FALSE(WindowsSetUpPlan(nullptr, Chose("Ethernet"), Blocks, ProgramPath, false, "").ShowConnections);
}

TEST(WindowsSetUpPlan, NeverPutsANameThatCannotBeQuotedOnTheCommandLine)
{
    // In the first name the quote would close the argument, and the ampersand after it would start
    // del as a second command. The second name has a percent sign and the third a line break.
    for (const std::string name : {"Cable \"A\" & del", "Порт 100%", "two\nlines"}) {
        // The firewall lets the players in here, so it adds no command of its own, and an empty
        // list of changes shows that the name was refused.
        const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, Chose(name), LetsIn, ProgramPath, false, SystemFolder);
        EXPECT_TRUE(plan.ChangeAddress.empty()) << name;
        EXPECT_TRUE(plan.Connection.empty()) << name;
        EXPECT_EQ(plan.UnusableName, name) << "the operator is told which one";
    }
}

TEST(WindowsSetUpPlan, RunsNothingWithoutAChosenConnectionOrAFirewallToMend)
{
    // Two candidates and no chosen port, as after a tie. The plan must not pick one of them by
    // itself.
    TAdapterChoice ambiguous;
    ambiguous.Candidates = {"Ethernet", "Ethernet 2"};
    const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, ambiguous, LetsIn, ProgramPath, false, SystemFolder);
    EXPECT_TRUE(plan.ChangeAddress.empty());
    EXPECT_TRUE(plan.Connection.empty());
    // The candidates are carried into the plan unchanged, so that the operator can be shown the
    // ports between which no choice was made.
    EXPECT_EQ(plan.Candidates, ambiguous.Candidates);
    // The connections window stays available, as it is the way left to set the address by hand.
    EXPECT_TRUE(plan.ShowConnections);
}

#ifdef _WIN32
// Every Windows lists its loopback pseudo-interface among the adapters, up and named.
TEST(ListNetworkAdapters, SeesTheLoopbackAdapterAndNeverChoosesIt)
{
    const auto adapters = ListNetworkAdapters();
    // Found by interface type and not by name, since the name can differ from one Windows to
    // another.
    auto loopback = std::find_if(
        adapters.begin(), adapters.end(), [](const TNetworkAdapter& adapter) { return adapter.InterfaceType == LoopbackType; });
    // Ends the test when there is no loopback, because the lines below read through the iterator.
    // The message gives the number of adapters, which tells an empty listing from one that lacks
    // the loopback.
    ASSERT_NE(loopback, adapters.end()) << adapters.size() << " adapters listed";
    EXPECT_TRUE(loopback->Up);
    EXPECT_FALSE(loopback->Name.empty());
    EXPECT_FALSE(loopback->HardwareInterface) << "the loopback has no hardware";
    // Which port is chosen depends on the machine that runs the test. The checks therefore accept
    // no choice or another port, and refuse just the loopback, both as the choice and among the
    // candidates.
    const auto choice = ChoiceOf(adapters);
    EXPECT_TRUE(!choice.Chosen || choice.Chosen->Name != loopback->Name);
    EXPECT_EQ(std::find(choice.Candidates.begin(), choice.Candidates.end(), loopback->Name), choice.Candidates.end());
}
#endif

} // namespace
} // namespace quarnel
