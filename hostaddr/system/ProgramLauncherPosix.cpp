// Programs are started by a short-lived helper process, so that they are never the
// loader's children: the loader waits only for the helper, which ends at once, and no
// zombie is ever left behind, however long the started programs run. Programs that
// must follow one another are run in turn by a second helper that the system adopts.
// A chain whose end is watched is the loader's own children instead, each waited for on
// a thread of its own, so that its exits can be read.
#include "hostaddr/ChildProcess.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/ProgramOutput.h"
#include "platform/Thread.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace quarnel {

namespace {

// pkexec's own exits: its authentication dialog dismissed, and no authorisation.
constexpr int PkexecDismissed = 126;
constexpr int PkexecNotAuthorised = 127;
// How often a watched program is looked at: well below what a person notices.
constexpr auto WatchStep = std::chrono::milliseconds(20);

// In the chain runner: each program is waited for before the next one starts, the last
// one too, since pkexec refuses to serve a caller whose parent has died ("dead parents")
// and asks polkit about its parent, which must still be there while the prompt is open.
[[noreturn]] void RunInTurn(const std::vector<TPreparedProgram>& programs)
{
    for (const auto& program : programs) {
        pid_t pid = fork();
        if (pid == 0)
            program.ExecuteInChild();
        if (pid > 0)
            WaitForChild(pid);
    }
    _exit(0);
}

std::vector<TPreparedProgram> Prepared(const std::vector<TProgramLaunch>& programs)
{
    std::vector<TPreparedProgram> prepared;
    for (const auto& program : programs) {
        if (auto ready = TPreparedProgram::Prepare(program.Program, program.Arguments, program.Environment))
            prepared.push_back(*ready);
    }
    return prepared;
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
}

// The child's wait status once it has ended, or nullopt when it is still running at
// deadline (or cannot be waited for).
std::optional<int> WaitWithin(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(WatchStep);
    }
}

struct TWatchedProgram {
    TPreparedProgram Program;
    bool AsksForRights;
};

// Runs the chain on the calling thread, each program after the one before, all within
// timeoutMs of the first start. A program still running then is left to run, and is
// waited for after the report, so that it leaves no zombie.
void RunChainToEnd(const std::vector<TWatchedProgram>& chain, int timeoutMs, const std::function<void(TChainReport)>& reported)
{
    TChainReport report;
    report.End = TChainEnd::Ended;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const auto& [program, asksForRights] : chain) {
        const pid_t pid = fork();
        if (pid == 0)
            program.ExecuteInChild();
        if (pid < 0) {
            report.End = TChainEnd::NotStarted;
            break;
        }
        const auto status = WaitWithin(pid, deadline);
        if (!status) {
            report.End = TChainEnd::TimedOut;
            reported(report);
            const auto late = WaitForChild(pid);
            // The last program's end is told after all; a rights prompt answered late
            // is left as the timed-out report said.
            const bool last = &program == &chain.back().Program;
            if (late && last) {
                const int code = ExitCodeOf(*late);
                if (!asksForRights || (code != PkexecDismissed && code != PkexecNotAuthorised)) {
                    report.ExitCodes.push_back(code);
                    reported({TChainEnd::Ended, report.ExitCodes, true});
                }
            }
            return;
        }
        const int code = ExitCodeOf(*status);
        if (asksForRights && (code == PkexecDismissed || code == PkexecNotAuthorised)) {
            report.End = code == PkexecDismissed ? TChainEnd::Declined : TChainEnd::Refused;
            break;
        }
        report.ExitCodes.push_back(code);
    }
    reported(report);
}

class TPosixLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override
    {
        const std::vector<TPreparedProgram> prepared = Prepared(programs);
        if (prepared.empty())
            return;

        pid_t helper = fork();
        if (helper == 0) {
            pid_t runner = fork();
            if (runner == 0)
                RunInTurn(prepared);
            _exit(0);
        }
        if (helper > 0)
            WaitForChild(helper);
    }

    void RunInOrderThen(const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainEnd)> ended) override
    {
        RunInOrderAndReport(programs, timeoutMs, [ended = std::move(ended)](TChainReport report) {
            if (!report.Late)
                ended(report.End);
        });
    }

    // pkexec's prompt is its own process's: the chain's time runs from the first start,
    // the prompt's time within it.
    void RunInOrderAndReport(
        const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainReport)> reported) override
    {
        std::vector<TWatchedProgram> chain;
        for (const auto& program : programs) {
            auto ready = TPreparedProgram::Prepare(program.Program, program.Arguments, program.Environment);
            if (!ready) {
                reported({TChainEnd::NotStarted, {}});
                return;
            }
            chain.push_back({*ready, program.Verb == "runas"});
        }
        RunDetached(
            [chain = std::move(chain), timeoutMs, reported = std::move(reported)] { RunChainToEnd(chain, timeoutMs, reported); });
    }

    std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs) override
    {
        return RunForOutput(program.Program, program.Arguments, timeoutMs, program.Environment);
    }
};

} // namespace

std::unique_ptr<TProgramLauncher> MakeSystemLauncher()
{
    return std::make_unique<TPosixLauncher>();
}

} // namespace quarnel
