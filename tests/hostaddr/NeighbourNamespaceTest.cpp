// The neighbour table read for real: a private network namespace of the test's own, a
// veth pair whose far end (in a second namespace) has a known hardware address, and
// traffic from the far end that teaches the near end's table, as a player's first
// request does. Nothing of this machine's own network is touched.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "hostaddr/NeighbourRows.h"
#include "hostaddr/NeighbourTable.h"

namespace quarnel {
namespace {

constexpr int CannotMakeNamespace = 77;

// Run inside the near namespace. Prints the far end's pid once its address is in the
// near end's table; the far namespace lives as long as that process.
const char* const SetUpScript = R"sh(
set -e
ip link set lo up
unshare -n sleep 120 &
far=$!
trap '[ $? -eq 0 ] || kill $far' EXIT
i=0
while [ "$(readlink /proc/$far/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do
  i=$((i+1)); [ $i -lt 400 ] || exit 3; sleep 0.01
done
ip link add qnear type veth peer name qfar netns $far
ip addr add 198.18.0.1/24 dev qnear
ip link set qnear up
nsenter -t $far -n sh -c 'ip link set lo up && ip link set qfar address 02:00:00:00:00:02 &&
  ip addr add 198.18.0.2/24 dev qfar && ip link set qfar up'
i=0
until ip neigh show 198.18.0.2 dev qnear | grep -q lladdr; do
  nsenter -t $far -n bash -c 'echo player > /dev/udp/198.18.0.1/69' || true
  i=$((i+1)); [ $i -lt 500 ] || exit 4; sleep 0.01
done
echo $far
)sh";

struct TNearEnd {
    int status = 0;
    std::string said;
};

std::string ReadAll(int fd, std::chrono::seconds limit)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    std::array<char, 512> buffer{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return text;
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return text;
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0)
            return text;
        text.append(buffer.data(), static_cast<size_t>(got));
    }
}

// The near end, in a child of its own: it sets the namespaces up, reads the table both
// ways and writes what it found, one item a line.
[[noreturn]] void NearEnd(int out)
{
    if (unshare(CLONE_NEWNET) != 0)
        _exit(CannotMakeNamespace);
    FILE* script = popen(SetUpScript, "r");
    if (!script)
        _exit(5);
    std::array<char, 64> farPid{};
    const bool set = fgets(farPid.data(), farPid.size(), script) != nullptr;
    if (!set || pclose(script) != 0)
        _exit(6);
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
    kill(std::atoi(farPid.data()), SIGKILL);
    [[maybe_unused]] const ssize_t written = write(out, said.data(), said.size());
    _exit(0);
}

TNearEnd RunNearEnd()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, std::strerror(errno)};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        NearEnd(pipeEnds[1]);
    }
    close(pipeEnds[1]);
    TNearEnd result;
    result.said = ReadAll(pipeEnds[0], std::chrono::seconds(30));
    close(pipeEnds[0]);
    // The pipe closes when the child ends; one that hangs past the limit is ended here.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(NeighbourTableInANamespace, TellsTheFarEndsHardwareAddressAndItsConnection)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    const TNearEnd near = RunNearEnd();
    if (near.status == CannotMakeNamespace)
        GTEST_SKIP() << "this system refuses a new network namespace (unshare)";
    ASSERT_EQ(near.status, 0) << near.said;
    EXPECT_EQ(near.said,
        "02:00:00:00:00:02\n"
        "qnear\n"
        // Its own address, an address nobody has, and loopback: nothing.
        "||\n"
        // /proc/net/arp tells the same.
        "02:00:00:00:00:02 qnear\n");
}

} // namespace
} // namespace quarnel
