// The whole image checked at choice: the line it ends with, a damaged image taken off
// the server before any player gets a byte of it, players served while a check runs, a
// check superseded by a newer choice, and a window closed in the middle of one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "FormHarness.h"
#include "LoopbackFetch.h"
#include "app/Form1.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/ReadAheadStream.h"
#include "firmware/SelfCheckingPayloadStream.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/Thread.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kChecked = "Образ цел: плеер получит ";
const std::string kDamaged = "Образ повреждён: ";
const std::string kChooseAnother = "\u00A0байт прошивки. Выберите другой файл.";

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Flips one byte at the given fraction of the file.
void Spoil(const std::string& path, double at)
{
    auto bytes = ReadBytes(path);
    bytes[static_cast<size_t>(static_cast<double>(bytes.size()) * at)] ^= 0x5A;
    WriteBytes(path, bytes);
}

// Sets an environment variable for as long as it lives, then puts back what was there.
class TEnvironmentVariable {
public:
    TEnvironmentVariable(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* before = std::getenv(name))
            before_ = before;
        Set(value.c_str());
    }
    ~TEnvironmentVariable() { Set(before_ ? before_->c_str() : nullptr); }
    TEnvironmentVariable(const TEnvironmentVariable&) = delete;
    TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

private:
    void Set(const char* value)
    {
#ifdef _WIN32
        // The process's own copy, which GetTempPath reads, and the C runtime's.
        SetEnvironmentVariableA(name_, value);
        _putenv_s(name_, value ? value : "");
#else
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
#endif
    }
    const char* name_;
    std::optional<std::string> before_;
};

void CutTo(const std::string& path, double fraction)
{
    const auto file = Utf8ToPath(path);
    std::filesystem::resize_file(file, static_cast<uintmax_t>(static_cast<double>(std::filesystem::file_size(file)) * fraction));
}

// The check's view of the file, read slowly: a copy in memory (so it holds no lock on the
// file) that waits before each read.
class TSlowImage : public TMemoryStream {
public:
    TSlowImage(std::vector<uint8_t> bytes, int msPerRead)
        : TMemoryStream(std::move(bytes))
        , msPerRead_(msPerRead)
    {
    }
    int32_t Read(void* buffer, int32_t count) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(msPerRead_));
        return TMemoryStream::Read(buffer, count);
    }

private:
    int msPerRead_;
};

// Files the check reads slowly, from copies taken by the test beforehand, so the check's
// thread never opens a file that a request may be opening at the same moment.
using TImageCopies = std::map<std::string, std::vector<uint8_t>>;

std::shared_ptr<TImageCopies> CheckSlowly(TFormHarness& harness, int msPerRead)
{
    auto copies = std::make_shared<TImageCopies>();
    harness.OpenImageToCheck = [msPerRead, copies](const std::string& path) -> std::unique_ptr<TStream> {
        const auto copy = copies->find(path);
        if (copy == copies->end())
            throw EFOpenError("Cannot open file \"" + path + "\". not copied for the test");
        return std::make_unique<TSlowImage>(copy->second, msPerRead);
    };
    return copies;
}

// Chooses the file without waiting for its check.
void ChooseWhileChecking(TFormHarness& harness, const std::string& path)
{
    harness.View.DialogAnswers.push_back(path);
    harness.Click(&TForm1::BitBtn1Click);
}

struct ChoiceCase {
    const char* name;
    size_t payload;
    std::function<void(const std::string&)> spoil; // null: the image stays whole
    std::string damagePrefix; // empty: checked whole
    const char* checkedCount; // the payload as the line shows it
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckedAtChoice : public testing::TestWithParam<ChoiceCase> { };

TEST_P(CheckedAtChoice, TheLastLineSaysWhatTheWholeImageIs)
{
    const ChoiceCase& c = GetParam();
    for (const bool atStartUp : {true, false}) {
        SCOPED_TRACE(atStartUp ? "default image at start-up" : "chosen image");
        TFormHarness harness;
        const std::string path = harness.PathOf(atStartUp ? "162-rus.rom" : "chosen.rom");
        WriteRom(path, GoodHeader(), Payload(c.payload, 31));
        if (c.spoil)
            c.spoil(path);
        if (atStartUp) {
            harness.Start();
        } else {
            harness.Start();
            harness.ChooseFirmware(path);
        }
        const std::string last = harness.Log().back();
        EXPECT_EQ(harness.Log()[harness.Log().size() - 2], "Готов к загрузке на плеер . . .");
        if (c.damagePrefix.empty()) {
            EXPECT_EQ(last, kChecked + c.checkedCount + "\u00A0байт");
            EXPECT_EQ(harness.Panel(1), "ON");
            EXPECT_EQ(harness.Panel(2), path);
            EXPECT_TRUE(harness.ServerActive());
        } else {
            EXPECT_TRUE(StartsWith(last, kDamaged + c.damagePrefix)) << last;
            EXPECT_TRUE(EndsWith(last, kChooseAnother)) << last;
            EXPECT_EQ(harness.Panel(1), "OFF");
            EXPECT_EQ(harness.Panel(2), "Файл прошивки не загружен . . .");
            EXPECT_FALSE(harness.ServerActive());
        }
        EXPECT_TRUE(harness.Failures.empty());
        EXPECT_TRUE(CanOpenExclusively(path)) << "the check has let go of the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CheckedAtChoice,
    testing::Values(ChoiceCase{"Whole", 3148008, nullptr, "", "3\u00A0148\u00A0008"},
        ChoiceCase{"EmptyPayload", 0, nullptr, "", "0"},
        ChoiceCase{
            "DamagedAtSeventyPercent", 300000, [](const std::string& p) { Spoil(p, 0.7); }, "ошибка в сжатых данных после ", ""},
        ChoiceCase{
            "WrongCheckValue", 300000, [](const std::string& p) { Spoil(p, 0.99999); }, "ошибка в сжатых данных после ", ""},
        ChoiceCase{
            "CutShortAtSeventyPercent", 300000, [](const std::string& p) { CutTo(p, 0.7); }, "файл обрывается после ", ""}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A file the check could not read was never judged: the line says so, not that it is
// damaged, and nothing is served until it is chosen again.
TEST(CheckedAtChoice, AFileTheCheckCannotReadIsSaidToBeUncheckedNotDamaged)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 33));
    harness.OpenImageToCheck = [](const std::string& path) -> std::unique_ptr<TStream> {
        throw EFOpenError("Cannot open file \"" + path + "\". Permission denied");
    };
    harness.Start();
    EXPECT_EQ(harness.Log().back(), "Образ не проверен: файл не удалось прочитать. Выберите файл снова.");
    EXPECT_EQ(harness.Panel(1), "OFF");
    EXPECT_EQ(harness.Panel(2), "Файл прошивки не загружен . . .");
    EXPECT_FALSE(harness.ServerActive());
}

// A damaged image never reaches a player: the check has switched the server off.
TEST(CheckedAtChoice, ADamagedImageChosenIsNeverServed)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 32));
    harness.Start();
    const int port = harness.ServerPort();
    ASSERT_GT(port, 0);
    const std::string path = harness.PathOf("damaged.rom");
    WriteRom(path, GoodHeader(), Payload(300000, 32));
    Spoil(path, 0.7);
    harness.ChooseFirmware(path);
    ASSERT_FALSE(harness.ServerActive());
    const size_t before = harness.Log().size();
    const TFetchResult fetch = FetchOverLoopback(harness.View, port);
    EXPECT_FALSE(fetch.completed);
    EXPECT_TRUE(fetch.bytes.empty());
    EXPECT_EQ(harness.Log().size(), before);
}

// While the check runs, a player is served, but only once the stream has found the whole
// image good by itself; a damaged image gives it not a single byte.
TEST(CheckedAtChoice, APlayerAskingDuringTheCheckGetsAllOfAGoodImageOrNoneOfABadOne)
{
    const std::vector<uint8_t> payload = Payload(400000, 33);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        TFormHarness slow;
        const auto copies = CheckSlowly(slow, 50);
        slow.Start();
        const std::string path = slow.PathOf("fw.rom");
        WriteRom(path, GoodHeader(), payload);
        if (damaged)
            Spoil(path, 0.7);
        (*copies)[path] = ReadBytes(path);
        ChooseWhileChecking(slow, path);
        ASSERT_TRUE(slow.Form().ImageCheckPending());

        std::unique_ptr<TStream> served = GrantedStreamOf(
            slow.Form().TrivialFTPServer1ReadFile(*slow.Form().TrivialFTPServer1, "fw.bin", {"127.0.0.5", 40001}));
        ASSERT_NE(served, nullptr);
        EXPECT_FALSE(served->KnownRemainingSize()) << "no size is promised for an image not yet checked";
        std::vector<uint8_t> got(payload.size() + 10);
        if (damaged) {
            EXPECT_THROW(served->Read(got.data(), 512), EImageDamaged);
        } else {
            int32_t total = 0;
            for (int i = 0; i < 2000 && total < static_cast<int32_t>(payload.size()); ++i) {
                const int32_t n = served->Read(got.data() + total, 512);
                if (n <= 0)
                    break;
                total += n;
            }
            got.resize(static_cast<size_t>(total));
            EXPECT_EQ(got, payload);
        }
        EXPECT_TRUE(slow.Form().ImageCheckPending()) << "the served stream checked the image by itself";
        served.reset();
        slow.AwaitImageCheck();
        EXPECT_TRUE(StartsWith(slow.Log().back(), damaged ? kDamaged : kChecked)) << slow.Log().back();
    }
}

// A newer choice supersedes a running check: the older image's verdict never shows.
TEST(CheckedAtChoice, ANewerChoiceSupersedesTheRunningCheck)
{
    TFormHarness harness;
    const auto copies = CheckSlowly(harness, 20);
    harness.Start();
    const std::string damaged = harness.PathOf("damaged.rom");
    const std::string good = harness.PathOf("good.rom");
    WriteRom(damaged, GoodHeader(), Payload(400000, 34));
    Spoil(damaged, 0.7);
    WriteRom(good, GoodHeader(), Payload(1000, 35));
    (*copies)[damaged] = ReadBytes(damaged);
    (*copies)[good] = ReadBytes(good);

    ChooseWhileChecking(harness, damaged);
    ASSERT_TRUE(harness.Form().ImageCheckPending());
    harness.ChooseFirmware(good);
    // Long enough for the older check to have ended by itself had it not been stopped.
    PumpUntil(
        harness.View, [] { return false; }, 1500);

    EXPECT_EQ(harness.Log().back(), kChecked + "1\u00A0000\u00A0байт");
    for (const std::string& line : harness.Log())
        EXPECT_FALSE(StartsWith(line, kDamaged)) << line;
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_EQ(harness.Panel(2), good);
    EXPECT_TRUE(harness.ServerActive());
}

// Closing the window in the middle of a long check neither hangs nor waits for its end.
TEST(CheckedAtChoice, ClosingTheWindowDuringACheckEndsItPromptly)
{
    auto harness = std::make_unique<TFormHarness>();
    const auto copies = CheckSlowly(*harness, 40); // some 64 KiB a read: a 6 MiB image takes seconds
    harness->Start();
    const std::string path = harness->PathOf("big.rom");
    WriteRom(path, GoodHeader(), Payload(6 << 20, 36));
    (*copies)[path] = ReadBytes(path);
    ChooseWhileChecking(*harness, path);
    ASSERT_TRUE(harness->Form().ImageCheckPending());
    const auto closing = Clock::now();
    harness.reset();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(3));
}

// After the check, the file on disk decides: unchanged, its size is promised to the
// player; changed, the transfer checks it again and a broken one sends nothing.
TEST(CheckedAtChoice, AFileChangedSinceItsCheckIsCheckedAgainBeforeItIsSent)
{
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), Payload(200000, 37));
    TForm1& form = harness.Start();
    const auto request = [&] {
        auto stream = GrantedStreamOf(form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, "fw.bin", {"127.0.0.5", 40001}));
        EXPECT_TRUE(stream);
        return stream;
    };
    {
        auto unchanged = request();
        ASSERT_NE(unchanged, nullptr);
        EXPECT_EQ(unchanged->KnownRemainingSize(), std::optional<int64_t>(200000));
        uint8_t block[512];
        ASSERT_EQ(unchanged->Read(block, sizeof block), 512);
        EXPECT_EQ(unchanged->KnownRemainingSize(), std::optional<int64_t>(200000 - 512));
    }
    form.TrivialFTPServer1TransferComplete(*form.TrivialFTPServer1, true, {"127.0.0.5", 40001}, false);
    // Same size, another time of writing: a copy over the file after its check.
    Spoil(path, 0.7);
    std::filesystem::last_write_time(
        Utf8ToPath(path), std::filesystem::last_write_time(Utf8ToPath(path)) + std::chrono::seconds(5));
    {
        auto changed = request();
        ASSERT_NE(changed, nullptr);
        EXPECT_FALSE(changed->KnownRemainingSize());
        uint8_t block[512];
        EXPECT_THROW(changed->Read(block, sizeof block), EImageDamaged);
    }
}

// A player's request as the server raises it: the stream the loader grants, or null.
std::unique_ptr<TStream> GrantedStream(TForm1& form)
{
    return GrantedStreamOf(form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, "fw.bin", {"127.0.0.5", 40001}));
}

#ifndef _WIN32
// (On Windows the transfer's share mode keeps the image from being written meanwhile.)
// The payload goes out as the check inflated it, but only while the file on disk is the
// one checked: a file written over during the transfer ends it with a failure at the
// read that would have given the player its last bytes, and everything before is the
// image as checked.
TEST(CheckedAtChoice, AFileChangedWhileItIsServedEndsTheTransferBeforeItsLastBlock)
{
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    const std::vector<uint8_t> payload = Payload(200000, 38);
    WriteRom(path, GoodHeader(), payload);
    TForm1& form = harness.Start();
    const std::unique_ptr<TStream> stream = GrantedStream(form);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> received(payload.size());
    ASSERT_EQ(stream->Read(received.data(), 100000), 100000);
    std::filesystem::last_write_time(
        Utf8ToPath(path), std::filesystem::last_write_time(Utf8ToPath(path)) + std::chrono::seconds(5));
    ASSERT_EQ(stream->Read(received.data() + 100000, 99000), 99000) << "not yet the end";
    EXPECT_TRUE(std::equal(received.begin(), received.begin() + 199000, payload.begin()));
    try {
        stream->Read(received.data() + 199000, 1468);
        ADD_FAILURE() << "the last bytes went out for a changed file";
    } catch (const EReadError& failure) {
        EXPECT_NE(failure.Message().find("The file was changed while it was being read."), std::string::npos)
            << failure.Message();
    }
}
#endif

// Where no scratch file can be made (a temporary folder that is not there), the check
// keeps no copy and the players are served as for an image no check vouches for: each
// transfer checks the image itself and reads it ahead, whole all the same, its size told.
TEST(CheckedAtChoice, WithoutATemporaryFolderEachTransferChecksTheImageItself)
{
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    const std::vector<uint8_t> payload = Payload(150000, 39);
    WriteRom(path, GoodHeader(), payload);
    const std::string missing = harness.PathOf("no-such-folder");
    TEnvironmentVariable tmpdir("TMPDIR", missing), tmp("TMP", missing), temp("TEMP", missing);
    TForm1& form = harness.Start();
    const std::unique_ptr<TStream> stream = GrantedStream(form);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dynamic_cast<const TCopiedPayloadStream*>(stream.get()), nullptr);
    EXPECT_NE(dynamic_cast<const TReadAheadStream*>(stream.get()), nullptr);
    EXPECT_EQ(stream->KnownRemainingSize(), std::optional<int64_t>(150000));
    std::vector<uint8_t> received(payload.size() + 1);
    EXPECT_EQ(stream->Read(received.data(), static_cast<int32_t>(received.size())), 150000);
    received.pop_back();
    EXPECT_EQ(received, payload);
}

// The operator may choose again the very image a player is being sent: it is inspected
// and checked as any other, and the transfer reads on undisturbed. Needs firmware files
// opened shared with other readers.
TEST(CheckedAtChoice, TheImageBeingServedCanBeChosenAgain)
{
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    const std::vector<uint8_t> payload = Payload(150000, 38);
    WriteRom(path, GoodHeader(), payload);
    TForm1& form = harness.Start();
    std::unique_ptr<TStream> served
        = GrantedStreamOf(form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, "fw.bin", {"127.0.0.5", 40001}));
    ASSERT_TRUE(served);
    std::vector<uint8_t> got(payload.size());
    ASSERT_EQ(served->Read(got.data(), 1000), 1000);

    harness.ChooseFirmware(path);

    EXPECT_TRUE(harness.Failures.empty()) << harness.Failures.front();
    EXPECT_EQ(harness.Log().back(), kChecked + "150\u00A0000\u00A0байт");
    EXPECT_TRUE(harness.ServerActive());
    ASSERT_EQ(served->Read(got.data() + 1000, static_cast<int32_t>(payload.size() - 1000)),
        static_cast<int32_t>(payload.size() - 1000));
    EXPECT_EQ(got, payload);
}

// When the system gives no thread for the check, the operator sees why, and a player is
// still served only an image found whole, by the transfer's own check.
TEST(CheckedAtChoice, WithoutAThreadForTheCheckEachTransferChecksTheImageItself)
{
    TFormHarness harness;
    harness.Start();
    const std::string path = harness.PathOf("fw.rom");
    const std::vector<uint8_t> payload = Payload(50000, 39);
    WriteRom(path, GoodHeader(), payload);
    RefuseThreadStartsForTesting(1);
    harness.ChooseFirmware(path);
    RefuseThreadStartsForTesting(0);
    ASSERT_EQ(harness.Failures.size(), 1u);
    EXPECT_EQ(harness.Failures[0].rfind("Thread creation error", 0), 0u) << harness.Failures[0];
    EXPECT_FALSE(harness.Form().ImageCheckPending());

    std::unique_ptr<TStream> served = GrantedStreamOf(
        harness.Form().TrivialFTPServer1ReadFile(*harness.Form().TrivialFTPServer1, "fw.bin", {"127.0.0.5", 40001}));
    ASSERT_TRUE(served);
    EXPECT_FALSE(served->KnownRemainingSize());
    std::vector<uint8_t> got(payload.size() + 1);
    EXPECT_EQ(served->Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(payload.size()));
    got.pop_back();
    EXPECT_EQ(got, payload);
}

} // namespace
} // namespace quarnel::test
