// Programs are started by a short-lived helper process, so that they are never the
// loader's children: the loader waits only for the helper, which ends at once, and no
// zombie is ever left behind, however long the started programs run. Programs that
// must follow one another are run in turn by a second helper that the system adopts.
#include "hostaddr/ChildProcess.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/ProgramOutput.h"

#include <unistd.h>

namespace quarnel {

namespace {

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

class TPosixLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override
    {
        std::vector<TPreparedProgram> prepared;
        for (const auto& program : programs) {
            if (auto ready = TPreparedProgram::Prepare(program.Program, program.Arguments, program.Environment))
                prepared.push_back(*ready);
        }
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
