// A child process started from an argument vector (never through a shell), with its
// output captured to a file and a hard time limit after which it is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::interop {

struct ChildOutcome {
    bool TimedOut = false;
    int ExitCode = -1; // valid when the child exited by itself
    int TermSignal = 0; // the signal that ended it, 0 when it exited
    bool Succeeded() const { return !TimedOut && TermSignal == 0 && ExitCode == 0; }
};

// The full path of an executable found on PATH, or empty when there is none.
std::string FindExecutable(const std::string& name);

class ChildProcess {
public:
    // Starts argv[0] (looked up on PATH) with stdin from /dev/null and stdout and stderr
    // appended to outputPath. extraEnvironment entries ("NAME=value") are added to ours.
    // Raises std::runtime_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath,
        const std::vector<std::string>& extraEnvironment = {});
    // Kills a child that is still running, so that nothing outlives its owner.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();

    // Waits until the child ends or the limit runs out, calling whileWaiting (if any) in
    // between; whileWaiting must itself return within a few milliseconds. A child still
    // running at the limit is killed.
    ChildOutcome Wait(std::chrono::milliseconds limit, const std::function<void()>& whileWaiting = {});
    // Asks the child to stop with signal, then kills it if it has not gone after grace.
    ChildOutcome Stop(int signal, std::chrono::milliseconds grace);

private:
    bool Reap(int options);
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// The whole content of a text file (for diagnostics).
std::string ReadTextFile(const std::string& path);

} // namespace quarnel::interop
