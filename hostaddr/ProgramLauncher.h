// Every operating-system program that the loader starts goes through this interface,
// so that the address command can be exercised without starting anything.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The show flags that the shell honours, with Windows' own values (SW_HIDE, SW_SHOW).
enum class TShowCommand : int {
    Hide = 0,
    Show = 5,
};

// One program to start. Windows hands Program, Verb, Parameters, Show and Owner to the
// shell as they stand; POSIX systems start Program with the argument vector Arguments
// (Program is looked up in PATH when it has no '/'), never through a shell, and have
// no use for the show flag or the owner. The verb "runas" marks the program that asks
// for administrator rights: the shell's prompt on Windows, pkexec on POSIX, whose exits
// 126 and 127 then tell a dismissed prompt and a refusal. All texts are UTF-8.
struct TProgramLaunch {
    std::string Program;
    std::string Verb;
    std::string Parameters;
    std::vector<std::string> Arguments;
    TShowCommand Show = TShowCommand::Show;
    void* Owner = nullptr;
    // POSIX: variables ("NAME=value") set for this program over the loader's own
    // environment, such as the C locale for a tool whose words are read. The Windows
    // shell starts every program with the loader's environment.
    std::vector<std::string> Environment;

    friend bool operator==(const TProgramLaunch&, const TProgramLaunch&) = default;
};

// How a chain of programs started by RunInOrderThen ended.
enum class TChainEnd {
    // The launcher does not watch what it starts: the caller looks at the system after a
    // pause of its own.
    Unwatched,
    // Every program ran to its end, whatever each one's outcome.
    Ended,
    // The operator refused the system's prompt for administrator rights.
    Declined,
    // The system refused the rights without a prompt the operator could answer (pkexec:
    // not authorised).
    Refused,
    // A program could not be started at all.
    NotStarted,
    // Still running when the time given was up; it is left to run.
    TimedOut,
};

// A chain's end, with what each program that ran to its end returned, in order (a
// program ended by a signal counts as 128 and the signal's number, as shells say).
struct TChainReport {
    TChainEnd End = TChainEnd::Unwatched;
    std::vector<int> ExitCodes;
    // The chain's last program, told TimedOut, has ended after all: a second report, with
    // End Ended and what it returned.
    bool Late = false;
};

class TProgramLauncher {
public:
    virtual ~TProgramLauncher() = default;

    // Starts the programs in order, each once the one before has ended (whatever its
    // outcome), and returns without waiting for any of them. How they end is never
    // examined: the caller learns what they did by looking at the system afterwards.
    virtual void LaunchInOrder(const std::vector<TProgramLaunch>& programs) = 0;

    void Launch(const TProgramLaunch& program) { LaunchInOrder({program}); }

    // Starts the programs in order, as LaunchInOrder does, and then tells ended how the
    // chain ended: when the last one has ended, when the rights prompt was refused, or
    // when timeoutMs have passed since the first one started (a prompt still open does
    // not count). ended is called once, on any thread. A launcher that does not watch
    // what it starts calls it at once, with Unwatched.
    virtual void RunInOrderThen(const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainEnd)> ended)
    {
        (void)timeoutMs;
        LaunchInOrder(programs);
        ended(TChainEnd::Unwatched);
    }

    // RunInOrderThen with what the programs returned. A launcher that does not read it
    // reports the end alone. After TimedOut, a launcher that watches may report once more,
    // Late, when the last program ends after all.
    virtual void RunInOrderAndReport(
        const std::vector<TProgramLaunch>& programs, int timeoutMs, std::function<void(TChainReport)> reported)
    {
        RunInOrderThen(programs, timeoutMs, [reported = std::move(reported)](TChainEnd end) { reported({end, {}}); });
    }

    // Runs one program to its end and returns what it printed, for the questions that
    // the loader asks the system's tools; nullopt when it cannot be started, fails or
    // takes longer than timeoutMs. A launcher that starts nothing real knows no answer.
    virtual std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs)
    {
        (void)program;
        (void)timeoutMs;
        return std::nullopt;
    }
};

// Windows: ShellExecuteW, and ShellExecuteExW for a chain that is watched. POSIX: fork and
// exec, detached, with no zombie left behind; a watched chain is the loader's own
// children, waited for on a thread of their own.
std::unique_ptr<TProgramLauncher> MakeSystemLauncher();

} // namespace quarnel
