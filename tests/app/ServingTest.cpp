// Serving a player: the read-file handler's answer for each kind of selection, the
// completion, the ticker, and real transfers to a real TFTP client on loopback.
#include <QCheckBox>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "FormHarness.h"
#include "app/Form1.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

const std::string kFinished = "Прошивка залита в плеер, подождите 3-5 минут ...";

struct Answer {
    bool grant = true;
    std::unique_ptr<TStream> stream;
    bool freeOnComplete = false;
};

// Raises the read-file event as the server does, with a name the loader never looks at.
Answer Request(TForm1& form, const TPeerInfo& peer)
{
    std::string fileName = "no-such-name.img";
    Answer answer;
    TStream* stream = nullptr;
    answer.freeOnComplete = false; // the handler must set it, whatever it finds
    form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, fileName, peer, answer.grant, stream, answer.freeOnComplete);
    answer.stream.reset(stream);
    EXPECT_EQ(fileName, "no-such-name.img");
    return answer;
}

void Complete(TForm1& form, const TPeerInfo& peer, bool success = true)
{
    form.TrivialFTPServer1TransferComplete(*form.TrivialFTPServer1, success, peer, nullptr, false);
}

std::vector<uint8_t> ReadAll(TStream& stream)
{
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (int guard = 0; guard < 100000; ++guard) {
        const int32_t got = stream.Read(block, sizeof block);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

bool Busy(TForm1& form)
{
    return form.cursor().shape() == Qt::WaitCursor && form.Timer1->isActive();
}

bool Idle(TForm1& form)
{
    return form.cursor().shape() == Qt::ArrowCursor && !form.Timer1->isActive();
}

const std::vector<uint8_t> kPayload = Payload(70001, 21);

struct ServeCase {
    const char* name;
    std::string fileName;
    std::function<void(const std::string& path)> make;
    bool testMode;
    std::string localIP;
    bool grant;
    std::vector<uint8_t> streamBytes; // what the granted stream delivers
    std::vector<std::string> log; // "$peer" stands for the player's address line
    bool busyAfter;
    bool refusedAsNotLoaded; // panels "OFF" and "not loaded" afterwards
};

void PrintTo(const ServeCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kPeerLine = "Адрес плеера: 127.0.0.5";

std::vector<ServeCase> ServeCases()
{
    auto rom = [](const std::string& p) { WriteRom(p, GoodHeader(), kPayload); };
    auto raw = [](const std::string& p) { WriteBytes(p, kPayload); };
    return {
        {"TestMode", "fw.rom", rom, true, "10.20.30.40", false, {},
            {"РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40", kPeerLine}, true, false},
        {"TestModeWithoutAddress", "fw.rom", rom, true, "", false, {}, {"РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: ", kPeerLine},
            true, false},
        {"RawImage", "fw.bin", raw, false, "10.20.30.40", true, kPayload, {"Начата  загрузка прошивки fw.bin в плеер", kPeerLine},
            true, false},
        {"RomImageSendsOnlyThePayload", "fw.rom", rom, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки 2.17.3 в плеер", kPeerLine}, true, false},
        {"UpperCaseRomIsServedAsRom", "FW.ROM", rom, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки 2.17.3 в плеер", kPeerLine}, true, false},
        {"UpperCaseBinIsInflatedAndFails", "FW.BIN", raw, false, "10.20.30.40", false, {}, {kPeerLine}, true, false},
        {"MissingFile", "gone.rom", nullptr, false, "10.20.30.40", false, {}, {kPeerLine}, true, false},
        {"MissingRawFile", "gone.bin", nullptr, false, "10.20.30.40", false, {}, {kPeerLine}, true, false},
        {"ShortRom", "short.rom", [](const std::string& p) { WriteDeflated(p, std::vector<uint8_t>(100, 0)); }, false,
            "10.20.30.40", false, {}, {"Ощибка в заголовке файла прошивки, передача прервана!"}, false, false},
        {"WrongPacker", "old.rom",
            [](const std::string& p) {
                RomHeader header = GoodHeader();
                header.PackerVersion = "1.1";
                WriteRom(p, header, kPayload);
            },
            false, "10.20.30.40", false, {}, {"Заголовок rom файла неверен! Это не rom файл версии 1.0"}, false, true},
    };
}

class Serving : public testing::TestWithParam<ServeCase> { };

// The selection is set behind the dialog's back, as when a chosen file changes on disk
// after its inspection; the window is otherwise ready with a good default image.
TEST_P(Serving, TheHandlerAnswersWithTheSelection)
{
    const ServeCase& c = GetParam();
    TFormHarness harness;
    harness.LocalIP = c.localIP;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(10, 22));
    TForm1& form = harness.Start();
    const std::string path = harness.PathOf(c.fileName);
    if (c.make)
        c.make(path);
    form.OpenDialog1.FileName = path;
    form.CheckBox1->setChecked(c.testMode);
    const size_t before = harness.Log().size();

    Answer answer = Request(form, {"127.0.0.5", 40001});

    EXPECT_TRUE(answer.freeOnComplete);
    EXPECT_EQ(answer.grant, c.grant);
    EXPECT_EQ(answer.stream != nullptr, c.grant);
    if (answer.stream) {
        EXPECT_EQ(ReadAll(*answer.stream), c.streamBytes);
    }
    EXPECT_EQ(harness.LogSince(before), c.log);
    EXPECT_EQ(Busy(form), c.busyAfter);
    EXPECT_EQ(Idle(form), !c.busyAfter);
    EXPECT_EQ(harness.Panel(1), c.refusedAsNotLoaded ? "OFF" : "ON");
    EXPECT_EQ(harness.Panel(2), c.refusedAsNotLoaded ? "Файл прошивки не загружен . . ." : harness.PathOf("162-rus.rom"));
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_TRUE(harness.Failures.empty());

    // A refused request holds nothing open; a granted one holds its file until completion.
    if (c.make) {
        EXPECT_EQ(CanOpenExclusively(path), !c.grant);
    }
    answer.stream.reset();
    Complete(form, {"127.0.0.5", 40001});
    if (c.make) {
        EXPECT_TRUE(CanOpenExclusively(path));
    }
    EXPECT_TRUE(Idle(form));
    EXPECT_EQ(harness.Log().back(), kFinished);
    EXPECT_EQ(form.RomSourceFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Selections, Serving, testing::ValuesIn(ServeCases()),
    [](const testing::TestParamInfo<ServeCase>& info) { return std::string(info.param.name); });

TEST(Serving, ASecondRequestForTheFileBeingServedIsRefused)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    TForm1& form = harness.Start();
    Answer first = Request(form, {"127.0.0.5", 40001});
    ASSERT_TRUE(first.grant);
    const size_t before = harness.Log().size();
    Answer second = Request(form, {"127.0.0.6", 40002});
    EXPECT_FALSE(second.grant);
    EXPECT_EQ(second.stream, nullptr);
    EXPECT_EQ(harness.LogSince(before), std::vector<std::string>{"Адрес плеера: 127.0.0.6"});
    EXPECT_EQ(ReadAll(*first.stream), kPayload);
    first.stream.reset();
    Complete(form, {"127.0.0.5", 40001});
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
}

// Two ROM transfers side by side, of two images: each completion lets go of its own
// file only, and the other transfer reads on undisturbed.
TEST(Serving, OverlappingRomTransfersReleaseOnlyTheirOwnFile)
{
    TFormHarness harness;
    const std::vector<uint8_t> otherPayload = Payload(30000, 23);
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    WriteRom(harness.PathOf("other.rom"), GoodHeader(), otherPayload);
    TForm1& form = harness.Start();
    const TPeerInfo playerA{"127.0.0.5", 40001}, playerB{"127.0.0.6", 40001};

    Answer a = Request(form, playerA);
    harness.ChooseFirmware(harness.PathOf("other.rom"));
    Answer b = Request(form, playerB);
    ASSERT_TRUE(a.grant && b.grant);
    EXPECT_EQ(form.RomSourceFileCount(), 2u);

    a.stream.reset();
    Complete(form, playerA);
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
    EXPECT_FALSE(CanOpenExclusively(harness.PathOf("other.rom")));
    EXPECT_EQ(form.RomSourceFileCount(), 1u);
    EXPECT_EQ(ReadAll(*b.stream), otherPayload);

    b.stream.reset();
    Complete(form, playerB);
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("other.rom")));
    EXPECT_EQ(form.RomSourceFileCount(), 0u);
}

TEST(Serving, AFailedTransferStillEndsWithTheCompletionLine)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    TForm1& form = harness.Start();
    Answer answer = Request(form, {"127.0.0.5", 40001});
    form.Timer1Timer();
    form.Timer1Timer();
    ASSERT_EQ(harness.Panel(3), "||");
    answer.stream.reset();
    Complete(form, {"127.0.0.5", 40001}, /*success=*/false);
    EXPECT_EQ(harness.Log().back(), kFinished);
    EXPECT_EQ(harness.Panel(3), "");
    EXPECT_TRUE(Idle(form));
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
}

TEST(Ticker, ItCountsUpToThirtyTwoBarsAndStartsAgain)
{
    TFormHarness harness;
    TForm1& form = harness.Start();
    for (int tick = 1; tick <= 70; ++tick) {
        form.Timer1Timer();
        const int bars = tick % 33;
        ASSERT_EQ(harness.Panel(3), std::string(static_cast<size_t>(bars), '|')) << "tick " << tick;
    }
}

// ---------------------------------------------------------------------------------------
// A real client on loopback

struct Fetch {
    int exitCode = -1;
    std::string errors;
};

// curl as the player: asks for any name, gets whatever the loader serves.
Fetch FetchWithCurl(int port, const std::string& outPath)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--max-time"), QStringLiteral("20"),
            QStringLiteral("-o"), QString::fromStdString(outPath),
            QStringLiteral("tftp://127.0.0.1:%1/any-name-at-all.img").arg(port)});
    Fetch fetch;
    if (!curl.waitForStarted(5000))
        return fetch;
    // The server hands every request to this thread, so the loop must run while curl does.
    if (!PumpUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000)) {
        curl.kill();
        curl.waitForFinished(5000);
        return fetch;
    }
    fetch.exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
    fetch.errors = curl.readAllStandardError().toStdString();
    return fetch;
}

bool HaveCurl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
}

struct CurlCase {
    const char* name;
    std::string fileName;
    bool rom;
    std::string startLine;
};

void PrintTo(const CurlCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServingCurl : public testing::TestWithParam<CurlCase> { };

TEST_P(ServingCurl, TheClientReceivesExactlyTheImageTwiceInARow)
{
    if (!HaveCurl())
        GTEST_SKIP() << "curl is not installed";
    const CurlCase& c = GetParam();
    TFormHarness harness;
    const std::vector<uint8_t> payload = Payload(100000 + 7, 24);
    const std::string path = harness.PathOf(c.fileName);
    if (c.rom)
        WriteRom(path, GoodHeader(), payload);
    else
        WriteBytes(path, payload);
    TForm1& form = harness.Start();
    harness.ChooseFirmware(path);
    ASSERT_TRUE(harness.ServerActive());

    // The second fetch shows that the first one let go of the file.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t before = harness.Log().size();
        const std::string out = harness.PathOf("received-" + std::to_string(round));
        const Fetch fetch = FetchWithCurl(harness.ServerPort(), out);
        ASSERT_EQ(fetch.exitCode, 0) << fetch.errors;
        EXPECT_TRUE(PumpUntil([&] { return !harness.Log().empty() && harness.Log().back() == kFinished; }, 10000));
        EXPECT_EQ(ReadBytes(out), payload);
        EXPECT_EQ(harness.LogSince(before), (std::vector<std::string>{c.startLine, "Адрес плеера: 127.0.0.1", kFinished}));
        EXPECT_TRUE(Idle(form));
        EXPECT_EQ(harness.Panel(3), "");
        EXPECT_EQ(form.RomSourceFileCount(), 0u);
        EXPECT_TRUE(CanOpenExclusively(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ServingCurl,
    testing::Values(CurlCase{"Rom", "fw.rom", true, "Начата  загрузка прошивки 2.17.3 в плеер"},
        CurlCase{"UpperCaseRom", "FW.ROM", true, "Начата  загрузка прошивки 2.17.3 в плеер"},
        CurlCase{"Raw", "fw.bin", false, "Начата  загрузка прошивки fw.bin в плеер"}),
    [](const testing::TestParamInfo<CurlCase>& info) { return std::string(info.param.name); });

TEST(ServingCurl, TestModeRefusesThePlayerAndReportsIt)
{
    if (!HaveCurl())
        GTEST_SKIP() << "curl is not installed";
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    TForm1& form = harness.Start();
    form.CheckBox1->setChecked(true);
    const size_t before = harness.Log().size();

    const Fetch fetch = FetchWithCurl(harness.ServerPort(), harness.PathOf("received"));

    // curl's own code for a TFTP access violation.
    EXPECT_EQ(fetch.exitCode, 69) << fetch.errors;
    EXPECT_EQ(harness.LogSince(before),
        (std::vector<std::string>{"РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40", "Адрес плеера: 127.0.0.1"}));
    EXPECT_TRUE(Busy(form));
}

} // namespace
} // namespace quarnel::test
