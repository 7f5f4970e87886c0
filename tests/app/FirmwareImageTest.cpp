// The image as a subject of its own: what a choice shows, and what a request is answered
// with, a stream or a refusal with its reason. No form: a log over a recording view, and
// the panels and the server's switch as the test keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "RecordingView.h"
#include "app/FirmwareImage.h"
#include "app/FormSeams.h"
#include "app/LogBook.h"
#include "platform/Stream.h"
#include "tftp/Errors.h"

namespace quarnel::test {
namespace {

// Tests the firmware image through callbacks that only record what it asks for. The bench keeps
// the panel texts and the serving switch as plain fields and holds postponed work in a queue until
// a test releases it. A typical test writes a file, shows it to the image, waits for the
// background check, perhaps spoils the file, and then asks for an answer. The state between an
// answer and its postponed work can thus be looked at, which a running form would hardly allow.
struct TImageBench {
    TRecordingView View;
    TLogBook Log{View};
    std::string Readiness = "ON";
    std::string Selection;
    bool Serving = true;
    std::vector<std::function<void()>> Afterwards;
    // Must stay below Log, which it is constructed with, and is destroyed before it.
    // Surroundings() runs while the bench is still being built, which works because its lambdas
    // only capture the bench and touch its fields when called later.
    TFirmwareImage Image{Log, Surroundings()};
    std::filesystem::path Folder;

    // The random number in the folder's name keeps benches that run at the same time out of each
    // other's files.
    TImageBench()
        : Folder(std::filesystem::temp_directory_path() / ("quarnel-image-" + std::to_string(std::random_device()())))
    {
        std::filesystem::create_directories(Folder);
    }
    ~TImageBench()
    {
        // Comes before the folder is removed, since a check under way may still be using a file in
        // it.
        Image.StopChecks();
        // With an error code the removal reports failure instead of throwing, and an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    TImageSurroundings Surroundings()
    {
        TImageSurroundings around;
        around.SetPanels = [this](const std::string& readiness, const std::string& selection) {
            Readiness = readiness;
            Selection = selection;
        };
        around.StopServing = [this] { Serving = false; };
        around.Serving = [this] { return Serving; };
        // Ignores the date it is given, so no log line depends on the system's date format.
        around.ShortDateText = [](int, int, int) { return std::string("01.02.2024"); };
        around.OpenImageToCheck = OpenImageFileToCheck;
        // Nothing runs here; the work waits for RunAfterwards.
        around.Afterwards = [this](std::function<void()> then) { Afterwards.push_back(std::move(then)); };
        // Catches nothing, so an exception from the guarded work is not hidden from the test.
        around.Guarded = [](const std::function<void()>& then) { then(); };
        return around;
    }
    std::string PathOf(const std::string& name) const { return PathToUtf8(Folder / name); }
    // The view has to be pumped for the check to finish. A timeout marks the test as failed, but
    // the assertion returns only from this helper and the caller goes on.
    void Checked()
    {
        ASSERT_TRUE(PumpUntil(View, [this] { return !Image.CheckPending(); }, 20000));
    }
    void RunAfterwards()
    {
        // The queue is moved out first, so work that queues more work does not change the list
        // being walked. The newcomers wait for the next call.
        auto due = std::move(Afterwards);
        for (auto& then : due)
            then();
    }
};

// An exception pointer shows its type only when rethrown. A null reason or an exception of another
// type gives false, and so does the right type with another message.
bool IsFileNotFound(const std::exception_ptr& reason)
{
    try {
        if (reason)
            std::rethrow_exception(reason);
    } catch (const ETFTPFileNotFound& notFound) {
        return notFound.Message() == "File not found";
    } catch (...) {
    }
    return false;
}

TEST(FirmwareImage, ACheckedRomIsAnsweredWithItsPayloadAndItsSize)
{
    TImageBench bench;
    const std::string path = bench.PathOf("fw.rom");
    const std::vector<uint8_t> payload = Payload(20000, 50);
    WriteRom(path, GoodHeader(), payload);
    bench.Image.Show(path);
    bench.Checked();
    const size_t before = bench.View.Log.size();

    TImageAnswer answer = bench.Image.Answer(path);

    ASSERT_TRUE(answer.Granted());
    auto& grant = std::get<TReadGrant>(answer.Answer);
    EXPECT_EQ(grant.Size, static_cast<int64_t>(payload.size()));
    // Ten bytes more than the payload are asked for, so a read that returns exactly 20000 shows
    // that the stream ends there and that the header is not part of it.
    std::vector<uint8_t> sent(payload.size() + 10);
    EXPECT_EQ(grant.Stream->Read(sent.data(), static_cast<int32_t>(sent.size())), static_cast<int32_t>(payload.size()));
    sent.resize(payload.size());
    EXPECT_EQ(sent, payload);
    EXPECT_EQ(std::vector<std::string>(bench.View.Log.begin() + static_cast<long>(before), bench.View.Log.end()),
        std::vector<std::string>{"Начата  загрузка прошивки 2.17.3 в плеер"});
}

TEST(FirmwareImage, EachRefusalHasItsReasonForThePlayerAndItsWordsForTheOperator)
{
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const std::string& path)> spoil; // after the choice and its check
        TRefusalReason why;
        // Whether the refusal carries the TFTP "File not found" error.
        bool fileNotFound;
        bool voidsChoice;
        // False only for the two header refusals, which therefore come back with empty words.
        bool requestLinesFollow;
    };
    const Case cases[] = {
        {"a rom gone", "fw.rom", [](const std::string& p) { std::filesystem::remove(Utf8ToPath(p)); },
            TRefusalReason::ImageGone, true, true, true},
        {"a bin gone", "fw.bin", [](const std::string& p) { std::filesystem::remove(Utf8ToPath(p)); },
            TRefusalReason::ImageGone, true, true, true},
        // Something there by the name that will not open for reading (on Windows also a
        // file another program holds): access denied, the player's own word for it.
        {"a folder where the rom was", "fw.rom",
            [](const std::string& p) {
                // The file has to go first to free its name for the folder. The path then still
                // exists but cannot be read, which is what sets this row apart from the one where
                // the ROM is gone.
                std::filesystem::remove(Utf8ToPath(p));
                std::filesystem::create_directory(Utf8ToPath(p));
            },
            TRefusalReason::ImageUnreadable, false, true, true},
        {"a rom whose data no longer inflate", "fw.rom", [](const std::string& p) { WriteBytes(p, std::vector<uint8_t>(4096, 0x5A)); },
            TRefusalReason::ImageSpoilt, false, true, true},
        {"a rom whose header is short now", "fw.rom",
            [](const std::string& p) { WriteDeflated(p, std::vector<uint8_t>(100, 0)); }, TRefusalReason::HeaderIncomplete, false,
            false, false},
        {"a rom of another packer now", "fw.rom",
            [](const std::string& p) {
                // A well-formed image apart from the version, so the refusal can come only from
                // the header check.
                RomHeader header = GoodHeader();
                header.PackerVersion = "1.1";
                WriteRom(p, header, Payload(100, 2));
            },
            TRefusalReason::HeaderRefused, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TImageBench bench;
        const std::string path = bench.PathOf(c.file);
        if (c.file.ends_with(".bin"))
            WriteBytes(path, Payload(3000, 51));
        else
            WriteRom(path, GoodHeader(), Payload(3000, 51));
        bench.Image.Show(path);
        bench.Checked();
        // Spoilt after the check has passed: the answer must come from the file as it is now, not
        // from the earlier verdict.
        c.spoil(path);

        const TImageAnswer answer = bench.Image.Answer(path);

        ASSERT_FALSE(answer.Granted());
        EXPECT_EQ(answer.Why, c.why);
        EXPECT_EQ(IsFileNotFound(std::get<TRequestRefusal>(answer.Answer).Reason), c.fileNotFound);
        EXPECT_EQ(answer.VoidsChoice, c.voidsChoice);
        EXPECT_EQ(answer.RequestLinesFollow, c.requestLinesFollow);
        EXPECT_EQ(answer.Words.empty(), !c.requestLinesFollow) << "a refusal after the request's lines says why";
        if (c.why == TRefusalReason::ImageGone || c.why == TRefusalReason::ImageUnreadable) {
            EXPECT_NE(answer.Words.find(path), std::string::npos) << "the line names the file";
            EXPECT_NE(answer.Words.find(c.why == TRefusalReason::ImageGone ? "пропал" : "не читается"), std::string::npos);
            // In the folder row the reason is null and both sides are true; in the rows with a
            // file gone it is set and both are false.
            EXPECT_EQ(!std::get<TRequestRefusal>(answer.Answer).Reason, c.why == TRefusalReason::ImageUnreadable)
                << "no reason: access denied";
        }
    }
}

TEST(FirmwareImage, AVoidChoiceGoesOffOnceTheAnswerHasGoneOutUnlessAnotherChoiceCame)
{
    TImageBench bench;
    const std::string path = bench.PathOf("fw.rom");
    WriteRom(path, GoodHeader(), Payload(3000, 52));
    bench.Image.Show(path);
    bench.Checked();
    // The words and the panels change at once, while the switch-off goes into the queue.
    bench.Image.VoidChoice("Файл прошивки повреждён: …");
    EXPECT_EQ(bench.View.Log.back(), "Файл прошивки повреждён: …");
    EXPECT_EQ(bench.Readiness, "OFF");
    EXPECT_EQ(bench.Selection, "Файл прошивки не загружен . . .");
    EXPECT_TRUE(bench.Serving) << "the refusal goes out through the server first";
    bench.RunAfterwards();
    EXPECT_FALSE(bench.Serving);

    // A choice made before the switch-off has the last word.
    bench.Serving = true;
    // This queues a second switch-off, and the Show that follows makes it stale even though the
    // path is the same. Serving was set by hand before, because no callback of the bench turns it
    // on again.
    bench.Image.VoidChoice("Файл прошивки повреждён: …");
    bench.Image.Show(path);
    bench.Checked();
    bench.RunAfterwards();
    EXPECT_TRUE(bench.Serving);
}

TEST(FirmwareImage, TheChoiceOfAWrongHeaderGoesOffAtOnce)
{
    TImageBench bench;
    const std::string path = bench.PathOf("old.rom");
    RomHeader header = GoodHeader();
    header.PackerVersion = "1.1";
    WriteRom(path, header, Payload(100, 53));
    // No wait for a check: the header is judged within this call.
    bench.Image.Show(path);
    EXPECT_EQ(bench.View.Log.back(), "Заголовок rom файла неверен! Это не rom файл версии 1.0");
    EXPECT_EQ(bench.Readiness, "OFF");
    // Off without RunAfterwards, unlike a voided choice: no answer is on its way to a player that
    // the server would still have to send.
    EXPECT_FALSE(bench.Serving);
    // A refused header leaves no check of the payload running.
    EXPECT_FALSE(bench.Image.CheckPending());
}

} // namespace
} // namespace quarnel::test
