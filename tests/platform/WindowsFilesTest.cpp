// Files through the Windows API: share modes refused by the system itself, the
// system's own texts in the failures, and Cyrillic names through the wide calls.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quarnel {
namespace {

#ifdef _WIN32

namespace fs = std::filesystem;

// A fresh folder under the user's temp folder, gone after the test.
class WindowsFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        folder_ = fs::temp_directory_path()
            / ("quarnel-win-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path MakeFile(const fs::path& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = folder_ / name;
        TFileStream file(path, fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        return path;
    }

    fs::path folder_;
};

std::string OpenFailureOf(const fs::path& path, uint16_t mode)
{
    try {
        TFileStream second(path, mode);
    } catch (const EFileStreamError& e) {
        return e.Message();
    }
    return "";
}

std::string FullPath(const fs::path& path)
{
    return PathToUtf8(fs::absolute(path));
}

struct ShareCase {
    const char* name;
    uint16_t held;
    uint16_t second;
    bool refused;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ShareCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowsShareModes : public WindowsFilesTest, public ::testing::WithParamInterface<ShareCase> { };

TEST_P(WindowsShareModes, SecondOpenFollowsTheHeldShareMode)
{
    const ShareCase c = GetParam();
    const fs::path path = MakeFile("image.bin", {1, 2, 3});
    TFileStream held(path, c.held);

    const std::string failure = OpenFailureOf(path, c.second);

    if (!c.refused) {
        EXPECT_EQ(failure, "");
        return;
    }
    const std::string verb = c.second == fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    EXPECT_EQ(failure, verb + FullPath(path) + "\". " + SystemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(SystemErrorText(ERROR_SHARING_VIOLATION), FileInUseText());
}

const ShareCase shareCases[] = {
    {"ExclusiveThenExclusive", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareExclusive, true},
    {"ExclusiveThenDenyNoneReader", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, true},
    {"ExclusiveThenWriter", fmOpenRead | fmShareExclusive, fmOpenReadWrite | fmShareDenyNone, true},
    {"ExclusiveThenCreate", fmOpenRead | fmShareExclusive, fmCreate, true},
    {"DenyWriteThenDenyWriteReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, false},
    {"DenyWriteThenWriter", fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, true},
    {"DenyWriteThenDenyNoneReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, false},
    {"DenyWriteThenExclusiveReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareExclusive, true},
    {"DenyWriteThenReadWriter", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, true},
    {"DenyWriteThenCreate", fmOpenRead | fmShareDenyWrite, fmCreate, true},
    {"DenyNoneThenExclusive", fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, true},
    {"DenyNoneThenDenyNoneWriter", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, false},
};
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsShareModes, ::testing::ValuesIn(shareCases), [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsFilesTest, ExclusiveOpenIsFreeAgainOnceClosed)
{
    const fs::path path = MakeFile("image.bin", {9});
    {
        TFileStream first(path, fmOpenRead | fmShareExclusive);
    }
    TFileStream again(path, fmOpenRead | fmShareExclusive);
    uint8_t byte = 0;
    EXPECT_EQ(again.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 9);
}

TEST_F(WindowsFilesTest, MissingFileCarriesTheSystemText)
{
    const fs::path path = folder_ / "absent.rom";
    EXPECT_EQ(OpenFailureOf(path, fmOpenRead | fmShareExclusive),
        "Cannot open file \"" + FullPath(path) + "\". " + SystemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST_F(WindowsFilesTest, CyrillicFolderAndFileGoThroughTheWideApi)
{
    const fs::path folder = Utf8ToPath("Прошивки");
    const fs::path name = Utf8ToPath("прошивка.rom");
    fs::create_directory(folder_ / folder);
    const std::vector<uint8_t> bytes = {0x78, 0x9C, 0x00, 0xFF};
    const fs::path path = MakeFile(folder / name, bytes);

    // The name on disk is exactly the wide text: a narrow (code page) call would have
    // turned the Cyrillic letters into question marks or failed.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder_ / folder / L"*.rom").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), L"прошивка.rom");

    TFileStream file(path, fmOpenRead | fmShareExclusive);
    std::vector<uint8_t> read(bytes.size());
    file.ReadBuffer(read.data(), static_cast<int32_t>(read.size()));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(file.Size(), static_cast<int64_t>(bytes.size()));

    // The failure text names the path in readable UTF-8, folder and file alike.
    const std::string failure = OpenFailureOf(path, fmOpenRead | fmShareExclusive);
    EXPECT_NE(failure.find("\\Прошивки\\прошивка.rom\". "), std::string::npos) << failure;
}

TEST_F(WindowsFilesTest, CyrillicNameOfAMissingFileInTheFailure)
{
    const fs::path path = folder_ / Utf8ToPath("Прошивки") / Utf8ToPath("нет.rom");
    EXPECT_EQ(OpenFailureOf(path, fmOpenRead | fmShareExclusive),
        "Cannot open file \"" + FullPath(path) + "\". " + SystemErrorText(ERROR_PATH_NOT_FOUND));
}

TEST_F(WindowsFilesTest, CreateEmptiesAnExistingFileAndSeeksWork)
{
    const fs::path path = MakeFile("image.bin", {1, 2, 3, 4, 5, 6});
    {
        TFileStream file(path, fmCreate);
        EXPECT_EQ(file.Size(), 0);
        const uint8_t two[] = {7, 8};
        file.WriteBuffer(two, 2);
    }
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(file.Seek(0, TSeekOrigin::soEnd), 2);
    EXPECT_EQ(file.Seek(-1, TSeekOrigin::soCurrent), 1);
    uint8_t byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 8);
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_THROW(file.ReadBuffer(&byte, 1), EReadError);
}

// The system texts arrive as clean UTF-8 lines, whatever the error number. Wine has no
// texts for the Winsock numbers (Windows has), so only the file errors must have words.
TEST(WindowsSystemErrorText, SystemTextsAreSingleCleanUtf8Lines)
{
    struct Case {
        int error;
        bool fileError;
    };
    const Case cases[] = {{ERROR_FILE_NOT_FOUND, true}, {ERROR_PATH_NOT_FOUND, true}, {ERROR_ACCESS_DENIED, true},
        {ERROR_SHARING_VIOLATION, true}, {WSAEADDRINUSE, false}, {WSAECONNRESET, false}, {WSAEMSGSIZE, false},
        {WSAETIMEDOUT, false}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.error);
        const std::string text = SystemErrorText(c.error);
        ASSERT_FALSE(text.empty());
        if (c.fileError) {
            EXPECT_EQ(text.rfind("System error ", 0), std::string::npos) << text;
        }
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), ' ');
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0), 0);
    }
}

TEST(WindowsSystemErrorText, UnknownNumberFallsBackToItsNumber)
{
    EXPECT_EQ(SystemErrorText(0x2FFFFFFF), "System error 805306367");
}

#else

TEST(WindowsFiles, OnlyOnWindows)
{
    GTEST_SKIP() << "Windows file API";
}

#endif

} // namespace
} // namespace quarnel
