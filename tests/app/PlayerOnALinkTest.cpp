// A player on a real link: the loader's behaviour with the system's own neighbour table,
// in a private network namespace of the test's own, where a player in a namespace of its
// own, behind a veth pair with a known hardware address, fetches with tftp-hpa. The log
// shows that address beside the player's, and the journal's row holds it. Nothing of
// this machine's own network is touched.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FormHarness.h"
#include "app/FlashJournalFollower.h"
#include "hostaddr/NeighbourTable.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"

namespace quarnel::test {
namespace {

constexpr int CannotMakeNamespace = 77;

// Run inside the near namespace; prints the player's pid once its namespace is ready.
const char* const SetUpScript = R"sh(
set -e
ip link set lo up
unshare -n sleep 120 >/dev/null 2>&1 &
far=$!
trap '[ $? -eq 0 ] || kill $far' EXIT
i=0
while [ "$(readlink /proc/$far/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do
  i=$((i+1)); [ $i -lt 400 ] || exit 3; sleep 0.01
done
ip link add qloader type veth peer name eth0 netns $far
ip addr add 198.18.0.1/24 dev qloader
ip link set qloader up
nsenter -t $far -n sh -c 'ip link set lo up && ip link set eth0 address 02:00:00:00:00:2a &&
  ip addr add 198.18.0.2/24 dev eth0 && ip link set eth0 up'
echo $far
)sh";

std::string ReadAll(int fd, std::chrono::seconds limit)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return text;
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0)
            return text;
        text.append(buffer.data(), static_cast<size_t>(got));
    }
}

// The loader's side, in a child of its own: writes the log, then the journal, to out.
[[noreturn]] void Loader(int out)
{
    if (unshare(CLONE_NEWNET) != 0)
        _exit(CannotMakeNamespace);
    MainThread::SetMainThread();
    FILE* script = popen(SetUpScript, "r");
    if (!script)
        _exit(5);
    std::array<char, 64> farPid{};
    const bool set = fgets(farPid.data(), farPid.size(), script) != nullptr;
    if (!set || pclose(script) != 0)
        _exit(6);
    std::string said;
    {
        TFormHarness harness;
        const auto journalFolder = Utf8ToPath(harness.PathOf("data"));
        harness.JournalFolder = std::optional<std::filesystem::path>(journalFolder);
        harness.LookUpHardwareAddress = HardwareAddressOf;
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(300000, 7));
        harness.Start();
        const std::string fetch = "nsenter -t " + std::string(farPid.data(), std::strlen(farPid.data()) - 1)
            + " -n tftp -m binary 198.18.0.1 " + std::to_string(harness.ServerPort()) + " -c get any.img /dev/null &";
        if (std::system(fetch.c_str()) != 0)
            _exit(7);
        const auto finished = [&] {
            return std::find(harness.Log().begin(), harness.Log().end(), "Не выключайте плеер, пока он не запустится.")
                != harness.Log().end();
        };
        PumpUntil(harness.View, finished, 20000);
        harness.Form().Journal()->WaitUntilWritten(std::chrono::seconds(10));
        for (const auto& line : harness.Log())
            said += line + "\n";
        said += "--journal--\n";
        for (const auto& entry : std::filesystem::directory_iterator(journalFolder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            said += std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
    kill(std::atoi(farPid.data()), SIGKILL);
    [[maybe_unused]] const ssize_t written = write(out, said.data(), said.size());
    _exit(0);
}

TEST(PlayerOnALink, TheLogAndTheJournalNameThePlayersHardwareAddress)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Loader(pipeEnds[1]);
    }
    close(pipeEnds[1]);
    const std::string said = ReadAll(pipeEnds[0], std::chrono::seconds(60));
    close(pipeEnds[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == CannotMakeNamespace)
        GTEST_SKIP() << "this system refuses a new network namespace (unshare)";
    ASSERT_EQ(code, 0) << said;
    EXPECT_NE(said.find("\nАдрес плеера: 198.18.0.2 (MAC 02:00:00:00:00:2a)\n"), std::string::npos) << said;
    const std::string journal = said.substr(said.find("--journal--"));
    EXPECT_NE(journal.find(";198.18.0.2;02:00:00:00:00:2a;qloader;any.img;"), std::string::npos) << journal;
    EXPECT_NE(journal.find(";300000;300000;целиком;"), std::string::npos) << journal;
}

} // namespace
} // namespace quarnel::test
