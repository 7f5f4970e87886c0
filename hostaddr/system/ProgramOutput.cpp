#include "hostaddr/ProgramOutput.h"

#include "hostaddr/ChildProcess.h"
#include "platform/Handles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace quarnel {

namespace {

// More than any answer of the tools we ask; a runaway tool is cut off here.
constexpr std::size_t MaxOutputBytes = 1 << 20;

// Reads until the writer closes its end or the deadline passes. Returns whether the
// end was reached in time.
bool ReadUntilEnd(int descriptor, std::string& output, std::chrono::steady_clock::time_point deadline)
{
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd readable{descriptor, POLLIN, 0};
        int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0;
        if (output.size() + static_cast<std::size_t>(count) > MaxOutputBytes)
            return false;
        output.append(buffer, static_cast<std::size_t>(count));
    }
}

// A tool may close its output and still linger; it gets what is left of its time.
std::optional<int> WaitUntil(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        usleep(5000);
    }
    kill(child, SIGKILL);
    WaitForChild(child);
    return std::nullopt;
}

} // namespace

std::optional<std::string> RunForOutput(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
    const std::vector<std::string>& environment)
{
    auto prepared = TPreparedProgram::Prepare(program, arguments, environment);
    if (!prepared)
        return std::nullopt;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    TDescriptor readEnd(ends[0]);
    TDescriptor writeEnd(ends[1]);
    TDescriptor nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing)
        return std::nullopt;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pid_t child = fork();
    if (child == 0) {
        dup2(nothing.Get(), STDIN_FILENO);
        dup2(writeEnd.Get(), STDOUT_FILENO);
        dup2(nothing.Get(), STDERR_FILENO);
        prepared->ExecuteInChild();
    }
    if (child < 0)
        return std::nullopt;
    writeEnd.Reset();

    std::string output;
    bool complete = ReadUntilEnd(readEnd.Get(), output, deadline);
    if (!complete)
        deadline = std::chrono::steady_clock::now();
    auto status = WaitUntil(child, deadline);
    if (!complete || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return output;
}

} // namespace quarnel
