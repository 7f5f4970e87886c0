#include "hostaddr/NetshConnection.h"
#include "hostaddr/StaticAddressCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// IANA interface types that Windows reports besides wired Ethernet.
constexpr int WirelessType = 71; // IF_TYPE_IEEE80211
constexpr int LoopbackType = 24; // IF_TYPE_SOFTWARE_LOOPBACK
constexpr int TunnelType = 131; // IF_TYPE_TUNNEL

const std::string OldName = "Подключение по локальной сети";

struct TConnectionCase {
    const char* Name;
    std::vector<TNetworkAdapter> Adapters;
    std::string Chosen;
};

TEST(ChooseNetshConnection, KeepsTheOldNameWhenItExistsElseTakesTheFirstWiredAdapterThatIsUp)
{
    const TNetworkAdapter wifi{"Беспроводная сеть", WirelessType, true};
    const TNetworkAdapter loopback{"Loopback Pseudo-Interface 1", LoopbackType, true};
    const std::vector<TConnectionCase> cases = {
        {"no adapters at all", {}, OldName},
        {"only the old name", {{OldName, EthernetInterfaceType, true}}, OldName},
        {"old name, even when down", {{OldName, EthernetInterfaceType, false}, {"Ethernet", EthernetInterfaceType, true}},
            OldName},
        {"old name after an adapter that is up",
            {{"Ethernet", EthernetInterfaceType, true}, {OldName, EthernetInterfaceType, true}}, OldName},
        {"only \"Ethernet\"", {{"Ethernet", EthernetInterfaceType, true}}, "Ethernet"},
        {"Wi-Fi first, then the cable", {wifi, loopback, {"Ethernet", EthernetInterfaceType, true}}, "Ethernet"},
        {"several wired: the first that is up",
            {{"Ethernet", EthernetInterfaceType, false}, {"Ethernet 2", EthernetInterfaceType, true},
                {"Ethernet 3", EthernetInterfaceType, true}},
            "Ethernet 2"},
        {"renamed Cyrillic connection", {{"Плеер", EthernetInterfaceType, true}}, "Плеер"},
        {"wired adapter down", {wifi, {"Ethernet", EthernetInterfaceType, false}}, OldName},
        {"Wi-Fi only", {wifi}, OldName},
        {"loopback and tunnel only", {loopback, {"Teredo", TunnelType, true}}, OldName},
        {"name with a double quote is passed over",
            {{"Cable \"A\"", EthernetInterfaceType, true}, {"Ethernet", EthernetInterfaceType, true}}, "Ethernet"},
        {"nameless adapter is passed over", {{"", EthernetInterfaceType, true}}, OldName},
        {"the old name's lookalike is another name", {{"подключение по локальной сети", WirelessType, true}}, OldName},
    };
    for (const auto& check : cases)
        EXPECT_EQ(ChooseNetshConnection(check.Adapters), check.Chosen) << check.Name;
}

TEST(NetshParametersFor, PutsTheNameInTheOldOnesPlaceAndChangesNothingElse)
{
    EXPECT_EQ(NetshParametersFor(OldName), std::string(NetshParameters));
    EXPECT_EQ(NetshParametersFor(LocalAreaConnectionName), std::string(NetshParameters));
    EXPECT_EQ(NetshParametersFor("Ethernet"),
        " interface ip set address name=\"Ethernet\" static  192.168.1.16 255.255.255.0 192.168.1.1 1");
    EXPECT_EQ(NetshParametersFor("Ethernet 2"),
        " interface ip set address name=\"Ethernet 2\" static  192.168.1.16 255.255.255.0 192.168.1.1 1");
}

TEST(NetshAddressChangePlan, CarriesTheChosenConnectionsName)
{
    int owner = 0;
    const TAddressChangePlan old = NetshAddressChangePlan(&owner);
    const TAddressChangePlan renamed = NetshAddressChangePlan(&owner, "Ethernet");
    ASSERT_EQ(old.ChangeAddress.size(), 1u);
    ASSERT_EQ(renamed.ChangeAddress.size(), 1u);
    EXPECT_EQ(old.ChangeAddress[0].Parameters, NetshParameters);
    EXPECT_EQ(renamed.ChangeAddress[0].Parameters, NetshParametersFor("Ethernet"));
    // Everything but the parameters stays the network shell's, hidden, owned by the window.
    TProgramLaunch expected = old.ChangeAddress[0];
    expected.Parameters = NetshParametersFor("Ethernet");
    EXPECT_EQ(renamed.ChangeAddress[0], expected);
    EXPECT_EQ(renamed.ShowConnections, old.ShowConnections);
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
    EXPECT_NE(ChooseNetshConnection(adapters), loopback->Name);
}
#endif

} // namespace
} // namespace quarnel
