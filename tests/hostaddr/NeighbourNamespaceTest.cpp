// The neighbour table read for real: a private network namespace of the test's own, a
// veth pair whose far end (in a second namespace) has a known hardware address, and
// traffic from the far end that teaches the near end's table, as a player's first
// request does. Nothing of this machine's own network is touched.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "PrivateNetwork.h"
#include "hostaddr/NeighbourRows.h"
#include "hostaddr/NeighbourTable.h"

namespace quarnel {
namespace {

// The far end speaks first, as a player does; its resolution request teaches the table.
std::string TaughtByTheFarEnd(const std::string& farPid)
{
    const std::string teach = "i=0; until ip neigh show 198.18.0.2 dev qnear | grep -q lladdr; do "
                              "nsenter -t "
        + farPid
        + " -n bash -c 'echo player > /dev/udp/198.18.0.1/69' || true; "
          "i=$((i+1)); [ $i -lt 500 ] || exit 4; sleep 0.01; done";
    if (std::system(teach.c_str()) != 0)
        return "the far end's traffic never reached the table\n";
    std::string said;
    const auto far = NeighbourOf("198.18.0.2");
    said += (far ? far->HardwareAddress : "-") + "\n";
    said += (far ? far->Connection : "-") + "\n";
    said += HardwareAddressOf("198.18.0.1") + "|" + HardwareAddressOf("198.18.0.3") + "|" + HardwareAddressOf("127.0.0.1")
        + "\n";
    std::ifstream arp("/proc/net/arp");
    const std::string text{std::istreambuf_iterator<char>(arp), std::istreambuf_iterator<char>()};
    const auto row = TrustworthyRowFor(ParseProcNetArp(text), "198.18.0.2");
    said += (row ? HardwareAddressText(row->Hardware) + " " + row->Interface : "-") + "\n";
    return said;
}

TEST(NeighbourTableInANamespace, TellsTheFarEndsHardwareAddressAndItsConnection)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    const auto run = testing::RunInPrivateNetwork("qnear", "02:00:00:00:00:02", TaughtByTheFarEnd, std::chrono::seconds(30));
    if (run.Status == testing::CannotMakeNamespace)
        GTEST_SKIP() << "this system refuses a new network namespace (unshare)";
    ASSERT_EQ(run.Status, 0) << run.Said;
    EXPECT_EQ(run.Said,
        "02:00:00:00:00:02\n"
        "qnear\n"
        // Its own address, an address nobody has, and loopback: nothing.
        "||\n"
        // /proc/net/arp tells the same.
        "02:00:00:00:00:02 qnear\n");
}

} // namespace
} // namespace quarnel
