// Where the journal lives, from the user's environment on each system.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "journal/JournalFolder.h"

namespace quarnel {
namespace {

struct TFolderCase {
    const char* name;
    bool windows;
    std::map<std::string, std::string> environment;
    std::string folder; // empty: none
};

class JournalFolders : public testing::TestWithParam<TFolderCase> {};

TEST_P(JournalFolders, FollowTheSystemsRules)
{
    TJournalFolderSeams seams;
    seams.Windows = GetParam().windows;
    seams.Environment = [](const char* name) -> std::optional<std::string> {
        const auto& environment = GetParam().environment;
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    };
    const auto folder = JournalFolder(seams);
    EXPECT_EQ(folder ? folder->generic_string() : "", GetParam().folder);
}

// Absolute paths of the system the test runs on, where the case's system needs them.
#ifdef _WIN32
const std::string Home = "C:/Users/tech";
#else
const std::string Home = "/home/tech";
#endif

INSTANTIATE_TEST_SUITE_P(Environments, JournalFolders,
    testing::Values(TFolderCase{"XdgDataHome", false, {{"XDG_DATA_HOME", Home + "/data"}, {"HOME", Home}}, Home + "/data/quarnel"},
        TFolderCase{"HomeAlone", false, {{"HOME", Home}}, Home + "/.local/share/quarnel"},
        // The base directory rules ignore a relative XDG_DATA_HOME.
        TFolderCase{"RelativeXdgIsIgnored", false, {{"XDG_DATA_HOME", "data"}, {"HOME", Home}}, Home + "/.local/share/quarnel"},
        TFolderCase{"EmptyXdgIsIgnored", false, {{"XDG_DATA_HOME", ""}, {"HOME", Home}}, Home + "/.local/share/quarnel"},
        TFolderCase{"NoHome", false, {}, ""},
        TFolderCase{"LocalAppData", true, {{"LOCALAPPDATA", Home + "/AppData/Local"}, {"HOME", "/x"}}, Home + "/AppData/Local/quarnel"},
        TFolderCase{"NoLocalAppData", true, {{"HOME", Home}}, ""}),
    [](const testing::TestParamInfo<TFolderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quarnel
