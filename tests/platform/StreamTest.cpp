#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/SystemError.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quarnel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A folder of its own per test, with a Cyrillic name as operators' folders often have.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path() / Utf8ToPath("quarnel-поток-" + name + "-" + std::to_string(UniqueSuffix()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / Utf8ToPath("162-рус.rom");
        std::ofstream(file_, std::ios::binary) << "firmware bytes";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Several builds may run these tests at once; each run gets folders of its own.
    static unsigned UniqueSuffix() { return std::random_device{}(); }
    std::string RefusalText() const { return "Cannot open file \"" + PathToUtf8(fs::absolute(file_)) + "\". " + FileInUseText(); }

    fs::path dir_;
    fs::path file_;
};

// While a file is held open for reading with no sharing, every other open of it is
// refused, whatever it asks for.
struct SecondOpen {
    const char* name;
    uint16_t mode;
};

// Cases show by name in test listings.
void PrintTo(const SecondOpen& c, std::ostream* out)
{
    *out << c.name;
}

class HeldExclusively : public FileStreamTest, public ::testing::WithParamInterface<SecondOpen> { };

TEST_P(HeldExclusively, SecondOpenIsRefusedWithTheFullPathAndReason)
{
    TFileStream first(file_, fmOpenRead | fmShareExclusive);
    try {
        TFileStream second(file_, GetParam().mode);
        FAIL() << "second open succeeded";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), RefusalText());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldExclusively,
    ::testing::Values(SecondOpen{"ReadExclusive", fmOpenRead | fmShareExclusive},
        SecondOpen{"ReadDenyWrite", fmOpenRead | fmShareDenyWrite}, SecondOpen{"ReadDenyNone", fmOpenRead | fmShareDenyNone},
        SecondOpen{"ReadWriteExclusive", fmOpenReadWrite | fmShareExclusive},
        SecondOpen{"WriteDenyNone", fmOpenWrite | fmShareDenyNone}),
    [](const auto& info) { return info.param.name; });

TEST_F(FileStreamTest, ReleasedAtClose)
{
    {
        TFileStream first(file_, fmOpenRead | fmShareExclusive);
    }
    TFileStream again(file_, fmOpenRead | fmShareExclusive);
    char bytes[8] = {};
    EXPECT_EQ(again.Read(bytes, 8), 8);
    EXPECT_EQ(std::string(bytes, 8), "firmware");
}

TEST_F(FileStreamTest, CreateOverAHeldFileIsRefusedAndLeavesItIntact)
{
    {
        TFileStream held(file_, fmOpenRead | fmShareExclusive);
        EXPECT_THROW(TFileStream(file_, fmCreate), EFCreateError);
    }
    // Read once the hold is gone: on Windows nobody may read the file while it is held.
    EXPECT_EQ(ReadFile(file_), "firmware bytes");
}

// A firmware file being served is held shared with readers: a second transfer of it, or
// a look at it, opens it again; nothing that could change it does.
struct SharedCase {
    const char* name;
    uint16_t mode;
    bool refused;
};

void PrintTo(const SharedCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeldSharedWithReaders : public FileStreamTest, public ::testing::WithParamInterface<SharedCase> { };

TEST_P(HeldSharedWithReaders, ReadersComeInWritersAreRefused)
{
    const SharedCase& c = GetParam();
    TFileStream held(file_, fmOpenRead | fmShareDenyWrite);
    if (!c.refused) {
        TFileStream second(file_, c.mode);
        char bytes[8] = {};
        EXPECT_EQ(second.Read(bytes, 8), 8);
        EXPECT_EQ(std::string(bytes, 8), "firmware");
        return;
    }
    const bool creating = c.mode == fmCreate;
    try {
        TFileStream second(file_, c.mode);
        FAIL() << "second open succeeded";
    } catch (const EFCreateError& error) {
        EXPECT_TRUE(creating);
        EXPECT_EQ(error.Message(), "Cannot create file \"" + PathToUtf8(fs::absolute(file_)) + "\". " + FileInUseText());
    } catch (const EFOpenError& error) {
        EXPECT_FALSE(creating);
        EXPECT_EQ(error.Message(), RefusalText());
    }
    char bytes[14] = {};
    EXPECT_EQ(held.Read(bytes, 14), 14);
    EXPECT_EQ(std::string(bytes, 14), "firmware bytes") << "the held file is unchanged";
}

INSTANTIATE_TEST_SUITE_P(Table, HeldSharedWithReaders,
    ::testing::Values(SharedCase{"ReaderDenyWrite", fmOpenRead | fmShareDenyWrite, false},
        SharedCase{"ReaderDenyNone", fmOpenRead | fmShareDenyNone, false},
        SharedCase{"ReaderExclusive", fmOpenRead | fmShareExclusive, true},
        SharedCase{"WriterDenyNone", fmOpenWrite | fmShareDenyNone, true},
        SharedCase{"ReadWriterDenyNone", fmOpenReadWrite | fmShareDenyNone, true}, SharedCase{"Create", fmCreate, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(FileStreamTest, KnownRemainingSizeIsTheSizeLessThePosition)
{
    TFileStream file(file_, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(file.KnownRemainingSize(), 14);
    char bytes[9] = {};
    ASSERT_EQ(file.Read(bytes, 9), 9);
    EXPECT_EQ(file.KnownRemainingSize(), 5);
    file.Seek(0, TSeekOrigin::soEnd);
    EXPECT_EQ(file.KnownRemainingSize(), 0);
    file.Seek(100, TSeekOrigin::soEnd);
    EXPECT_EQ(file.KnownRemainingSize(), 0) << "past the end nothing remains";
}

#ifndef _WIN32
// A device tells a size that says nothing of where reading ends.
TEST(FileStreamDevice, KnowsNoRemainingSize)
{
    TFileStream zero("/dev/zero", fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(zero.KnownRemainingSize(), std::nullopt);
}
#endif

TEST(MemoryStream, KnownRemainingSizeIsTheSizeLessThePosition)
{
    TMemoryStream memory(std::vector<uint8_t>(1000, 7));
    EXPECT_EQ(memory.KnownRemainingSize(), 1000);
    uint8_t bytes[300];
    ASSERT_EQ(memory.Read(bytes, 300), 300);
    EXPECT_EQ(memory.KnownRemainingSize(), 700);
    memory.SetPosition(5000);
    EXPECT_EQ(memory.KnownRemainingSize(), 0);
}

TEST_F(FileStreamTest, SharedReadersTogetherButNotWithAnExclusiveOne)
{
    TFileStream a(file_, fmOpenRead | fmShareDenyWrite);
    TFileStream b(file_, fmOpenRead | fmShareDenyWrite);
    EXPECT_THROW(TFileStream(file_, fmOpenRead | fmShareExclusive), EFOpenError);
}

// Two openings are of one file only when they are of the same file, not of the same name:
// another file, or a file put in place of the first under its name, is another file.
TEST_F(FileStreamTest, SameFileIsTheFileNotTheName)
{
    const fs::path other = dir_ / "other.rom";
    std::ofstream(other, std::ios::binary) << "firmware bytes";
    TFileStream first(file_, fmOpenRead | fmShareDenyWrite);
    TFileStream again(file_, fmOpenRead | fmShareDenyWrite);
    TFileStream another(other, fmOpenRead | fmShareDenyWrite);
    EXPECT_TRUE(first.IsSameFileAs(again));
    EXPECT_TRUE(again.IsSameFileAs(first));
    EXPECT_FALSE(first.IsSameFileAs(another));
#ifndef _WIN32
    // (Windows keeps a file held this way from being replaced.)
    const fs::path replacement = dir_ / "replacement.rom";
    std::ofstream(replacement, std::ios::binary) << "firmware bytes";
    fs::rename(replacement, file_);
    TFileStream replaced(file_, fmOpenRead | fmShareDenyWrite);
    EXPECT_FALSE(first.IsSameFileAs(replaced));
#endif
}

TEST_F(FileStreamTest, MissingFileNamesTheFullPathAndTheSystemsReason)
{
    const fs::path missing = dir_ / "none.rom";
    try {
        TFileStream stream(missing, fmOpenRead | fmShareExclusive);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& error) {
#ifndef _WIN32
        EXPECT_EQ(error.Message(), "Cannot open file \"" + PathToUtf8(missing) + "\". " + SystemErrorText(ENOENT));
#else
        EXPECT_EQ(error.Message().rfind("Cannot open file \"" + PathToUtf8(missing) + "\". ", 0), 0u);
#endif
    }
}

TEST_F(FileStreamTest, RelativeNameIsShownAsFullPath)
{
    const auto previous = fs::current_path();
    fs::current_path(dir_);
    std::string message;
    try {
        TFileStream stream("none.rom", fmOpenRead);
    } catch (const EFOpenError& error) {
        message = error.Message();
    }
    fs::current_path(previous);
    EXPECT_EQ(message.rfind("Cannot open file \"" + PathToUtf8(fs::absolute(dir_ / "none.rom")) + "\". ", 0), 0u) << message;
}

TEST_F(FileStreamTest, CreateWriteSeekReadUnderACyrillicName)
{
    const fs::path path = dir_ / Utf8ToPath("новая папка") / Utf8ToPath("образ.bin");
    fs::create_directories(path.parent_path());
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("0123456789", 10);
        EXPECT_EQ(out.Size(), 10);
    }
    TFileStream in(path, fmOpenRead | fmShareExclusive);
    EXPECT_EQ(in.Seek(-4, TSeekOrigin::soEnd), 6);
    char tail[4];
    in.ReadBuffer(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "6789");
    EXPECT_EQ(in.Position(), 10);
}

TEST_F(FileStreamTest, ShortReadBufferAndRefusedWriteRaise)
{
    TFileStream in(file_, fmOpenRead | fmShareExclusive);
    char bytes[64];
    try {
        in.ReadBuffer(bytes, sizeof bytes);
        FAIL() << "short read passed";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "Stream read error");
    }
    try {
        in.WriteBuffer("x", 1);
        FAIL() << "write to a read-only file passed";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message(), "Stream write error");
    }
}

// A read that fails is a failure, with the system's reason, never the end of the data:
// a reader would take the short count for the whole image. Reading a file opened for
// writing only is a failure that every system reports.
TEST_F(FileStreamTest, FailedReadRaisesWithTheSystemsReason)
{
    TFileStream out(file_, fmOpenWrite | fmShareExclusive);
    char bytes[16];
    try {
        const int32_t got = out.Read(bytes, sizeof bytes);
        FAIL() << "the read passed with " << got << " bytes";
    } catch (const EReadError& error) {
#ifdef _WIN32
        const int reason = 5; // ERROR_ACCESS_DENIED
#else
        const int reason = EBADF;
#endif
        EXPECT_EQ(error.Message(), "Cannot read file \"" + PathToUtf8(fs::absolute(file_)) + "\". " + SystemErrorText(reason));
    }
}

// A file opened for reading that ends before the size it had at the open was cut short
// under its reader (a copy over it, a medium pulled out): a failure. A file opened for
// writing as well may be shortened by its own writer, and simply ends.
struct ShortenedCase {
    const char* name;
    uint16_t mode;
    bool raises;
};

void PrintTo(const ShortenedCase& c, std::ostream* out)
{
    *out << c.name;
}

class Shortened : public FileStreamTest, public ::testing::WithParamInterface<ShortenedCase> { };

TEST_P(Shortened, ReadingOnRaisesOnlyForAReader)
{
    const std::string content(2000, 'q');
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << content;
    // Shared for writing, so that the file can be shortened under it on every system.
    TFileStream stream(file_, GetParam().mode | fmShareDenyNone);
    char piece[500];
    ASSERT_EQ(stream.Read(piece, sizeof piece), 500);
    fs::resize_file(file_, 800);
    const std::string shortened
        = "Cannot read file \"" + PathToUtf8(fs::absolute(file_)) + "\". The file became shorter while it was being read.";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (GetParam().raises) {
            try {
                const int32_t got = stream.Read(piece, sizeof piece);
                ADD_FAILURE() << "the read passed with " << got << " bytes";
            } catch (const EReadError& error) {
                EXPECT_EQ(error.Message(), shortened);
            }
        } else {
            EXPECT_EQ(stream.Read(piece, sizeof piece), attempt == 0 ? 300 : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Shortened,
    ::testing::Values(
        ShortenedCase{"OpenedForReading", fmOpenRead, true}, ShortenedCase{"OpenedForReadingAndWriting", fmOpenReadWrite, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The end of an intact file is still the end: 0, as often as asked, also after the file
// has grown, and also for a read that asks for more than is left.
TEST_F(FileStreamTest, GenuineEndReadsZero)
{
    const std::string content(1024, 'e');
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << content;
    TFileStream stream(file_, fmOpenRead | fmShareDenyNone);
    char piece[1024];
    EXPECT_EQ(stream.Read(piece, 1000), 1000);
    EXPECT_EQ(stream.Read(piece, 1000), 24);
    EXPECT_EQ(stream.Read(piece, 1000), 0);
    EXPECT_EQ(stream.Read(piece, 1000), 0);
    std::ofstream(file_, std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(stream.Read(piece, 1000), 4);
    EXPECT_EQ(stream.Read(piece, 1000), 0);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(stream.Read(piece, 1024), 1024);
    EXPECT_EQ(stream.Seek(5000, TSeekOrigin::soBeginning), 5000);
    EXPECT_EQ(stream.Read(piece, 10), 0) << "beyond the end";
}

#ifndef _WIN32
// Another program: a forked child opens the file while this process holds it, and
// this process opens it while the child holds it.
class ChildProcess {
public:
    // The child opens the file exclusively, reports 'y' (opened) or 'n' (refused) and,
    // when it opened, holds the file until told to go.
    explicit ChildProcess(const fs::path& file)
    {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Only the parent's end may stay open, or the child never sees it close.
            close(toChild_[1]);
            close(toParent_[0]);
            char answer = 'n';
            try {
                TFileStream held(file, fmOpenRead | fmShareExclusive);
                answer = 'y';
                (void)!write(toParent_[1], &answer, 1);
                char go = 0;
                (void)!read(toChild_[0], &go, 1);
            } catch (const EFOpenError&) {
                (void)!write(toParent_[1], &answer, 1);
            }
            _exit(0);
        }
        close(toChild_[0]);
        close(toParent_[1]);
    }
    char Answer()
    {
        char answer = 0;
        return read(toParent_[0], &answer, 1) == 1 ? answer : '?';
    }
    ~ChildProcess()
    {
        close(toChild_[1]); // lets a holding child go
        int status = 0;
        waitpid(pid_, &status, 0);
        close(toParent_[0]);
    }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(FileStreamTest, AnotherProcessIsRefusedWhileHeldAndAdmittedAfter)
{
    {
        TFileStream held(file_, fmOpenRead | fmShareExclusive);
        ChildProcess child(file_);
        EXPECT_EQ(child.Answer(), 'n');
    }
    ChildProcess child(file_);
    EXPECT_EQ(child.Answer(), 'y');
}

TEST_F(FileStreamTest, RefusedWhileAnotherProcessHoldsIt)
{
    {
        ChildProcess child(file_);
        ASSERT_EQ(child.Answer(), 'y');
        try {
            TFileStream second(file_, fmOpenRead | fmShareExclusive);
            ADD_FAILURE() << "opened a file that another process holds";
        } catch (const EFOpenError& error) {
            EXPECT_EQ(error.Message(), RefusalText());
        }
    }
    EXPECT_NO_THROW(TFileStream(file_, fmOpenRead | fmShareExclusive));
}
#endif

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soBeginning), 2);
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 5);
    EXPECT_EQ(stream.Read(two, 2), 1);
    EXPECT_EQ(stream.Read(two, 2), 0);
    EXPECT_EQ(stream.Seek(8, TSeekOrigin::soBeginning), 8);
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(stream.Size(), 9);
    EXPECT_EQ(stream.Bytes()[6], 0);
}

} // namespace
} // namespace quarnel
