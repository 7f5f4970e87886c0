// The real Windows launcher, with a stand-in program that reports its command line:
// the network shell's parameters must arrive exactly, Cyrillic connection name and all.
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/StaticAddressCommand.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path BesideThisTest(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / name;
}

std::optional<std::string> AwaitFile(const fs::path& path)
{
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            return content.str();
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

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
    launch.Parameters = "\"" + Utf8(report) + "\"" + NetshParameters;
    launch.Show = TShowCommand::Hide;
    MakeSystemLauncher()->Launch(launch);

    auto commandLine = AwaitFile(report);
    fs::remove(report);
    ASSERT_TRUE(commandLine.has_value()) << "the stand-in program did not report";
    EXPECT_NE(commandLine->find(launch.Parameters), std::string::npos) << "command line: [" << *commandLine << "]";
}

} // namespace
} // namespace quarnel
