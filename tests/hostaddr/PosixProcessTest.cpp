// The real POSIX launcher and tool runner, exercised with the shell and coreutils only:
// nothing here touches the network.
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/ProgramOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
