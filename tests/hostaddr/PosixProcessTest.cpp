// The real POSIX launcher and tool runner, exercised with the shell and coreutils only:
// nothing here touches the network.
#include "hostaddr/AddressTexts.h"
#include "hostaddr/LinuxAddressPlan.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/ProgramOutput.h"
#include "hostaddr/StaticAddressCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PosixLauncher : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path()
            / ("quarnel-launch-" + std::to_string(getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string File(const std::string& name) const { return (folder_ / name).string(); }

    // The started programs write their findings and then rename the file into place,
    // so that a file that exists is complete.
    static std::optional<std::string> AwaitFile(const std::string& path)
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(path)) {
                std::ifstream in(path);
                std::stringstream content;
                content << in.rdbuf();
                return content.str();
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    static TProgramLaunch Shell(const std::string& script, std::vector<std::string> arguments)
    {
        TProgramLaunch launch;
        launch.Program = "sh";
        launch.Arguments = {"-c", script};
        launch.Arguments.insert(launch.Arguments.end(), arguments.begin(), arguments.end());
        return launch;
    }

    static bool HasChildren()
    {
        int status = 0;
        return !(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
    }

    fs::path folder_;
};

TEST_F(PosixLauncher, PassesEveryArgumentIntactWithoutAShell)
{
    const std::vector<std::string> arguments = {"a b", "Подключение по локальной сети", "\"quoted\"", "$HOME", "*", "", "x;y"};
    std::vector<std::string> shellArguments = {File("argv")};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    MakeSystemLauncher()->Launch(Shell("printf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"", shellArguments));

    std::string expected;
    for (const auto& argument : arguments)
        expected += argument + "\n";
    EXPECT_EQ(AwaitFile(File("argv")), expected);
}

TEST_F(PosixLauncher, ReturnsAtOnceAndRunsAChainInTurn)
{
    const std::string log = File("log");
    auto launcher = MakeSystemLauncher();
    launcher->LaunchInOrder(
        {Shell("sleep 3; echo first >> \"$0\"", {log}), Shell("echo second >> \"$0\" && mv \"$0\" \"$0.done\"", {log})});
    EXPECT_FALSE(fs::exists(log)) << "the launcher waited for the first program";
    EXPECT_EQ(AwaitFile(log + ".done"), "first\nsecond\n");
}

// pkexec asks polkit about its parent process and refuses outright once that parent has
// died: the started program keeps its parent, the loader's forked helper (of the same
// name as the loader), until it ends.
TEST_F(PosixLauncher, AStartedProgramKeepsItsParentUntilItEnds)
{
    std::ifstream ownName("/proc/self/comm");
    std::string loader;
    std::getline(ownName, loader);
    ASSERT_FALSE(loader.empty());
    MakeSystemLauncher()->Launch(Shell("sleep 1; parent=$(cut -d ' ' -f 4 /proc/$$/stat); "
                                       "cat /proc/$parent/comm > \"$0.part\" && mv \"$0.part\" \"$0\"",
        {File("parent")}));
    EXPECT_EQ(AwaitFile(File("parent")), loader + "\n");
}

TEST_F(PosixLauncher, PassesOverAProgramThatIsNotInstalled)
{
    TProgramLaunch missing;
    missing.Program = "quarnel-no-such-program";
    MakeSystemLauncher()->LaunchInOrder({missing, Shell("touch \"$0\"", {File("ran")})});
    EXPECT_EQ(AwaitFile(File("ran")), "");
}

TEST_F(PosixLauncher, LeavesNoChildBehind)
{
    ASSERT_FALSE(HasChildren());
    MakeSystemLauncher()->Launch(Shell("touch \"$0\"", {File("ran")}));
    EXPECT_FALSE(HasChildren()) << "a started program or its helper is still this process's child";
    EXPECT_TRUE(AwaitFile(File("ran")).has_value());
}

TEST_F(PosixLauncher, StartedProgramsInheritNoDescriptorsOfOurs)
{
    int ours = open("/dev/null", O_RDONLY); // no close-on-exec, as a careless socket would be
    ASSERT_GE(ours, 3);
    MakeSystemLauncher()->Launch(Shell("ls /proc/$$/fd > \"$0.part\" && mv \"$0.part\" \"$0\"", {File("fds")}));
    auto listing = AwaitFile(File("fds"));
    close(ours);
    ASSERT_TRUE(listing.has_value());
    std::istringstream lines(*listing);
    std::string descriptor;
    while (std::getline(lines, descriptor))
        EXPECT_NE(descriptor, std::to_string(ours));
}

// nmcli's words are read untranslated whatever the desktop's language: the variables
// given go over the loader's own, and the rest of its environment is kept.
TEST_F(PosixLauncher, SetsTheGivenVariablesOverTheLoadersOwn)
{
    const char* oldLocale = std::getenv("LC_ALL");
    const std::optional<std::string> savedLocale = oldLocale ? std::optional<std::string>(oldLocale) : std::nullopt;
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    setenv("QUARNEL_KEPT", "kept", 1);
    const std::string report = "printf '%s|%s' \"$LC_ALL\" \"$QUARNEL_KEPT\"";

    TProgramLaunch inC = Shell(report + " > \"$0.part\" && mv \"$0.part\" \"$0\"", {File("c")});
    inC.Environment = {"LC_ALL=C.UTF-8"};
    TProgramLaunch asIs = Shell(report + " > \"$0.part\" && mv \"$0.part\" \"$0\"", {File("as-is")});
    auto launcher = MakeSystemLauncher();
    launcher->LaunchInOrder({inC, asIs});
    TProgramLaunch question = Shell(report, {});
    question.Environment = {"LC_ALL=C.UTF-8"};
    const auto answer = launcher->AskForOutput(question, 10000);

    if (savedLocale)
        setenv("LC_ALL", savedLocale->c_str(), 1);
    else
        unsetenv("LC_ALL");
    unsetenv("QUARNEL_KEPT");
    EXPECT_EQ(AwaitFile(File("c")), "C.UTF-8|kept");
    EXPECT_EQ(AwaitFile(File("as-is")), "ru_RU.UTF-8|kept");
    EXPECT_EQ(answer, "C.UTF-8|kept");
}

// A stand-in for a program of the elevated step (pkexec above all): a script at a full
// path of the test's own, as the plan names /usr/bin/pkexec.
struct TStandIn {
    std::string Body;
    std::string Verb; // "runas" for the one that asks for the rights
};

struct TWatchedCase {
    const char* Name;
    std::vector<TStandIn> Chain;
    TChainEnd End;
    std::vector<int> ExitCodes;
};

class PosixWatchedChain : public PosixLauncher {
protected:
    std::vector<TProgramLaunch> Programs(const std::vector<TStandIn>& chain)
    {
        std::vector<TProgramLaunch> programs;
        for (std::size_t at = 0; at < chain.size(); ++at) {
            const std::string path = File("step" + std::to_string(at));
            std::ofstream(path) << "#!/bin/sh\n" << chain[at].Body << "\n";
            chmod(path.c_str(), 0755);
            TProgramLaunch program;
            program.Program = path;
            program.Verb = chain[at].Verb;
            programs.push_back(program);
        }
        return programs;
    }

    // Runs the chain and waits, bounded, for its report; notes which thread gave it.
    std::optional<TChainReport> Run(const std::vector<TProgramLaunch>& programs, int timeoutMs)
    {
        std::mutex guard;
        std::condition_variable told;
        std::optional<TChainReport> report;
        std::thread::id reporter;
        MakeSystemLauncher()->RunInOrderAndReport(programs, timeoutMs, [&](TChainReport ended) {
            std::lock_guard lock(guard);
            report = ended;
            reporter = std::this_thread::get_id();
            told.notify_one();
        });
        std::unique_lock lock(guard);
        told.wait_for(lock, 20s, [&] { return report.has_value(); });
        ReportedOnCaller = reporter == std::this_thread::get_id();
        return report;
    }

    // Whether this process has no child left, without reaping any (a worker may be
    // waiting for it).
    static bool NoChildLeft()
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            siginfo_t info{};
            if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    bool ReportedOnCaller = false;
};

// The step is waited for by its process, off the caller's thread, and read once it has
// ended: pkexec's 126 and 127 are a dismissed dialog and a refusal, anything else what
// the commands returned.
TEST_F(PosixWatchedChain, ReadsHowEachProgramEndedOnceItHasEnded)
{
    const std::vector<TWatchedCase> cases = {
        {"the dialog dismissed", {{"exit 126", "runas"}}, TChainEnd::Declined, {}},
        {"not authorised", {{"exit 127", "runas"}}, TChainEnd::Refused, {}},
        {"authorised, the command failed", {{"exit 2", "runas"}}, TChainEnd::Ended, {2}},
        {"the password typed slowly", {{"sleep 0.5; touch \"$0.ran\"; exit 0", "runas"}}, TChainEnd::Ended, {0}},
        {"126 of a program that asks no rights is what it returned", {{"exit 126", ""}}, TChainEnd::Ended, {126}},
        {"in turn, whatever each returned", {{"sleep 0.2; touch \"$0.ran\"; exit 3", ""}, {"touch \"$0.ran\"", ""}},
            TChainEnd::Ended, {3, 0}},
        {"a refusal ends the chain", {{"exit 127", "runas"}, {"touch \"$0.ran\"", ""}}, TChainEnd::Refused, {}},
        {"ended by a signal", {{"kill -TERM $$", ""}}, TChainEnd::Ended, {128 + SIGTERM}},
    };
    for (const auto& check : cases) {
        const auto programs = Programs(check.Chain);
        const auto report = Run(programs, 20000);
        ASSERT_TRUE(report) << check.Name << ": no report within 20 s";
        EXPECT_EQ(report->End, check.End) << check.Name;
        EXPECT_EQ(report->ExitCodes, check.ExitCodes) << check.Name;
        EXPECT_FALSE(ReportedOnCaller) << check.Name << ": waited for on the caller's thread";
        // What a program did before it ended is there when the report comes; what comes
        // after a refusal never runs.
        for (std::size_t at = 0; at < programs.size(); ++at) {
            const bool marks = check.Chain[at].Body.find(".ran") != std::string::npos;
            EXPECT_EQ(fs::exists(programs[at].Program + ".ran"), marks && at < check.ExitCodes.size())
                << check.Name << ", program " << at;
        }
        EXPECT_TRUE(NoChildLeft()) << check.Name;
        for (const auto& program : programs) {
            fs::remove(program.Program);
            fs::remove(program.Program + ".ran");
        }
    }
}

// pkexec serves only a caller whose parent lives: the step is the loader's own child.
TEST_F(PosixWatchedChain, TheStepIsTheLoadersOwnChild)
{
    const auto report = Run(Programs({{"echo $PPID > \"$0.parent\"", "runas"}}), 20000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->End, TChainEnd::Ended);
    EXPECT_EQ(AwaitFile(File("step0.parent")), std::to_string(getpid()) + "\n");
}

TEST_F(PosixWatchedChain, AStepStillRunningAtTheTimeIsToldAndStillReaped)
{
    // Bounded: the stand-in ends by itself after 5 s at most, or once released.
    const std::string release = File("release");
    const auto programs = Programs(
        {{"i=0; while [ $i -lt 500 ] && [ ! -e \"" + release + "\" ]; do sleep 0.01; i=$((i+1)); done; touch \"$0.ran\"",
             "runas"},
            {"touch \"$0.ran\"", ""}});
    const auto report = Run(programs, 100);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->End, TChainEnd::TimedOut);
    EXPECT_TRUE(report->ExitCodes.empty());
    std::ofstream(release) << "";
    EXPECT_TRUE(NoChildLeft()) << "the step left running was never reaped";
    EXPECT_TRUE(fs::exists(programs[0].Program + ".ran"));
    EXPECT_FALSE(fs::exists(programs[1].Program + ".ran")) << "the chain went on after its time";
}

// The last step, still running at the time, is told once more when it ends after all,
// with what it returned.
TEST_F(PosixWatchedChain, ALastStepThatEndsAfterItsTimeIsToldLate)
{
    const std::string release = File("release-late");
    const auto programs = Programs(
        {{"i=0; while [ $i -lt 500 ] && [ ! -e \"" + release + "\" ]; do sleep 0.01; i=$((i+1)); done; exit 4", "runas"}});
    // Shared with the launcher's thread, which tells the late end after Run has returned.
    struct TTold {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::vector<TChainReport> Reports;
    };
    auto told = std::make_shared<TTold>();
    MakeSystemLauncher()->RunInOrderAndReport(programs, 100, [told](TChainReport ended) {
        std::lock_guard lock(told->Mutex);
        told->Reports.push_back(ended);
        told->Changed.notify_all();
    });
    std::unique_lock lock(told->Mutex);
    ASSERT_TRUE(told->Changed.wait_for(lock, 20s, [&] { return told->Reports.size() == 1; }));
    EXPECT_EQ(told->Reports[0].End, TChainEnd::TimedOut);
    EXPECT_FALSE(told->Reports[0].Late);
    std::ofstream(release) << "";
    ASSERT_TRUE(told->Changed.wait_for(lock, 20s, [&] { return told->Reports.size() == 2; }));
    EXPECT_TRUE(told->Reports[1].Late);
    EXPECT_EQ(told->Reports[1].End, TChainEnd::Ended);
    EXPECT_EQ(told->Reports[1].ExitCodes, std::vector<int>{4});
    lock.unlock();
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(PosixWatchedChain, AProgramThatIsNotThereStartsNothing)
{
    auto programs = Programs({{"touch \"$0.ran\"", ""}});
    TProgramLaunch missing;
    missing.Program = File("no-such-pkexec");
    missing.Verb = "runas";
    programs.push_back(missing);
    const auto report = Run(programs, 20000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->End, TChainEnd::NotStarted);
    EXPECT_FALSE(fs::exists(programs[0].Program + ".ran"));
}

// The window's side of the command, with a hand-over queue served by the test's thread
// as an event loop would serve it.
class TQueuedHost : public TAddressCommandHost {
public:
    explicit TQueuedHost(std::string addressMarker)
        : addressMarker_(std::move(addressMarker))
    {
    }
    std::string GetLocalIP() override { return fs::exists(addressMarker_) ? "192.168.1.16" : "10.0.0.5"; }
    void AppendLog(const std::string& utf8Line) override { Log.push_back(utf8Line); }
    void SetAddressButtonEnabled(bool enabled) override { ButtonEnabled = enabled; }
    void SetBusyCursor(bool) override { }
    void WaitThen(int milliseconds, std::function<void()> then) override
    {
        Waits.push_back(milliseconds);
        HandOver()(std::move(then));
    }
    std::function<void(std::function<void()>)> MainThreadHandOver() override { return HandOver(); }
    void* OwnerWindow() override { return nullptr; }

    // Runs what was handed over until the button is back, for up to 20 s.
    bool ServeUntilReleased()
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!ButtonEnabled && std::chrono::steady_clock::now() < deadline) {
            std::unique_lock lock(guard_);
            arrived_.wait_for(lock, 50ms, [&] { return !queue_.empty(); });
            auto due = std::move(queue_);
            queue_.clear();
            lock.unlock();
            for (auto& routine : due)
                routine();
        }
        return ButtonEnabled;
    }

    std::vector<std::string> Log;
    std::vector<int> Waits;
    bool ButtonEnabled = true;

private:
    std::function<void(std::function<void()>)> HandOver()
    {
        return [this](std::function<void()> routine) {
            std::lock_guard lock(guard_);
            queue_.push_back(std::move(routine));
            arrived_.notify_one();
        };
    }

    std::string addressMarker_;
    std::mutex guard_;
    std::condition_variable arrived_;
    std::vector<std::function<void()>> queue_;
};

// The whole button on Linux with the real launcher and a stand-in pkexec whose password
// takes its time: the outcome is read once pkexec has ended, never after a fixed pause.
TEST_F(PosixWatchedChain, APasswordTypedSlowlyEndsInTheAddressChanged)
{
    const std::string address = File("address-set");
    const std::string pkexec = File("pkexec");
    std::ofstream(pkexec) << "#!/bin/sh\nsleep 1\ntouch \"" << address << "\"\nexit 0\n";
    chmod(pkexec.c_str(), 0755);
    TQueuedHost host(address);
    auto launcher = MakeSystemLauncher();
    const auto plan = [&](void*) {
        TLinuxNetworkFacts facts;
        facts.WiredInterface = "enp3s0";
        facts.RootTools = {.Pkexec = pkexec, .Shell = "/bin/sh", .Ip = "/usr/sbin/ip"};
        TAddressChangePlan made = LinuxAddressChangePlan(facts);
        made.ConnectionHasAddress = [address] { return fs::exists(address); };
        return made;
    };
    RunStaticAddressCommand(host, *launcher, plan);
    EXPECT_FALSE(host.ButtonEnabled) << "the button waits for the step";
    ASSERT_TRUE(host.ServeUntilReleased());
    EXPECT_TRUE(host.Waits.empty()) << "a fixed pause stood in for the step's end";
    ASSERT_FALSE(host.Log.empty());
    EXPECT_EQ(host.Log.back(), std::string(AddressTexts::ChangedTo) + "192.168.1.16");
    EXPECT_TRUE(NoChildLeft());
}

struct TOutputCase {
    const char* Name;
    std::string Program;
    std::vector<std::string> Arguments;
    std::optional<std::string> Output;
};

TEST(RunForOutput, GivesTheOutputOfASuccessfulRunOnly)
{
    const std::vector<TOutputCase> cases = {
        {"arguments as given", "printf", {"%s|", "a b", "Подключение"}, "a b|Подключение|"},
        {"errors discarded", "sh", {"-c", "echo out; echo err >&2"}, "out\n"},
        {"no input", "sh", {"-c", "cat; echo end"}, "end\n"},
        {"empty output", "true", {}, ""},
        {"endless output", "yes", {}, std::nullopt},
        {"failure", "sh", {"-c", "echo partial; exit 3"}, std::nullopt},
        {"not installed", "quarnel-no-such-program", {}, std::nullopt},
    };
    for (const auto& check : cases)
        EXPECT_EQ(RunForOutput(check.Program, check.Arguments, 10000), check.Output) << check.Name;
}

TEST(RunForOutput, IsWhatTheSystemLauncherAnswersWith)
{
    TProgramLaunch question;
    question.Program = "printf";
    question.Arguments = {"%s:%s", "e1", "802-3-ethernet"};
    EXPECT_EQ(MakeSystemLauncher()->AskForOutput(question, 10000), "e1:802-3-ethernet");
}

TEST(RunForOutput, GivesUpOnAToolThatTakesTooLong)
{
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunForOutput("sleep", {"30"}, 300), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(RunForOutput("sh", {"-c", "exec >&-; sleep 30"}, 300), std::nullopt) << "closed its output and lingered";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    int status = 0;
    EXPECT_TRUE(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD) << "the killed tool was not reaped";
}

} // namespace
} // namespace quarnel
