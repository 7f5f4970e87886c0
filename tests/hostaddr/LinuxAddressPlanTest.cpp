#include "hostaddr/LinuxAddressPlan.h"
#include "hostaddr/LinuxNetworkProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ChooseEthernetConnection, TakesTheActiveWiredConnectionElseTheFirstWiredOne)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"w1:802-11-wireless:wlp2s0\ne1:802-3-ethernet:enp3s0\n", "e1"},
        {"e1:802-3-ethernet:\ne2:802-3-ethernet:eno1\n", "e2"},
        {"e1:802-3-ethernet:\ne2:802-3-ethernet:\n", "e1"},
        {"e1:ethernet:eno1\n", "e1"},
        {"lo:loopback:lo\nw1:802-11-wireless:wlp2s0\n", std::nullopt},
        {"", std::nullopt},
        {"garbage\n:802-3-ethernet:eno1\ne3:802-3-ethernet:en\\:1\n", "e3"},
        {"e1:802-3-ethernet:eno1", "e1"},
    };
    for (const auto& [output, chosen] : cases)
        EXPECT_EQ(ChooseEthernetConnection(output), chosen) << output;
}

TEST(ChooseWiredInterface, TakesThePhysicalEthernetInterfaceWithTheLowestIndex)
{
    const TNetworkInterface loopback{"lo", 1, 772, false, false};
    const TNetworkInterface wireless{"wlp2s0", 2, 1, true, true};
    const TNetworkInterface bridge{"docker0", 3, 1, false, false};
    const TNetworkInterface second{"eno1", 7, 1, true, false};
    const TNetworkInterface first{"enp3s0", 4, 1, true, false};
    const TNetworkInterface infiniband{"ib0", 2, 32, true, false};

    const std::vector<std::pair<std::vector<TNetworkInterface>, std::optional<std::string>>> cases = {
        {{loopback, wireless, bridge, second, first}, "enp3s0"},
        {{second}, "eno1"},
        {{loopback, wireless, bridge, infiniband}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [interfaces, chosen] : cases)
        EXPECT_EQ(ChooseWiredInterface(interfaces), chosen) << interfaces.size() << " interfaces";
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
    EXPECT_NE(ChooseWiredInterface(interfaces), std::optional<std::string>("lo"));
}
#endif

} // namespace
} // namespace quarnel
