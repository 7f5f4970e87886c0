// Where a scratch file goes: the system's temporary folder when it is on disk; when it is
// held in memory, /var/tmp and the user's cache folder, those of them that are on disk;
// none when the temporary folder is not there at all. The system is asked through seams:
// no test needs a tmpfs of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/ScratchFile.h"
#include "platform/ScratchFolder.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// One row describes a made-up machine: what it gives as temporary folder, its environment
// variables and the kind of each folder. SeamsOf turns the row into the seams, ScratchFolders
// chooses from them, and the result is compared with expected as a whole list, so a wrong order, a
// missing folder or an extra one fails the row.
struct FolderCase {
    const char* name;
    std::optional<std::string> temporary;
    std::map<std::string, std::string> environment;
    std::map<std::string, TFolderKind> kinds; // a folder not named is missing
    std::vector<std::string> expected;
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

// The lambdas hold the row by reference, so the row must outlive the seams. GetParam() gives one
// that lives as long as its test does.
TScratchFolderSeams SeamsOf(const FolderCase& c)
{
    TScratchFolderSeams seams;
    seams.TemporaryFolder = [&c]() -> std::optional<fs::path> {
        // No temporary folder at all is a different case from one that is named but missing: the
        // first is nullopt here, the second passes here and comes out as Missing from KindOf.
        if (!c.temporary)
            return std::nullopt;
        return fs::path(*c.temporary);
    };
    seams.Environment = [&c](const char* name) -> std::optional<std::string> {
        const auto found = c.environment.find(name);
        if (found == c.environment.end())
            return std::nullopt;
        return found->second;
    };
    seams.KindOf = [&c](const fs::path& folder) {
        const auto found = c.kinds.find(folder.string());
        return found == c.kinds.end() ? TFolderKind::Missing : found->second;
    };
    return seams;
}

class ScratchFolderChoice : public ::testing::TestWithParam<FolderCase> { };

TEST_P(ScratchFolderChoice, OnDiskAndBestFirst)
{
    const FolderCase& c = GetParam();
    std::vector<std::string> chosen;
    for (const fs::path& folder : ScratchFolders(SeamsOf(c)))
        chosen.push_back(folder.string());
    EXPECT_EQ(chosen, c.expected);
}

constexpr auto Disk = TFolderKind::Disk;
constexpr auto Memory = TFolderKind::Memory;
// HOME leads to the cache folder /home/tech/.cache, which is why the rows list that path among
// their kinds.
const std::map<std::string, std::string> Home{{"HOME", "/home/tech"}};

#ifdef _WIN32
// Windows gives a program %TEMP% alone for such files.
INSTANTIATE_TEST_SUITE_P(Table, ScratchFolderChoice,
    ::testing::Values(FolderCase{"TempOnDisk", "C:\\Temp", {}, {{"C:\\Temp", Disk}}, {"C:\\Temp"}},
        FolderCase{"TempInMemory", "R:\\Temp", {}, {{"R:\\Temp", Memory}}, {}}, FolderCase{"NoTemp", std::nullopt, {}, {}, {}}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });
#else
// The fallbacks count only when the temporary folder is in memory: TmpOnDisk expects /tmp alone
// though both others are on disk, and TemporaryFolderMissing expects none. In
// XdgCacheHomeBeforeHome both cache folders are on disk and only /srv/cache is expected, so
// XDG_CACHE_HOME replaces the one under HOME and does not add to it.
INSTANTIATE_TEST_SUITE_P(Table, ScratchFolderChoice,
    ::testing::Values(
        FolderCase{"TmpOnDisk", "/tmp", Home, {{"/tmp", Disk}, {"/var/tmp", Disk}, {"/home/tech/.cache", Disk}}, {"/tmp"}},
        FolderCase{"TmpdirOnDisk", "/scratch", Home, {{"/scratch", Disk}, {"/var/tmp", Disk}}, {"/scratch"}},
        FolderCase{"TmpfsThenVarTmpAndCache", "/tmp", Home, {{"/tmp", Memory}, {"/var/tmp", Disk}, {"/home/tech/.cache", Disk}},
            {"/var/tmp", "/home/tech/.cache"}},
        FolderCase{"TmpfsAndVarTmpTooThenCache", "/tmp", Home,
            {{"/tmp", Memory}, {"/var/tmp", Memory}, {"/home/tech/.cache", Disk}}, {"/home/tech/.cache"}},
        FolderCase{"TmpfsNoVarTmp", "/tmp", Home, {{"/tmp", Memory}, {"/home/tech/.cache", Disk}}, {"/home/tech/.cache"}},
        FolderCase{"XdgCacheHomeBeforeHome", "/tmp", {{"HOME", "/home/tech"}, {"XDG_CACHE_HOME", "/srv/cache"}},
            {{"/tmp", Memory}, {"/srv/cache", Disk}, {"/home/tech/.cache", Disk}}, {"/srv/cache"}},
        FolderCase{"NoHomeNoCache", "/tmp", {}, {{"/tmp", Memory}, {"/var/tmp", Memory}}, {}},
        FolderCase{
            "EverythingInMemory", "/tmp", Home, {{"/tmp", Memory}, {"/var/tmp", Memory}, {"/home/tech/.cache", Memory}}, {}},
        FolderCase{"CacheFolderMissing", "/tmp", Home, {{"/tmp", Memory}}, {}},
        FolderCase{"TemporaryFolderMissing", "/nowhere", Home, {{"/var/tmp", Disk}, {"/home/tech/.cache", Disk}}, {}},
        FolderCase{"NoTemporaryFolder", std::nullopt, Home, {{"/var/tmp", Disk}}, {}}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });
#endif

TEST(ScratchFolder, ThisMachineHasOneAndItsDiskTellsItsRoom)
{
    // Without seams the real system is asked, so this test needs a machine with at least one
    // suitable folder on disk.
    const std::vector<fs::path> folders = ScratchFolders();
    ASSERT_FALSE(folders.empty());
    const TScratchFile scratch(folders);
    const std::optional<TDiskRoom> room = scratch.Room();
    ASSERT_TRUE(room.has_value());
    EXPECT_GT(room->Total, 0);
    EXPECT_LE(room->Available, room->Total);
}

#ifdef __linux__
// The system's own look tells a tmpfs from a disk.
TEST(ScratchFolder, ATmpfsIsMemory)
{
    const fs::path shm = "/dev/shm";
    // With an error code, is_directory returns false for a failed look instead of throwing, so the
    // test is skipped and does not fail.
    std::error_code missing;
    if (!fs::is_directory(shm, missing))
        GTEST_SKIP() << "no /dev/shm here";
    EXPECT_EQ(SystemScratchFolderSeams().KindOf(shm), TFolderKind::Memory);
    EXPECT_EQ(SystemScratchFolderSeams().KindOf("/nowhere/at/all"), TFolderKind::Missing);
}
#endif

TEST(ScratchFolder, NoFolderNoScratchFile)
{
    // An empty list and a list whose only folder does not exist end in the same exception, so a
    // caller has one failure to handle.
    EXPECT_THROW(TScratchFile(std::vector<fs::path>{}), EFCreateError);
    EXPECT_THROW(TScratchFile(std::vector<fs::path>{fs::path("no-such-folder-of-quarnel")}), EFCreateError);
}

TEST(ScratchFolder, TheFirstFolderThatTakesAFileHoldsIt)
{
    // The missing folder comes first, so the constructor must pass over it and go on to the
    // second.
    const fs::path missing = fs::temp_directory_path() / "no-such-folder-of-quarnel";
    TScratchFile scratch(std::vector<fs::path>{missing, fs::temp_directory_path()});
    const char bytes[] = "payload";
    scratch.Append(bytes, 7);
    // Seven bytes are appended, without the literal's closing zero. The eighth byte here stays
    // zero and ends the string for the comparison below.
    char back[8] = {};
    EXPECT_EQ(scratch.ReadAt(0, back, 7), 7);
    EXPECT_STREQ(back, "payload");
}

} // namespace
} // namespace quarnel
