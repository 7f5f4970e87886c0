// The real Windows launcher, with a stand-in program that reports its command line:
// the network shell's parameters must arrive exactly, Cyrillic connection name and all.
#include "hostaddr/NetshConnection.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/StaticAddressCommand.h"
#include "hostaddr/WiredAdapterChoice.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes the running test's own path (a null module means the process's executable) and swaps its
// file name for the given one, so the helper program is found beside the test whatever the working
// directory is.
fs::path BesideThisTest(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / name;
}

// The stand-in's report, once its mark says the stand-in has closed it; nothing when no
// mark came within the time, or the report could not be read whole.
std::optional<std::string> AwaitReport(const fs::path& report)
{
    fs::path mark = report;
    mark += ".done";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(mark)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::error_code ignored;
    fs::remove(mark, ignored);
    std::ifstream in(report, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        return std::nullopt;
    }
    return content.str();
}

// In C++20 u8string gives char8_t text, which does not convert to std::string; the bytes are
// copied over unchanged.
std::string Utf8(const fs::path& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(ShellLauncher, HandsTheParametersToTheProgramIntact)
{
    fs::path report = fs::temp_directory_path()
        / ("quarnel-command-line-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + ".txt");
    fs::remove(report);

    TProgramLaunch launch;
    launch.Program = Utf8(BesideThisTest(L"hostaddr_command_line_echo.exe"));
    launch.Verb = "open";
    launch.Parameters = "\"" + Utf8(report) + "\"" + NetshParametersFor(LocalAreaConnectionName);
    launch.Show = TShowCommand::Hide;
    MakeSystemLauncher()->Launch(launch);

    auto commandLine = AwaitReport(report);
    fs::remove(report);
    ASSERT_TRUE(commandLine.has_value()) << "the stand-in program did not report, or its report could not be read";
    EXPECT_NE(commandLine->find(launch.Parameters), std::string::npos) << "command line: [" << *commandLine << "]";
}

// Two paths made within one tick of GetTickCount64 would be equal, so the step number keeps them
// apart.
fs::path ReportPath(int step)
{
    return fs::temp_directory_path()
        / ("quarnel-set-up-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-"
            + std::to_string(step) + ".txt");
}

// The elevated step's chain through the system's own cmd.exe, with the stand-in in each
// netsh's place: every command reaches its program whole, in order, the connection's
// name with cmd's special letters and Cyrillic intact between its quotes.
TEST(ShellLauncher, RunsTheSetUpChainThroughCmdWithEveryValueIntact)
{
    const std::string connection = "R&D | <стенд> ^1";
    const std::string programPath = "C:\\Техник\\quarnel (R&D)\\quarnel.exe";
    TAdapterChoice choice;
    choice.Chosen = TAdapterRecord{};
    choice.Chosen->Name = connection;
    const TFirewallVerdict blocks{
        .Known = true, .KeepsPlayersOut = true, .ButtonMends = true, .Lines = {}, .AfterButtonLines = {}};
    TAddressChangePlan plan = WindowsSetUpPlan(nullptr, choice, blocks, programPath, true, WindowsSystemFolder());
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    TProgramLaunch setUp = plan.ChangeAddress[0];
    ASSERT_EQ(setUp.Program, WindowsSystemFolder() + "\\cmd.exe");
    ASSERT_EQ(setUp.Verb, "open") << "already elevated: no prompt";

    const std::string echo = Utf8(BesideThisTest(L"hostaddr_command_line_echo.exe"));
    std::vector<fs::path> reports;
    std::vector<std::string> expectedTails;
    std::string& parameters = setUp.Parameters;
    const std::string netsh = "\"" + WindowsSystemFolder() + "\\netsh.exe\"";
    for (std::size_t at = parameters.find(netsh); at != std::string::npos; at = parameters.find(netsh, at)) {
        reports.push_back(ReportPath(static_cast<int>(reports.size())));
        fs::remove(reports.back());
        const std::size_t end = parameters.find(" & ", at);
        const std::size_t tailAt = at + netsh.size();
        std::string tail = parameters.substr(tailAt, (end == std::string::npos ? parameters.size() - 1 : end) - tailAt);
        expectedTails.push_back(tail);
        const std::string standIn = "\"" + echo + "\" \"" + Utf8(reports.back()) + "\"";
        parameters.replace(at, netsh.size(), standIn);
        at += standIn.size();
    }
    ASSERT_EQ(reports.size(), 3u) << parameters;
    EXPECT_NE(expectedTails[2].find("name=\"" + connection + "\""), std::string::npos) << "the address's command last";

    MakeSystemLauncher()->Launch(setUp);
    for (std::size_t step = 0; step < reports.size(); ++step) {
        auto commandLine = AwaitReport(reports[step]);
        fs::remove(reports[step]);
        ASSERT_TRUE(commandLine.has_value())
            << "step " << step << " did not report, or its report could not be read; parameters: " << parameters;
        EXPECT_NE(commandLine->find(expectedTails[step]), std::string::npos)
            << "step " << step << " command line: [" << *commandLine << "] expected its tail [" << expectedTails[step] << "]";
    }
}

} // namespace
} // namespace quarnel
