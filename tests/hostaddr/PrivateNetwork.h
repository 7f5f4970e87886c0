// A private network of the test's own: a child process in a new network namespace (the
// near end), joined by a veth pair to a far end in a namespace of its own whose port has
// the players' address 198.18.0.2 and a known hardware address. The child runs the
// test's body and hands back what it found as text; nothing of this machine's own
// network is touched, and everything goes with the child.
#pragma once

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace quarnel::testing {

// The child's exit when the system refuses it a network namespace.
inline constexpr int CannotMakeNamespace = 77;

struct TPrivateNetworkRun {
    int Status = 0; // the child's exit code; CannotMakeNamespace when there was none to have
    std::string Said;
};

// Sets up the near end (198.18.0.1/24 on nearPort) and the far end; prints the far end's
// pid, whose namespace lives as long as that process.
inline std::string PrivateNetworkScript(const std::string& nearPort, const std::string& farMac)
{
    return R"sh(
set -e
ip link set lo up
unshare -n sleep 120 >/dev/null 2>&1 &
far=$!
trap '[ $? -eq 0 ] || kill $far' EXIT
i=0
while [ "$(readlink /proc/$far/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do
  i=$((i+1)); [ $i -lt 400 ] || exit 3; sleep 0.01
done
ip link add )sh" + nearPort + R"sh( type veth peer name eth0 netns $far
ip addr add 198.18.0.1/24 dev )sh" + nearPort + R"sh(
ip link set )sh" + nearPort + R"sh( up
nsenter -t $far -n sh -c 'ip link set lo up && ip link set eth0 address )sh" + farMac + R"sh( &&
  ip addr add 198.18.0.2/24 dev eth0 && ip link set eth0 up'
echo $far
)sh";
}

namespace detail {

inline std::string ReadAll(int fd, std::chrono::seconds limit)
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

} // namespace detail

// Runs body(farPid) in the near end, with the far end set up; what body returns is Said.
// A child that outlives limit is ended.
inline TPrivateNetworkRun RunInPrivateNetwork(const std::string& nearPort, const std::string& farMac,
    const std::function<std::string(const std::string& farPid)>& body, std::chrono::seconds limit)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, std::strerror(errno)};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        if (unshare(CLONE_NEWNET) != 0)
            _exit(CannotMakeNamespace);
        FILE* script = popen(PrivateNetworkScript(nearPort, farMac).c_str(), "r");
        if (!script)
            _exit(5);
        std::array<char, 64> farPid{};
        const bool set = fgets(farPid.data(), farPid.size(), script) != nullptr;
        if (!set || pclose(script) != 0)
            _exit(6);
        const std::string pid(farPid.data(), std::strcspn(farPid.data(), "\n"));
        const std::string said = body(pid);
        kill(std::atoi(pid.c_str()), SIGKILL);
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], said.data(), said.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    TPrivateNetworkRun run;
    run.Said = detail::ReadAll(pipeEnds[0], limit);
    close(pipeEnds[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace quarnel::testing
