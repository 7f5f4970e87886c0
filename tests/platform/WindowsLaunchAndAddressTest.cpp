// The Windows side of the address command: the shell launcher hands the network shell's
// parameters and Cyrillic paths over as UTF-16, one program after the other when asked
// to; and the local address lookup keeps Winsock as it found it. The program started
// here is never netsh: this test executable stands in for it and writes down the
// command line it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostaddr/Elevation.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/NetshConnection.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/StaticAddressCommand.h"
#include "platform/ExecutablePath.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "platform/Udp.h"
#include "platform/WideText.h"
#include "UdpTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#endif

namespace quarnel {
namespace {

#ifdef _WIN32

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const wchar_t* RecordVariable = L"QUARNEL_TEST_RECORD_COMMAND_LINE";
constexpr const wchar_t* SlowMark = L"--slow-stand-in";
constexpr const wchar_t* ExitMark = L"--exit-"; // followed by the code to end with

// Started by the launcher with the record variable set, this executable is the stand-in
// program: it appends its command line (UTF-16, one line) to the named file and ends
// before any test runs. With the slow mark it first lingers, so that a launcher that
// does not wait for it would let the next program write first.
const bool standInRecorded = [] {
    wchar_t record[1024] = {};
    if (GetEnvironmentVariableW(RecordVariable, record, 1024) == 0) {
        return false;
    }
    const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
    if (line.find(SlowMark) != std::wstring::npos) {
        Sleep(700);
    }
    const HANDLE file = CreateFileW(
        record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
    }
    const auto exitAt = line.find(ExitMark);
    ExitProcess(exitAt == std::wstring::npos ? 0 : static_cast<UINT>(_wtoi(line.c_str() + exitAt + wcslen(ExitMark))));
}();

fs::path ThisExecutable()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path);
}

// A folder with a Cyrillic name holding a copy of this executable under a Cyrillic name,
// and the file that the stand-ins write to.
class WindowsLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_
            = fs::temp_directory_path() / ("quarnel-launch-" + std::to_string(GetCurrentProcessId())) / Utf8ToPath("Прошивки");
        fs::create_directories(folder_);
        standIn_ = folder_ / Utf8ToPath("заглушка.exe");
        fs::copy_file(ThisExecutable(), standIn_, fs::copy_options::overwrite_existing);
        record_ = folder_ / Utf8ToPath("командные строки.txt");
        ASSERT_TRUE(SetEnvironmentVariableW(RecordVariable, record_.c_str()));
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(RecordVariable, nullptr);
        std::error_code ignored;
        // The stand-ins have ended by now, or end within the bounded wait below.
        for (int attempt = 0; attempt < 50 && fs::exists(folder_.parent_path(), ignored); ++attempt) {
            fs::remove_all(folder_.parent_path(), ignored);
            if (ignored) {
                std::this_thread::sleep_for(100ms);
            }
        }
    }

    // The command lines recorded so far, waiting up to thirty seconds for count of them: the
    // first shell call of a fresh Wine prefix starts Wine's COM services, slowly on a busy machine.
    std::vector<std::wstring> RecordedLines(size_t count)
    {
        std::vector<std::wstring> lines;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            lines = ReadLines();
            if (lines.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return lines;
    }

    TProgramLaunch StandIn(const std::string& parameters) const
    {
        TProgramLaunch launch;
        launch.Program = PathToUtf8(standIn_);
        launch.Verb = "open";
        launch.Parameters = parameters;
        launch.Show = TShowCommand::Hide;
        return launch;
    }

    fs::path folder_;
    fs::path standIn_;
    fs::path record_;

    std::vector<std::wstring> ReadLines() const
    {
        std::vector<std::wstring> lines;
        const HANDLE file = CreateFileW(record_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return lines;
        }
        std::wstring text(4096, L'\0');
        DWORD read = 0;
        ReadFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
        CloseHandle(file);
        text.resize(read / sizeof(wchar_t));
        for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
};

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(WindowsLauncher, NetworkShellParametersReachTheProgramAsWritten)
{
    ASSERT_FALSE(standInRecorded);
    auto launcher = MakeSystemLauncher();
    launcher->Launch(StandIn(NetshParametersFor(LocalAreaConnectionName)));

    const std::vector<std::wstring> lines = RecordedLines(1);
    ASSERT_EQ(lines.size(), 1u);
    // What netsh.exe would see behind its own name, Cyrillic connection name and the
    // double blank before the address included.
    const std::wstring expected
        = L" interface ip set address name=\"Подключение по локальной сети\" static  192.168.1.16 255.255.255.0 gateway=none";
    EXPECT_TRUE(EndsWith(lines[0], expected)) << WideToUtf8(lines[0]);
    EXPECT_NE(lines[0].find(standIn_.filename().wstring()), std::wstring::npos) << WideToUtf8(lines[0]);
}

// The chain is waited for on a thread of the launcher's: its end is told once the last
// program has exited, or once the time given is up while it still runs, with what each
// program that ended returned.
TEST_F(WindowsLauncher, AWatchedChainTellsItsEndOnceTheLastProgramHasExited)
{
    struct TCase {
        const char* Name;
        std::vector<TProgramLaunch> Programs;
        int TimeoutMs;
        TChainEnd End;
        size_t Recorded; // lines written by the time the end is told
        std::vector<int> ExitCodes;
    };
    const std::string slow = " медленный " + WideToUtf8(SlowMark);
    TProgramLaunch missing = StandIn(" нет");
    missing.Program = PathToUtf8(folder_ / Utf8ToPath("нет такой.exe"));
    const std::vector<TCase> cases = {
        {"two, the first one slow", {StandIn(slow), StandIn(" второй")}, 30000, TChainEnd::Ended, 2, {0, 0}},
        {"the last one slow", {StandIn(slow + " --exit-3")}, 30000, TChainEnd::Ended, 1, {3}},
        {"each one's exit, in order", {StandIn(" --exit-1"), StandIn(" --exit-0")}, 30000, TChainEnd::Ended, 2, {1, 0}},
        {"still running when the time is up", {StandIn(slow)}, 1, TChainEnd::TimedOut, 0, {}},
        {"a program that cannot start", {missing}, 30000, TChainEnd::NotStarted, 0, {}},
    };
    for (const auto& check : cases) {
        std::error_code ignored;
        fs::remove(record_, ignored);
        std::mutex mutex;
        std::condition_variable told;
        std::optional<TChainReport> report;
        std::thread::id teller;
        size_t recorded = 0;
        auto launcher = MakeSystemLauncher();
        launcher->RunInOrderAndReport(check.Programs, check.TimeoutMs, [&](TChainReport ended) {
            const size_t lines = ReadLines().size();
            std::lock_guard lock(mutex);
            recorded = lines;
            teller = std::this_thread::get_id();
            report = ended;
            told.notify_all();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, 60s, [&] { return report.has_value(); })) << check.Name;
        EXPECT_EQ(report->End, check.End) << check.Name;
        EXPECT_EQ(report->ExitCodes, check.ExitCodes) << check.Name;
        EXPECT_EQ(recorded, check.Recorded) << check.Name;
        EXPECT_NE(teller, std::this_thread::get_id()) << check.Name << ": told on the caller's thread";
        lock.unlock();
        // A stand-in left running writes its line soon; it must not spill into the next case.
        if (check.End == TChainEnd::TimedOut)
            RecordedLines(1);
    }
}

// The end alone, for callers that read no more of it.
TEST_F(WindowsLauncher, RunInOrderThenTellsTheSameEnd)
{
    std::mutex mutex;
    std::condition_variable told;
    std::optional<TChainEnd> end;
    MakeSystemLauncher()->RunInOrderThen({StandIn(" --exit-5")}, 30000, [&](TChainEnd how) {
        std::lock_guard lock(mutex);
        end = how;
        told.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(told.wait_for(lock, 60s, [&] { return end.has_value(); }));
    EXPECT_EQ(*end, TChainEnd::Ended);
}

// The elevated step's programs come from the system's own folder, never from the
// search order that begins in the loader's folder.
TEST(WindowsSystemFolder, HoldsTheProgramsTheElevatedStepStarts)
{
    const std::string folder = WindowsSystemFolder();
    ASSERT_FALSE(folder.empty());
    wchar_t expected[MAX_PATH + 1] = {};
    ASSERT_GT(GetSystemDirectoryW(expected, MAX_PATH + 1), 0u);
    EXPECT_EQ(folder, WideToUtf8(expected));
    for (const char* program : {"\\cmd.exe", "\\netsh.exe"})
        EXPECT_TRUE(fs::exists(Utf8ToPath(folder + program))) << folder + program;

    TAdapterChoice choice;
    choice.Chosen = TAdapterRecord{};
    choice.Chosen->Name = "Ethernet 2";
    const TAddressChangePlan plan = WindowsSetUpPlan(nullptr, choice, TFirewallVerdict{}, "C:\\quarnel.exe", false);
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    EXPECT_EQ(plan.ChangeAddress[0].Program, folder + "\\cmd.exe");
    EXPECT_NE(plan.ChangeAddress[0].Parameters.find("\"" + folder + "\\netsh.exe\" interface"), std::string::npos)
        << plan.ChangeAddress[0].Parameters;
}

TEST_F(WindowsLauncher, ProgramsInOrderStartEachAfterTheOneBeforeHasEnded)
{
    auto launcher = MakeSystemLauncher();
    // The first one lingers; had the second not waited for it, it would write first.
    launcher->LaunchInOrder({StandIn(std::string(" первый ") + WideToUtf8(SlowMark)), StandIn(" второй")});

    const std::vector<std::wstring> lines = RecordedLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(L" первый "), std::wstring::npos) << WideToUtf8(lines[0]);
    EXPECT_TRUE(EndsWith(lines[1], L" второй")) << WideToUtf8(lines[1]);
}

TEST_F(WindowsLauncher, ConnectionsWindowPlanUsesTheShellsOwnPrograms)
{
    int owner = 0;
    const TAddressChangePlan plan = NetshAddressChangePlan(&owner);
    ASSERT_EQ(plan.ChangeAddress.size(), 1u);
    EXPECT_EQ(plan.ChangeAddress[0].Program, "netsh.exe");
    EXPECT_EQ(plan.ChangeAddress[0].Verb, "open");
    EXPECT_EQ(plan.ChangeAddress[0].Parameters, NetshParametersFor(LocalAreaConnectionName));
    EXPECT_EQ(plan.ChangeAddress[0].Show, TShowCommand::Hide);
    EXPECT_EQ(plan.ChangeAddress[0].Owner, &owner);
    ASSERT_TRUE(plan.ShowConnections.has_value());
    EXPECT_EQ(plan.ShowConnections->Program, "rundll32.exe");
    EXPECT_EQ(plan.ShowConnections->Parameters, "shell32,Control_RunDLL ncpa.cpl");
    // On Windows the plan from this machine's picture is the one set-up step, for its
    // wired connection.
    const std::string program = RunningExecutablePath();
    std::vector<TAdapterRecord> records;
    for (const auto& adapter : ListNetworkAdapters())
        records.push_back(ToAdapterRecord(adapter));
    TBenchSystem system;
    system.Elevated = RunsElevated();
    system.ProgramPath = program;
    const TBenchSnapshot bench = DrawBench(records, LookUpHostAddresses(), JudgeSystemFirewall(program), true, system);
    EXPECT_EQ(BenchAddressChangePlan(bench, &owner).ChangeAddress,
        WindowsSetUpPlan(
            &owner, ChooseNetshConnection(ListNetworkAdapters()), JudgeSystemFirewall(program), program, RunsElevated())
            .ChangeAddress);
}

bool WinsockStarted()
{
    const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) {
        return WSAGetLastError() != WSANOTINITIALISED;
    }
    closesocket(probe);
    return true;
}

TEST(WindowsLocalAddress, IsADottedAddressOrNothing)
{
    const std::string address = LookUpLocalIP();
    if (!address.empty()) {
        EXPECT_TRUE(ParseDottedIPv4(address).has_value()) << address;
    }
    // Asked twice, the system gives the same first address.
    EXPECT_EQ(LookUpLocalIP(), address);
}

TEST(WindowsLocalAddress, LeavesWinsockAsItFoundIt)
{
    const bool startedBefore = WinsockStarted();
    LookUpLocalIP();
    EXPECT_EQ(WinsockStarted(), startedBefore);
}

// The lookup starts and cleans up Winsock for itself; the sockets that the UDP layer has
// open meanwhile must not notice.
TEST(WindowsLocalAddress, OpenSocketsSurviveTheLookUp)
{
    MainThread::SetMainThread();
    testing::RecordingServer server;
    server.SetActive(true);
    TUDPClient client;
    testing::SendTo(client, server.Port(), testing::Pattern(6, 1));
    ASSERT_TRUE(testing::ServeUntil([&] { return server.Count() == 1; }));

    for (int round = 0; round < 3; ++round) {
        LookUpLocalIP();
    }

    testing::SendTo(client, server.Port(), testing::Pattern(6, 2));
    ASSERT_TRUE(testing::ServeUntil([&] { return server.Count() == 2; }));
    EXPECT_EQ(server.Deliveries()[1].Bytes, testing::Pattern(6, 2));
}

#else

TEST(WindowsLauncher, OnlyOnWindows)
{
    GTEST_SKIP() << "Windows shell and Winsock";
}

#endif

} // namespace
} // namespace quarnel
