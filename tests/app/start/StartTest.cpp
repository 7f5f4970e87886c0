// What the loader does before and around its window, without a toolkit: its command
// line, where its default image comes from, and the firmware dialog's remembered folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/DefaultImage.h"
#include "app/OpenDialog.h"
#include "app/ProgramFolder.h"
#include "app/RememberedFolder.h"
#include "app/StartArguments.h"
#include "platform/Stream.h"
#include "quarnel/Version.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// Checks the loader's decisions that need no window: what the command line asks for, what the
// version and help texts hold, which default image is taken and where the firmware dialog opens.
// Most tests are tables of cases run through one call. The disk, the dialog and the settings are
// handed in as functions where a test wants to control them; a scratch folder serves where real
// folders are needed. The remembering tests pass a form's dialog, a memory and an answer to
// AskRemembering, then look at what the memory holds.
TEST(StartArguments, OnlyTheProgramsOwnWordsChangeWhatItDoes)
{
    struct Case {
        std::vector<std::string> words;
        TStartRequest expected;
    };
    // Words are matched whole, so --versions is not --version, and a word the loader does not know
    // is no error but leaves OpenWindow. In the pair, help is both the expected result and the
    // first word, so the table does not settle which of the two decides.
    const Case cases[] = {
        {{}, TStartRequest::OpenWindow},
        {{"--version"}, TStartRequest::ShowVersion},
        {{"-v"}, TStartRequest::ShowVersion},
        {{"--help"}, TStartRequest::ShowHelp},
        {{"-h"}, TStartRequest::ShowHelp},
        // The toolkit's own words still reach the toolkit, with ours among them or not.
        {{"-platform", "offscreen"}, TStartRequest::OpenWindow},
        {{"-platform", "offscreen", "--version"}, TStartRequest::ShowVersion},
        {{"--help", "--version"}, TStartRequest::ShowHelp},
        {{"--versions"}, TStartRequest::OpenWindow},
        {{"image.rom"}, TStartRequest::OpenWindow},
#ifdef _WIN32
        {{"/?"}, TStartRequest::ShowHelp},
#endif
    };
    for (const Case& c : cases) {
        // Serves only to name the failing case; for the case without words the message is empty.
        std::string joined;
        for (const auto& word : c.words)
            joined += word + ' ';
        EXPECT_EQ(ReadStartArguments(c.words), c.expected) << joined;
    }
}

TEST(StartArguments, TheVersionNamesTheReleaseAndTheCommit)
{
    const std::string report = VersionReport();
    // rfind from position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(report.rfind(std::string("quarnel ") + QUARNEL_VERSION_TEXT + " (commit ", 0), 0u) << report;
    EXPECT_EQ(report.back(), '\n');
    const auto open = report.find("(commit ");
    // 8 is the length of "(commit ". In a text such as "quarnel 1.2 (commit ab12)" open is 12 and
    // the bracket closes at 24, so 24 - 12 - 8 = 4 characters are taken from position 20.
    const std::string commit = report.substr(open + 8, report.find(')', open) - open - 8);
    EXPECT_FALSE(commit.empty());
    // A checkout's commit is hex digits (with "-dirty" when it had changes); an export's
    // is "unknown". Never the template's placeholder.
    EXPECT_EQ(commit.find('@'), std::string::npos) << commit;
}

TEST(StartArguments, TheHelpNamesBothWordsInBothLanguages)
{
    const std::string help = HelpReport();
    for (const char* needed : {"Использование: quarnel", "Usage: quarnel", "--version", "--help"})
        EXPECT_NE(help.find(needed), std::string::npos) << needed;
}

// A scratch folder of the test's own, removed with it.
class TScratch {
public:
    // The clock's tick count in the name keeps one run's folder apart from another's.
    // create_directories also makes missing parents and accepts a folder that is already there.
    TScratch()
        : path_(fs::temp_directory_path()
              / ("quarnel-start-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        fs::create_directories(path_);
    }
    ~TScratch()
    {
        // With an error_code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Makes the folder as well as naming it, and gives the same path when asked again. For a path
    // that must not exist, use Path() / name, which creates nothing.
    std::string Folder(const std::string& name) const
    {
        fs::create_directories(path_ / name);
        return PathToUtf8(path_ / name);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

TEST(DefaultImage, BesideTheProgramFirstThenTheUsersFolder)
{
    // Neither folder has to exist: ChooseDefaultImage asks isFile, and each case's set of names
    // answers in place of the disk.
    const std::string program = "P";
    const std::string user = "U";
    const char s = NativeSeparator();
    const std::string besideProgram = std::string("P") + s + "162-rus.rom";
    const std::string inUserFolder = std::string("U") + s + "162-rus.rom";
    struct Case {
        const char* name;
        std::set<std::string> files;
        std::optional<std::string> userFolder;
        std::string expected;
    };
    // The user's folder wins only when the image is there and not beside the program. An unknown
    // folder and an empty one count alike: the program's path comes back even though the set holds
    // the user's file.
    const Case cases[] = {
        {"in both: the program's", {besideProgram, inUserFolder}, user, besideProgram},
        {"beside the program only", {besideProgram}, user, besideProgram},
        {"in the user's folder only", {inUserFolder}, user, inUserFolder},
        {"in neither: the program's, for the missing-file line", {}, user, besideProgram},
        {"no user folder known", {inUserFolder}, std::nullopt, besideProgram},
        {"an empty user folder", {inUserFolder}, std::string(), besideProgram},
    };
    for (const Case& c : cases) {
        const auto isFile = [&c](const std::string& path) { return c.files.count(path) > 0; };
        EXPECT_EQ(ChooseDefaultImage(program, c.userFolder, isFile), c.expected) << c.name;
    }
}

#ifndef _WIN32
// Puts the named variables back when it goes out of scope, also when a failed ASSERT leaves the
// test early. The optional keeps an unset variable apart from an empty one, so an unset one is
// removed again and not left as "".
class EnvironmentRestorer {
public:
    explicit EnvironmentRestorer(std::vector<std::string> names)
    {
        for (const auto& name : names) {
            // Copied into a string at once, because a later setenv may change or free what getenv
            // points to.
            const char* value = std::getenv(name.c_str());
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~EnvironmentRestorer()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DefaultImage, TheUsersFolderFollowsTheXdgDataHome)
{
    // Has to be a named object made before the first setenv: a temporary would restore at the end
    // of this statement, and a later one would save the test's own values.
    const EnvironmentRestorer restore({"XDG_DATA_HOME", "HOME"});
    struct Case {
        const char* dataHome; // nullptr: unset
        const char* home;
        std::optional<std::string> expected;
    };
    // Only an absolute XDG_DATA_HOME is used; unset, empty and relative ones all lead to
    // .local/share under HOME. Without HOME as well there is no folder, and the result is nullopt.
    const Case cases[] = {
        {"/data", "/home/t", "/data/quarnel"},
        {nullptr, "/home/t", "/home/t/.local/share/quarnel"},
        {"", "/home/t", "/home/t/.local/share/quarnel"},
        {"relative/data", "/home/t", "/home/t/.local/share/quarnel"}, // ignored, as the XDG rule says
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed on every pass, so no case sees the values of the one
        // before.
        c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(UserImageFolder(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
    }
}
#endif

// Builds the dialog afresh, as the form does for each run. Nothing passes from one dialog to the
// next through it, so a changed folder can only have come from the memory.
TOpenDialog FormsDialog(const std::string& programFolder)
{
    TOpenDialog dialog;
    dialog.InitialDir = programFolder;
    dialog.FileName = JoinPath(programFolder, NativeSeparator(), "162-rus.rom");
    return dialog;
}

// A memory that lives in the test, as the user's settings would between runs.
struct TMemoryInTest {
    std::optional<std::string> Folder;
    int Writes = 0;
    TFolderMemory Memory()
    {
        // Both functions hold this, so the struct must outlive the memories it hands out. Separate
        // Memory() calls share one Folder, as separate runs share the settings.
        return {[this] { return Folder; }, [this](const std::string& folder) {
                    Folder = folder;
                    ++Writes;
                }};
    }
};

TEST(RememberedFolder, TheNextRunOpensWhereTheLastChoiceLay)
{
    TScratch scratch;
    const std::string program = scratch.Folder("program");
    const std::string images = scratch.Folder("images");
    TMemoryInTest store;

    // First run: nothing remembered, the dialog opens in the program's folder.
    std::vector<std::string> openedIn;
    // Makes a function that takes the dialog's place: it notes the folder it was shown and gives a
    // fixed answer. answer is captured by value because the function outlives this call's
    // parameter; openedIn is shared by reference to collect both runs in order.
    const auto choose = [&](const std::string& answer) {
        return [&openedIn, answer](const TOpenDialog& shown) -> std::optional<std::string> {
            openedIn.push_back(shown.InitialDir);
            return answer;
        };
    };
    const std::string chosen = JoinPath(images, NativeSeparator(), "fw.bin");
    EXPECT_EQ(AskRemembering(FormsDialog(program), store.Memory(), choose(chosen)), chosen);
    // The chosen file's folder is stored, not the file: images/fw.bin leaves images.
    EXPECT_EQ(store.Folder, images);

    // Next run: the form sets the program's folder up again; the dialog opens in images.
    AskRemembering(FormsDialog(program), store.Memory(), choose(chosen));
    EXPECT_EQ(openedIn, (std::vector<std::string>{program, images}));
    // The form's own default image is not the remembered folder's business.
    EXPECT_EQ(FormsDialog(program).FileName, JoinPath(program, NativeSeparator(), "162-rus.rom"));
}

TEST(RememberedFolder, ACancelledDialogRemembersNothing)
{
    TScratch scratch;
    TMemoryInTest store;
    store.Folder = scratch.Folder("before");
    AskRemembering(FormsDialog(scratch.Folder("program")), store.Memory(), [](const TOpenDialog&) { return std::nullopt; });
    // The folder alone would not show a write of the same value, so the writes are counted too.
    // Setting store.Folder directly above left the count at 0.
    EXPECT_EQ(store.Writes, 0);
    EXPECT_EQ(store.Folder, PathToUtf8(scratch.Path() / "before"));
}

TEST(RememberedFolder, AFolderThatIsGoneOrNoFolderLeavesTheFormsChoice)
{
    TScratch scratch;
    const std::string program = scratch.Folder("program");
    const std::string file = PathToUtf8(scratch.Path() / "a-file");
    std::ofstream(Utf8ToPath(file)) << "x";
    // Nothing stored, an empty text, a path never created and a path that is a plain file must all
    // fall back to the form's folder. The last one is why the check has to ask for a folder and
    // not just for something that exists.
    for (const std::optional<std::string>& remembered :
        {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(PathToUtf8(scratch.Path() / "gone")),
            std::optional<std::string>(file)}) {
        EXPECT_EQ(WithRememberedFolder(FormsDialog(program), remembered, IsExistingFolder).InitialDir, program)
            << remembered.value_or("(nothing)");
    }
}

} // namespace
} // namespace quarnel
