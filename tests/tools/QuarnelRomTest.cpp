#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "../firmware/ZlibFixtures.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/DecompressionStream.h"
#include "firmware/RomPacker.h"
#include "firmware/RomReader.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#include <utility>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Deflate;
using testing::SamplePayload;

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back: in quotes, with the
// backslashes before a quote (its own or the closing one) doubled.
std::wstring QuotedArgument(const std::wstring& word)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring Wide(const std::string& utf8)
{
    return Utf8ToPath(utf8).wstring();
}

// Everything written to the pipe until its last writer closes it.
void Drain(HANDLE pipe, std::string& into)
{
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        into.append(chunk, got);
    }
}

// The test's own ends of the child's standard handles; only the child's ends inherit.
struct ChildPipe {
    HANDLE ours = nullptr;
    HANDLE childs = nullptr;
    bool Open()
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        return CreatePipe(&ours, &childs, &inherited, 0) && SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    }
    ~ChildPipe()
    {
        for (HANDLE handle : {ours, childs}) {
            if (handle) {
                CloseHandle(handle);
            }
        }
    }
};
#else
std::string ShellQuoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}
#endif

// Each test works in a folder of its own (with a Cyrillic name, as operators' folders
// often have), removed at the end.
class QuarnelRom : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path()
            / fs::path(u8"quarnel-rom-тест-" + std::u8string(reinterpret_cast<const char8_t*>(test->name())) + u8"-"
                + std::u8string(reinterpret_cast<const char8_t*>(std::to_string(UniqueSuffix()).c_str())));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Several builds may run these tests at once; each run gets folders of its own.
    static unsigned UniqueSuffix() { return std::random_device{}(); }

    fs::path Path(const std::string& name) const { return dir_ / fs::path(std::u8string(name.begin(), name.end())); }
    std::string PathText(const std::string& name) const
    {
        const auto text = Path(name).u8string();
        return std::string(text.begin(), text.end());
    }

    // The tool's exit code and output; a tool that could not be started at all is a
    // failure of the test's own, told by the system's reason, and never read as the
    // tool's answer.
    RunResult Run(const std::vector<std::string>& args) const
    {
        RunResult result;
#ifdef _WIN32
        // Started directly, with pipes of the test's own: no command interpreter in
        // between whose own start could fail, and whose failure would look like an exit
        // code. The wide call keeps Cyrillic paths intact.
        std::wstring commandLine = QuotedArgument(Wide(QUARNEL_ROM_PATH));
        for (const auto& arg : args) {
            commandLine += L" " + QuotedArgument(Wide(arg));
        }
        ChildPipe out, err;
        if (!out.Open() || !err.Open()) {
            ADD_FAILURE() << "no pipe for the tool's output: system error " << GetLastError();
            return result;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out.childs;
        startup.hStdError = err.childs;
        PROCESS_INFORMATION process{};
        // With no console of its own: its output goes to the pipes, and under Wine a
        // console would cost a console host process for every start.
        if (!CreateProcessW(
                nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
            ADD_FAILURE() << "the tool did not start: system error " << GetLastError();
            return result;
        }
        // Only the child holds the write ends now, so each pipe ends when the tool does.
        CloseHandle(std::exchange(out.childs, nullptr));
        CloseHandle(std::exchange(err.childs, nullptr));
        CloseHandle(process.hThread);
        // Read while it runs, so that a full pipe never stalls it; the wait is bounded, and
        // a tool ended for taking too long closes the pipes, which ends the reading.
        std::thread outReader([&] { Drain(out.ours, result.out); });
        std::thread errReader([&] { Drain(err.ours, result.err); });
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the tool did not end within a minute";
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 10000);
        }
        outReader.join();
        errReader.join();
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hProcess);
        result.exitCode = static_cast<int>(exitCode);
        // The tool writes text: on Windows the C runtime ends each line with CR LF.
        std::erase(result.out, '\r');
        std::erase(result.err, '\r');
#else
        std::string command = ShellQuoted(QUARNEL_ROM_PATH);
        for (const auto& arg : args) {
            command += " " + ShellQuoted(arg);
        }
        command += " >" + ShellQuoted(PathText("stdout.txt")) + " 2>" + ShellQuoted(PathText("stderr.txt"));
        const int status = std::system(command.c_str());
        if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
            ADD_FAILURE() << "the tool did not start: " << (status == -1 ? std::strerror(errno) : "the shell could not run it");
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(Path("stdout.txt"));
        result.err = ReadFile(Path("stderr.txt"));
        fs::remove(Path("stdout.txt"));
        fs::remove(Path("stderr.txt"));
#endif
        return result;
    }

    // The files in the folder, so that a leftover temporary or half-written OUT shows.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const auto name = entry.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

public:
    void Write(const std::string& name, const Bytes& bytes) const
    {
        WriteFile(Path(name), AsText(bytes));
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        WriteFile(Path(name), bytes);
    }

protected:
    fs::path dir_;
};

size_t LineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class RoundTrip : public QuarnelRom, public ::testing::WithParamInterface<size_t> { };

TEST_P(RoundTrip, PackInfoUnpackGivesTheSamePayload)
{
    const std::string payload = AsText(SamplePayload(GetParam(), 41));
    WriteFile(Path("прошивка.bin"), payload);
    WriteFile(Path("описание.txt"), "Первая строка\nВторая строка\n");

    const RunResult pack
        = Run({"pack", PathText("прошивка.bin"), PathText("162-rus.rom"), "--model", "Велмора М3", "--firmware-version",
            "2.17-рус", "--date", "2024-05-01", "--description-file", PathText("описание.txt"), "--level", "6"});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_EQ(pack.err, "");

    const RunResult info = Run({"info", PathText("162-rus.rom")});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "");
    for (const std::string line : {"Player model:     \"Велмора М3\"\n", "Firmware version: \"2.17-рус\"\n",
             "Build date:       2024-05-01\n", "Packer version:   \"1.0\"\n", "  Первая строка\n  Вторая строка\n",
             "zlib stream:      complete, Adler-32 correct\n", "Valid for loader: yes\n"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << info.out;
    }
    EXPECT_NE(info.out.find("Payload size:     " + std::to_string(GetParam()) + " bytes\n"), std::string::npos) << info.out;

    const RunResult unpack = Run({"unpack", PathText("162-rus.rom"), PathText("payload.out")});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    EXPECT_TRUE(ReadFile(Path("payload.out")) == payload);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"162-rus.rom", "payload.out", "описание.txt", "прошивка.bin"}));
}

INSTANTIATE_TEST_SUITE_P(PayloadSizes, RoundTrip, ::testing::Values(0, 1, 65536 * 2, 1000003));

TEST_F(QuarnelRom, PackedHeaderHoldsWindows1251BytesAndTheLoaderReadsIt)
{
    WriteFile(Path("p.bin"), "payload");
    WriteFile(Path("d.txt"), "\xEF\xBB\xBFОдин\r\nДва\n\n");
    const std::string model21 = "МММММММММММММММММММММ"; // 21 letters, 42 UTF-8 bytes
    const RunResult pack = Run({"pack", PathText("p.bin"), PathText("fw.rom"), "--model=" + model21, "--firmware-version",
        "1.0.0", "--date", "1899-12-30", "--description-file", PathText("d.txt")});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;

    TFileStream file(Path("fw.rom"), fmOpenRead | fmShareExclusive);
    TDecompressionStream stream(file);
    RomHeader header;
    ASSERT_EQ(ReadRomHeader(stream, header), RomHeaderSize);
    EXPECT_TRUE(IsValidRomHeader(RomHeaderSize, header));
    EXPECT_EQ(header.PlayerModel, std::string(21, '\xCC'));
    EXPECT_EQ(header.Description, "\xCE\xE4\xE8\xED\r\n\xC4\xE2\xE0");
    EXPECT_EQ(header.BuildDate, 0.0);
    char payload[16];
    EXPECT_EQ(stream.Read(payload, sizeof payload), 7);
}

// Bad input: one line on stderr, the given exit code, and OUT never appears.
struct BadInput {
    const char* name;
    std::function<void(QuarnelRom&)> prepare;
    std::vector<std::string> args; // "@name" stands for a path in the test's folder
    int exitCode;
    std::string errorPart;
};

// Cases show by name in test listings.
void PrintTo(const BadInput& c, std::ostream* out)
{
    *out << c.name;
}

Bytes GoodImage(const std::string& packerVersion = "1.0")
{
    RomHeader header = testing::SampleHeader();
    header.PackerVersion = packerVersion;
    TMemoryStream payload(SamplePayload(300000, 43));
    TMemoryStream image;
    PackRomImage(payload, image, header, 6);
    return image.Bytes();
}

class Refuses : public QuarnelRom, public ::testing::WithParamInterface<BadInput> { };

TEST_P(Refuses, WithOneLineAndNoOutput)
{
    const auto& c = GetParam();
    c.prepare(*this);
    const auto before = Listing();
    std::vector<std::string> args;
    for (const auto& arg : c.args) {
        args.push_back(arg[0] == '@' ? PathText(arg.substr(1)) : arg);
    }
    const RunResult result = Run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(LineCount(result.err), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("quarnel-rom: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    EXPECT_EQ(Listing(), before);
}

Bytes Cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

Bytes FlipLastByte(Bytes bytes)
{
    bytes.back() ^= 0x01;
    return bytes;
}

const std::vector<std::string> PackArgs = {"pack", "@p.bin", "@out.rom", "--model", "M", "--firmware-version", "1"};

std::vector<std::string> PackWith(std::vector<std::string> extra)
{
    auto args = PackArgs;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

using R = QuarnelRom;
INSTANTIATE_TEST_SUITE_P(Table, Refuses,
    ::testing::Values(BadInput{"InfoMissingFile", [](R&) {}, {"info", "@none.rom"}, 1, "Cannot open file \""},
        BadInput{"UnpackMissingFile", [](R&) {}, {"unpack", "@none.rom", "@out.bin"}, 1, "Cannot open file \""},
        BadInput{"PackMissingPayload", [](R&) {}, PackArgs, 1, "Cannot open file \""},
        BadInput{
            "InfoNotZlib", [](R& t) { t.Write("raw.rom", SamplePayload(9000)); }, {"info", "@raw.rom"}, 1, "not a zlib stream"},
        BadInput{"UnpackNotZlib", [](R& t) { t.Write("raw.rom", SamplePayload(9000)); }, {"unpack", "@raw.rom", "@out.bin"}, 1,
            "not a zlib stream"},
        BadInput{"UnpackDamaged", [](R& t) { t.Write("bad.rom", FlipLastByte(GoodImage())); }, {"unpack", "@bad.rom", "@out.bin"},
            1, "Adler-32"},
        BadInput{"InfoDamaged", [](R& t) { t.Write("bad.rom", FlipLastByte(GoodImage())); }, {"info", "@bad.rom"}, 1, "Adler-32"},
        BadInput{"UnpackCutShort", [](R& t) { t.Write("cut.rom", Cut(GoodImage(), 40000)); }, {"unpack", "@cut.rom", "@out.bin"},
            1, "ends early"},
        BadInput{
            "InfoCutShort", [](R& t) { t.Write("cut.rom", Cut(GoodImage(), 40000)); }, {"info", "@cut.rom"}, 1, "ends early"},
        BadInput{"ShortHeader", [](R& t) { t.Write("short.rom", Deflate(Bytes(5143, '1'))); },
            {"unpack", "@short.rom", "@out.bin"}, 1, "5143 of 5144"},
        BadInput{
            "WrongPacker", [](R& t) { t.Write("old.rom", GoodImage("1.1")); }, {"unpack", "@old.rom", "@out.bin"}, 1, "\"1.1\""},
        BadInput{"InfoWrongPacker", [](R& t) { t.Write("old.rom", GoodImage("1.0 ")); }, {"info", "@old.rom"}, 1, "\"1.0 \""},
        BadInput{"ExistingOutWithoutForce",
            [](R& t) {
                t.Write("p.bin", std::string("x"));
                t.Write("out.rom", std::string("keep"));
            },
            PackArgs, 1, "--force"},
        BadInput{"ModelTooLong", [](R& t) { t.Write("p.bin", std::string("x")); },
            {"pack", "@p.bin", "@out.rom", "--model", "ММММММММММММММММММММММ", "--firmware-version", "1"}, 1,
            "22 bytes in Windows-1251, the field holds at most 21"},
        BadInput{"RepeatedOption", [](R& t) { t.Write("p.bin", std::string("x")); }, PackWith({"--model", "N"}), 2,
            "option --model given twice"},
        BadInput{"FirmwareVersionTooLong", [](R& t) { t.Write("p.bin", std::string("x")); },
            {"pack", "@p.bin", "@out.rom", "--model", "M", "--firmware-version", "ВерсияДлинная15"}, 1,
            "15 bytes in Windows-1251, the field holds at most 14"},
        BadInput{"NoWindows1251Form", [](R& t) { t.Write("p.bin", std::string("x")); },
            {"pack", "@p.bin", "@out.rom", "--model", "固件", "--firmware-version", "1"}, 1, "Windows-1251 cannot hold"},
        BadInput{"DescriptionTooLong",
            [](R& t) {
                t.Write("p.bin", std::string("x"));
                t.Write("d.txt", std::string(5002, 'd'));
            },
            PackWith({"--description-file", "@d.txt"}), 1, "at most 5001"},
        BadInput{"PackerVersionTooLong", [](R& t) { t.Write("p.bin", std::string("x")); },
            PackWith({"--packer-version", "1.0.0.0"}), 1, "at most 6"},
        BadInput{"BadLevel", [](R& t) { t.Write("p.bin", std::string("x")); }, PackWith({"--level", "10"}), 2, "--level"},
        BadInput{"BadDate", [](R& t) { t.Write("p.bin", std::string("x")); }, PackWith({"--date", "2023-02-29"}), 2, "--date"},
        BadInput{"MissingModel", [](R& t) { t.Write("p.bin", std::string("x")); },
            {"pack", "@p.bin", "@out.rom", "--firmware-version", "1"}, 2, "--model"},
        BadInput{"UnknownOption", [](R&) {}, {"info", "--verbose", "@x.rom"}, 2, "--verbose"},
        BadInput{"UnknownCommand", [](R&) {}, {"flash", "@x.rom"}, 2, "flash"},
        BadInput{"NoCommand", [](R&) {}, {}, 2, "no command"}),
    [](const auto& info) { return info.param.name; });

TEST_F(QuarnelRom, FailedUnpackLeavesAnExistingOutAsItWas)
{
    WriteFile(Path("out.bin"), "previous payload");
    WriteFile(Path("bad.rom"), AsText(FlipLastByte(GoodImage())));
    const RunResult result = Run({"unpack", PathText("bad.rom"), PathText("out.bin"), "--force"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ReadFile(Path("out.bin")), "previous payload");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"bad.rom", "out.bin"}));
}

TEST_F(QuarnelRom, ForceReplacesAnExistingOut)
{
    WriteFile(Path("out.bin"), "previous payload");
    WriteFile(Path("good.rom"), AsText(GoodImage()));
    const RunResult result = Run({"unpack", PathText("good.rom"), PathText("out.bin"), "--force"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadFile(Path("out.bin")) == AsText(SamplePayload(300000, 43)));
}

TEST_F(QuarnelRom, InfoReportsTrailingBytesAndStillAccepts)
{
    WriteFile(Path("t.rom"), AsText(GoodImage()) + "junk");
    const RunResult result = Run({"info", PathText("t.rom")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Trailing bytes:   4 after the zlib stream"), std::string::npos) << result.out;
}

TEST_F(QuarnelRom, HelpExplainsEveryCommand)
{
    const RunResult result = Run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* word : {"info IMAGE", "pack PAYLOAD OUT", "unpack IMAGE OUT", "--force"}) {
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
}

} // namespace
} // namespace quarnel
