// Serving a player: the read-file handler's answer for each kind of selection, the
// completion, the ticker, and whole transfers to a player on loopback.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "FormHarness.h"
#include "LoopbackFetch.h"
#include "app/Form1.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/ImageKind.h"
#include "firmware/SelfCheckingPayloadStream.h"
#include "platform/Stream.h"
#include "tftp/Errors.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

const std::string kFinished = "Прошивка залита в плеер, подождите 3-5 минут ...";
const std::string kKeepOn = "Не выключайте плеер, пока он не запустится.";
const std::string kInterrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";

struct Answer {
    bool grant = true;
    std::unique_ptr<TStream> stream;
    // A refusal's reason: none is access denied, the way the player has always heard it.
    std::exception_ptr reason;
};

// Whether the reason is the player's "File not found".
bool IsFileNotFound(const std::exception_ptr& reason)
{
    try {
        if (reason)
            std::rethrow_exception(reason);
    } catch (const ETFTPFileNotFound&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Raises the read-file event as the server does, with a name the loader never looks at.
Answer Request(TForm1& form, const TPeerInfo& peer)
{
    TRequestAnswer answer = form.TrivialFTPServer1ReadFile(*form.TrivialFTPServer1, "no-such-name.img", peer);
    const bool granted = std::holds_alternative<TReadGrant>(answer);
    Answer result{granted, nullptr, nullptr};
    if (const auto* refusal = std::get_if<TRequestRefusal>(&answer))
        result.reason = refusal->Reason;
    result.stream = GrantedStreamOf(std::move(answer));
    return result;
}

void Complete(TForm1& form, const TPeerInfo& peer, bool success = true)
{
    form.TrivialFTPServer1TransferComplete(*form.TrivialFTPServer1, success, peer, false);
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

bool Busy(const TFormHarness& harness)
{
    return harness.View.Busy && harness.View.TickerRunning;
}

bool Idle(const TFormHarness& harness)
{
    return !harness.View.Busy && !harness.View.TickerRunning;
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
    std::vector<std::string> log; // "$gone" stands for the line that names the file gone
    bool busyAfter;
    bool refusedAsNotLoaded; // panels "OFF" and "not loaded" afterwards
};

void PrintTo(const ServeCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kPeerLine = "Адрес плеера: 127.0.0.5";
const std::string kAskedLine = "Плеер запросил файл: no-such-name.img";

std::vector<ServeCase> ServeCases()
{
    auto rom = [](const std::string& p) { WriteRom(p, GoodHeader(), kPayload); };
    auto raw = [](const std::string& p) { WriteBytes(p, kPayload); };
    return {
        // A refused request has its reason's line, and neither hourglass nor ticker: no
        // transfer runs. In test mode the test line is the reason.
        {"TestMode", "fw.rom", rom, true, "10.20.30.40", false, {},
            {"РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40", kPeerLine, kAskedLine}, false, false},
        {"TestModeWithoutAddress", "fw.rom", rom, true, "", false, {},
            {"РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: ", kPeerLine, kAskedLine}, false, false},
        {"RawImage", "fw.bin", raw, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки fw.bin в плеер", kPeerLine, kAskedLine}, true, false},
        {"RomImageSendsOnlyThePayload", "fw.rom", rom, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки 2.17.3 в плеер", kPeerLine, kAskedLine}, true, false},
        {"UpperCaseRomIsServedAsRom", "FW.ROM", rom, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки 2.17.3 в плеер", kPeerLine, kAskedLine}, true, false},
        {"UpperCaseBinIsRaw", "FW.BIN", raw, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки FW.BIN в плеер", kPeerLine, kAskedLine}, true, false},
        {"OtherExtensionIsServedAsRom", "fw.img", rom, false, "10.20.30.40", true, kPayload,
            {"Начата  загрузка прошивки 2.17.3 в плеер", kPeerLine, kAskedLine}, true, false},
        {"RawBytesUnderAnotherExtensionAreRefused", "fw.img", raw, false, "10.20.30.40", false, {},
            {kPeerLine, kAskedLine,
                "Плеер получил отказ: файл прошивки не распаковывается — это не файл формата rom или он повреждён в самом начале. "
                "Выберите другой файл."},
            false, false},
        // A selection gone from its folder: named, and the choice void, as for an image
        // damaged since its check.
        {"MissingFile", "gone.rom", nullptr, false, "10.20.30.40", false, {}, {kPeerLine, kAskedLine, "$gone"}, false, true},
        {"MissingRawFile", "gone.bin", nullptr, false, "10.20.30.40", false, {}, {kPeerLine, kAskedLine, "$gone"}, false, true},
        {"ShortRom", "short.rom", [](const std::string& p) { WriteDeflated(p, std::vector<uint8_t>(100, 0)); }, false,
            "10.20.30.40", false, {}, {"Ощибка в заголовке файла прошивки, передача прервана!"}, false, false},
        // Cut short inside the header: a short header, not a failed preparation.
        {"CutShortRom", "cut.rom",
            [](const std::string& p) {
                WriteRom(p, GoodHeader(), kPayload);
                std::filesystem::resize_file(Utf8ToPath(p), 50);
            },
            false, "10.20.30.40", false, {}, {"Ощибка в заголовке файла прошивки, передача прервана!"}, false, false},
        {"EmptyRom", "empty.rom", [](const std::string& p) { WriteBytes(p, {}); }, false, "10.20.30.40", false, {},
            {"Ощибка в заголовке файла прошивки, передача прервана!"}, false, false},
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
    harness.View.TestMode = c.testMode;
    const size_t before = harness.Log().size();

    Answer answer = Request(form, {"127.0.0.5", 40001});

    EXPECT_EQ(answer.grant, c.grant);
    EXPECT_EQ(answer.stream != nullptr, c.grant);
    if (answer.stream) {
        EXPECT_EQ(ReadAll(*answer.stream), c.streamBytes);
    }
    std::vector<std::string> expected = c.log;
    for (auto& line : expected) {
        if (line == "$gone")
            line = "Файл прошивки " + path
                + " пропал: его удалили, переименовали или унесли после выбора, и плеер получил отказ. Положите файл на место "
                  "и выберите его снова кнопкой «Файл rom».";
    }
    EXPECT_EQ(harness.LogSince(before), expected);
    EXPECT_EQ(Busy(harness), c.busyAfter);
    EXPECT_EQ(Idle(harness), !c.busyAfter);
    EXPECT_EQ(harness.Panel(1), c.refusedAsNotLoaded ? "OFF" : "ON");
    EXPECT_EQ(harness.Panel(2), c.refusedAsNotLoaded ? "Файл прошивки не загружен . . ." : harness.PathOf("162-rus.rom"));
    EXPECT_TRUE(harness.ServerActive());
    // A choice made void switches the server off once the refusal has gone out.
    const bool voided = !c.log.empty() && c.log.back() == "$gone";
    // A file gone is "File not found" to the player; every other refusal, access denied.
    EXPECT_EQ(IsFileNotFound(answer.reason), voided);
    if (!voided) {
        EXPECT_FALSE(answer.reason);
    }
    harness.View.RunDueWaits();
    EXPECT_EQ(harness.ServerActive(), !voided);
    EXPECT_TRUE(harness.Failures.empty());

    // A refused request holds nothing open; a granted one holds its file until completion.
    if (c.make) {
        EXPECT_EQ(CanOpenExclusively(path), !c.grant);
    }
    answer.stream.reset();
    const size_t beforeCompletion = harness.Log().size();
    Complete(form, {"127.0.0.5", 40001});
    if (c.make) {
        EXPECT_TRUE(CanOpenExclusively(path));
    }
    EXPECT_TRUE(Idle(harness));
    // A granted transfer of known size has its totals after its final line; a ROM image
    // chosen behind the check's back has no known size.
    const bool sizeKnown = c.grant && ImageKindOf(path) == TImageKind::Raw;
    const auto completion = harness.LogSince(beforeCompletion);
    ASSERT_EQ(completion.size(), sizeKnown ? 3u : 2u);
    EXPECT_EQ(completion[0], kFinished);
    EXPECT_EQ(completion[1], kKeepOn);
}

INSTANTIATE_TEST_SUITE_P(Selections, Serving, testing::ValuesIn(ServeCases()),
    [](const testing::TestParamInfo<ServeCase>& info) { return std::string(info.param.name); });

// A player asking again from a new port, or a second player, is served while the first
// transfer still holds the file; the file stays held until the last of them ends.
TEST(Serving, ASecondRequestForTheFileBeingServedIsServedToo)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    TForm1& form = harness.Start();
    Answer first = Request(form, {"127.0.0.5", 40001});
    ASSERT_TRUE(first.grant);
    const size_t before = harness.Log().size();
    Answer second = Request(form, {"127.0.0.6", 40002});
    ASSERT_TRUE(second.grant);
    ASSERT_NE(second.stream, nullptr);
    EXPECT_EQ(ReadAll(*second.stream), kPayload);
    EXPECT_EQ(harness.LogSince(before).back(), kAskedLine);
    EXPECT_EQ(ReadAll(*first.stream), kPayload);
    first.stream.reset();
    Complete(form, {"127.0.0.5", 40001});
    EXPECT_FALSE(CanOpenExclusively(harness.PathOf("162-rus.rom"))) << "still held by the second transfer";
    second.stream.reset();
    Complete(form, {"127.0.0.6", 40002});
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
}

// Players switched on together ask for a checked image within moments: their transfers,
// read in turns as their players acknowledge, each get the payload whole from the copy
// the check kept (nothing is inflated again), and the image is let go only when the
// last of them ends.
TEST(Serving, PlayersAskingTogetherForACheckedImageEachGetItWhole)
{
    TFormHarness harness;
    const std::vector<uint8_t> payload = Payload(600000, 31);
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), payload);
    TForm1& form = harness.Start();
    harness.AwaitImageCheck();
    std::vector<Answer> answers;
    for (int player = 0; player < 3; ++player) {
        answers.push_back(Request(form, {"127.0.0." + std::to_string(5 + player), 40001}));
        ASSERT_TRUE(answers.back().grant);
        ASSERT_NE(answers.back().stream, nullptr);
        EXPECT_EQ(answers.back().stream->KnownRemainingSize(), std::optional<int64_t>(600000));
        EXPECT_NE(dynamic_cast<const TCopiedPayloadStream*>(answers.back().stream.get()), nullptr);
    }
    std::vector<std::vector<uint8_t>> received(answers.size());
    std::vector<uint8_t> block(1468);
    bool more = true;
    for (int round = 0; more && round < 1000; ++round) {
        more = false;
        for (size_t player = 0; player < answers.size(); ++player) {
            const int32_t got = answers[player].stream->Read(block.data(), 1468);
            received[player].insert(received[player].end(), block.begin(), block.begin() + got);
            more = more || got == 1468;
        }
    }
    EXPECT_FALSE(more) << "the streams never ended";
    for (size_t player = 0; player < answers.size(); ++player) {
        EXPECT_EQ(received[player], payload) << "player " << player;
        answers[player].stream.reset();
        Complete(form, {"127.0.0." + std::to_string(5 + player), 40001});
        EXPECT_EQ(CanOpenExclusively(harness.PathOf("162-rus.rom")), player + 1 == answers.size()) << "player " << player;
    }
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

    a.stream.reset();
    Complete(form, playerA);
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
    EXPECT_FALSE(CanOpenExclusively(harness.PathOf("other.rom")));
    EXPECT_EQ(ReadAll(*b.stream), otherPayload);

    b.stream.reset();
    Complete(form, playerB);
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("other.rom")));
}

// The last line tells the operator whether the player got everything: a technician who
// reads "залита" walks away.
TEST(Serving, TheCompletionLineTellsAFailedTransferFromAGoodOne)
{
    for (const bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "failure");
        TFormHarness harness;
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
        TForm1& form = harness.Start();
        Answer answer = Request(form, {"127.0.0.5", 40001});
        harness.Click(&TForm1::Timer1Timer);
        harness.Click(&TForm1::Timer1Timer);
        ASSERT_EQ(harness.Panel(3), "||");
        const size_t before = harness.Log().size();
        answer.stream.reset();
        Complete(form, {"127.0.0.5", 40001}, success);
        const auto lines = harness.LogSince(before);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], success ? kFinished : kInterrupted);
        // A whole transfer warns against switching the player off; the totals follow; a
        // failed transfer that never told how far it got has none.
        if (success) {
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1], "Не выключайте плеер, пока он не запустится.");
            EXPECT_EQ(lines[2].rfind("Плеер 127.0.0.5: передано 70\u00A0001\u00A0байт за ", 0), 0u) << lines[2];
        } else {
            EXPECT_EQ(lines.size(), 1u);
        }
        EXPECT_EQ(harness.Panel(3), "");
        EXPECT_TRUE(Idle(harness));
        EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
    }
}

// The technician is at the next player while a flash runs: its end, whole or failed,
// asks for attention unless the window is already in front.
TEST(Serving, ATransfersEndAsksForAttentionWhenTheWindowIsBehind)
{
    struct TCase {
        bool inFront;
        bool success;
        std::vector<TAttention> asked;
    };
    const TCase cases[] = {
        {false, true, {TAttention::TransferDone}},
        {false, false, {TAttention::TransferFailed}},
        {true, true, {}},
        {true, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.inFront ? "in front, " : "behind, ") + (c.success ? "whole" : "failed"));
        TFormHarness harness;
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
        TForm1& form = harness.Start();
        harness.View.InFront = c.inFront;
        Answer answer = Request(form, {"127.0.0.5", 40001});
        EXPECT_TRUE(harness.View.AttentionAsked.empty()) << "a transfer's start asks for nothing";
        answer.stream.reset();
        Complete(form, {"127.0.0.5", 40001}, c.success);
        EXPECT_EQ(harness.View.AttentionAsked, c.asked);
    }
}

// A ROM transfer runs for a player; the operator switches to a raw image and the same
// player port asks again. The raw transfer's end must not close the file that the ROM
// transfer still reads (under AddressSanitizer a freed file shows at once).
TEST(Serving, AnotherTransfersEndNeverClosesTheFileARomTransferReads)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    WriteBytes(harness.PathOf("fw.bin"), Payload(2000, 25));
    TForm1& form = harness.Start();
    const TPeerInfo player{"127.0.0.5", 40001};

    Answer rom = Request(form, player);
    ASSERT_TRUE(rom.grant);
    uint8_t first[100];
    ASSERT_EQ(rom.stream->Read(first, sizeof first), 100);
    harness.ChooseFirmware(harness.PathOf("fw.bin"));
    Answer raw = Request(form, player);
    ASSERT_TRUE(raw.grant);
    raw.stream.reset();
    Complete(form, player);

    std::vector<uint8_t> bytes(first, first + sizeof first);
    const auto rest = ReadAll(*rom.stream);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    EXPECT_EQ(bytes, kPayload);
    EXPECT_FALSE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
    rom.stream.reset();
    EXPECT_TRUE(CanOpenExclusively(harness.PathOf("162-rus.rom")));
}

// The hourglass has two holders: a transfer under way and the address command's pause.
// Neither one's end takes it from the other.
TEST(Serving, TheHourglassStaysWhileEitherHolderNeedsIt)
{
    for (const bool transferEndsFirst : {true, false}) {
        SCOPED_TRACE(transferEndsFirst ? "transfer ends first" : "address command ends first");
        TFormHarness harness;
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
        TForm1& form = harness.Start();
        Answer answer = Request(form, {"127.0.0.5", 40001});
        harness.Click(&TForm1::BitBtn2Click);
        ASSERT_TRUE(harness.View.Busy);
        ASSERT_FALSE(harness.View.AddressButtonEnabled);
        answer.stream.reset();
        if (transferEndsFirst) {
            Complete(form, {"127.0.0.5", 40001});
            EXPECT_TRUE(harness.View.Busy) << "the address command still waits";
            ASSERT_TRUE(PumpUntil(
                harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
            EXPECT_FALSE(harness.View.Busy);
        } else {
            ASSERT_TRUE(PumpUntil(
                harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
            EXPECT_TRUE(harness.View.Busy) << "the transfer still runs";
            Complete(form, {"127.0.0.5", 40001});
            EXPECT_FALSE(harness.View.Busy);
        }
    }
}

std::string PeerAddressOf(int request)
{
    return "127.0." + std::to_string(request / 250) + "." + std::to_string(request % 250);
}

const std::string kTestModeLine = "РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40";

// Every refused request adds lines; a flood of them must not grow the log for ever.
TEST(Serving, TheLogKeepsTheMostRecentTenThousandLines)
{
    TFormHarness harness;
    TForm1& form = harness.Start();
    harness.View.TestMode = true;
    const std::string firstLine = harness.Log().front();
    constexpr int Requests = 5600;
    for (int i = 0; i < Requests; ++i) {
        Answer answer = Request(form, {PeerAddressOf(i), 40001});
        ASSERT_FALSE(answer.grant);
    }
    ASSERT_GE(harness.View.LogDrops, 1);
    EXPECT_EQ(harness.View.LinesAfterLastDrop, static_cast<size_t>(TForm1::LogLineLimit));
    EXPECT_GE(harness.Log().size(), static_cast<size_t>(TForm1::LogLineLimit));
    EXPECT_LT(harness.Log().size(), static_cast<size_t>(TForm1::LogLineCeiling));
    EXPECT_NE(harness.Log().front(), firstLine);
    EXPECT_EQ(harness.Log()[harness.Log().size() - 2], "Адрес плеера: " + PeerAddressOf(Requests - 1));
    EXPECT_EQ(harness.Log().back(), kAskedLine);
    // A text of several lines counts each of them: at the next drop the log holds the
    // limit exactly, not a line more.
    WriteRom(harness.PathOf("multi.rom"), GoodHeader(), kPayload);
    harness.View.TestMode = false;
    harness.ChooseFirmware(harness.PathOf("multi.rom"));
    EXPECT_EQ(harness.Log()[harness.Log().size() - 2], "Готов к загрузке на плеер . . .");
    EXPECT_EQ(harness.Log().back(), "Файл прошивки цел: плеер получит 70\u00A0001\u00A0байт");
    harness.View.TestMode = true;
    const int dropsBefore = harness.View.LogDrops;
    for (int i = Requests; i < Requests + TForm1::LogLineCeiling && harness.View.LogDrops == dropsBefore; ++i)
        Request(form, {PeerAddressOf(i), 40001});
    ASSERT_EQ(harness.View.LogDrops, dropsBefore + 1);
    EXPECT_EQ(harness.View.LinesAfterLastDrop, static_cast<size_t>(TForm1::LogLineLimit));
}

// A text control pays for every edit at its top about what laying out all of its text
// costs, so the oldest lines go a thousand at a time, and the newest 10,000 always stay.
TEST(Serving, TheLogDropsItsOldestLinesInOneEditAtElevenThousand)
{
    struct Case {
        size_t appended; // lines added to the log since the start, start-up lines included
        size_t kept;
        int drops;
    };
    for (const Case& c :
        {Case{10999, 10999, 0}, Case{11000, 10000, 1}, Case{11001, 10001, 1}, Case{11999, 10999, 1}, Case{12000, 10000, 2}}) {
        SCOPED_TRACE(c.appended);
        TFormHarness harness;
        TForm1& form = harness.Start();
        harness.View.TestMode = true;
        const size_t atStart = harness.Log().size();
        const std::string firstStartLine = harness.Log().front();
        const size_t toAdd = c.appended - atStart;
        // "Помощь" without its document adds one line, each refused request three (the test
        // line, the player's address, the name it asked for): the presses first, so that a
        // player's lines end the log.
        const size_t presses = toAdd % 3;
        for (size_t press = 0; press < presses; ++press)
            harness.Click(&TForm1::BitBtn3Click);
        const int requests = static_cast<int>(toAdd / 3);
        for (int i = 0; i < requests; ++i)
            Request(form, {PeerAddressOf(i), 40001});

        ASSERT_EQ(harness.Log().size(), c.kept);
        EXPECT_EQ(harness.View.LogDrops, c.drops);
        EXPECT_EQ(harness.Log().back(), kAskedLine);
        // The oldest line kept is the one that stood right behind the last line dropped.
        const size_t firstKept = c.appended - c.kept;
        if (firstKept >= atStart + presses) {
            const size_t ofRequests = firstKept - atStart - presses;
            const std::string lines[]
                = {kTestModeLine, "Адрес плеера: " + PeerAddressOf(static_cast<int>(ofRequests / 3)), kAskedLine};
            EXPECT_EQ(harness.Log().front(), lines[ofRequests % 3]);
        } else {
            EXPECT_EQ(harness.Log().front(), firstStartLine);
        }
    }
}

TEST(Ticker, ItCountsUpToThirtyTwoBarsAndStartsAgain)
{
    TFormHarness harness;
    harness.Start();
    for (int tick = 1; tick <= 70; ++tick) {
        harness.Click(&TForm1::Timer1Timer);
        const int bars = tick % 33;
        ASSERT_EQ(harness.Panel(3), std::string(static_cast<size_t>(bars), '|')) << "tick " << tick;
    }
}

// ---------------------------------------------------------------------------------------
// Whole transfers to a player on loopback

struct FetchCase {
    const char* name;
    std::string fileName;
    bool rom;
    std::string startLine;
};

void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServingOverLoopback : public testing::TestWithParam<FetchCase> { };

TEST_P(ServingOverLoopback, ThePlayerReceivesExactlyTheImageTwiceInARow)
{
    const FetchCase& c = GetParam();
    TFormHarness harness;
    const std::vector<uint8_t> payload = Payload(100000 + 7, 24);
    const std::string path = harness.PathOf(c.fileName);
    if (c.rom)
        WriteRom(path, GoodHeader(), payload);
    else
        WriteBytes(path, payload);
    harness.Start();
    harness.ChooseFirmware(path);
    ASSERT_TRUE(harness.ServerActive());

    // The second fetch shows that the first one let go of the file.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t before = harness.Log().size();
        const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort());
        ASSERT_TRUE(fetch.completed) << fetch.errorCode << " " << fetch.errorText;
        EXPECT_TRUE(PumpUntil(
            harness.View, [&] { return harness.Log().size() >= before + 6; }, 10000));
        EXPECT_EQ(fetch.bytes, payload);
        auto lines = harness.LogSince(before);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[5].rfind("Плеер 127.0.0.1: передано 100\u00A0007\u00A0байт за ", 0), 0u) << lines[5];
        lines.pop_back();
        EXPECT_EQ(lines,
            (std::vector<std::string>{
                c.startLine, "Адрес плеера: 127.0.0.1", "Плеер запросил файл: any-name-at-all.img", kFinished, kKeepOn}));
        EXPECT_TRUE(Idle(harness));
        EXPECT_EQ(harness.Panel(3), "");
        EXPECT_TRUE(CanOpenExclusively(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ServingOverLoopback,
    testing::Values(FetchCase{"Rom", "fw.rom", true, "Начата  загрузка прошивки 2.17.3 в плеер"},
        FetchCase{"UpperCaseRom", "FW.ROM", true, "Начата  загрузка прошивки 2.17.3 в плеер"},
        FetchCase{"Raw", "fw.bin", false, "Начата  загрузка прошивки fw.bin в плеер"},
        FetchCase{"UpperCaseRaw", "FW.BIN", false, "Начата  загрузка прошивки FW.BIN в плеер"}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

TEST(ServingOverLoopback, TestModeRefusesThePlayerAndReportsIt)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    harness.Start();
    harness.View.TestMode = true;
    const size_t before = harness.Log().size();

    const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort());

    EXPECT_EQ(fetch.errorCode, 2); // access violation
    EXPECT_EQ(harness.LogSince(before),
        (std::vector<std::string>{"РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40", "Адрес плеера: 127.0.0.1",
            "Плеер запросил файл: any-name-at-all.img"}));
    EXPECT_TRUE(Idle(harness)) << "no transfer runs, so neither the hourglass nor the ticker";
    EXPECT_TRUE(harness.ServerActive());
}

// The operator pressed "Выход" with "Тест" ticked while a player kept asking: once the
// window is destroyed its box is gone and reads as unticked, and still no firmware may go.
TEST(ServingOverLoopback, NoPlayerIsServedOnceTheWindowIsDestroyed)
{
    TFormHarness harness;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), kPayload);
    harness.Start();
    harness.View.TestMode = true;
    const int port = harness.ServerPort();
    ASSERT_TRUE(harness.ServerActive());

    harness.Click(&TForm1::FormDestroy);
    harness.View.TestMode = false;
    const size_t before = harness.Log().size();
    const TFetchResult fetch = FetchOverLoopback(harness.View, port);

    EXPECT_TRUE(fetch.bytes.empty()) << fetch.bytes.size() << " bytes of firmware went out";
    EXPECT_FALSE(fetch.completed);
    EXPECT_FALSE(harness.ServerActive());
    EXPECT_TRUE(harness.LogSince(before).empty());
}

// A player that gives up mid-way: the operator is told that the firmware did not arrive
// whole, and that another try is worth it.
TEST(ServingOverLoopback, APlayerThatGivesUpEndsWithTheInterruptedLine)
{
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), Payload(200000, 26));
    harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort(), 20);
    EXPECT_FALSE(fetch.completed);
    const auto interrupted = [&] {
        const auto& log = harness.Log();
        return std::find(log.begin(), log.end(), kInterrupted) != log.end();
    };
    EXPECT_TRUE(PumpUntil(harness.View, interrupted, 10000)) << harness.Log().back();
    EXPECT_TRUE(Idle(harness));
    EXPECT_TRUE(CanOpenExclusively(path));
    EXPECT_TRUE(harness.ServerActive()) << "a player's own failure says nothing against the image";
}

// The image written over with a damaged copy after its check, as a technician's copy
// gone wrong: the request that finds it out says so, and the choice is void, as when
// the check at choice finds an image damaged. No «Повторите загрузку!» then: another
// try would meet the same damage.
struct SpoiltCase {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    // Whether the request is granted before the damage shows (in the payload) or
    // refused at once (in the header).
    bool granted;
};

void MarkWrittenAgain(const std::string& path)
{
    // A copy over the file changes its time; set it apart so that coarse clocks agree.
    std::filesystem::last_write_time(
        Utf8ToPath(path), std::filesystem::last_write_time(Utf8ToPath(path)) + std::chrono::seconds(5));
}

class SpoiltAfterItsCheck : public testing::TestWithParam<SpoiltCase> { };

TEST_P(SpoiltAfterItsCheck, TheLoaderSaysSoGoesOffAndAsksForTheFileAgain)
{
    const SpoiltCase& c = GetParam();
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), Payload(200000, 27));
    harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    ASSERT_EQ(harness.Panel(1), "ON");
    c.spoil(path);
    MarkWrittenAgain(path);
    const size_t before = harness.Log().size();

    const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort());

    EXPECT_FALSE(fetch.completed);
    EXPECT_TRUE(fetch.bytes.empty()) << fetch.bytes.size() << " bytes of a damaged image reached the player";
    EXPECT_NE(fetch.errorCode, -1) << "the player was left to time out instead of hearing the refusal";
    const auto refused = [&] { return !harness.ServerActive() && Idle(harness); };
    ASSERT_TRUE(PumpUntil(harness.View, refused, 10000)) << harness.Log().back();
    const std::vector<std::string> lines = harness.LogSince(before);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
        "Файл прошивки повреждён: при загрузке в плеер он оказался испорчен — видимо, его изменили или заменили после "
        "выбора. Выберите файл снова кнопкой «Файл rom».");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kInterrupted), 0);
    EXPECT_EQ(harness.Panel(1), "OFF");
    EXPECT_EQ(harness.Panel(2), "Файл прошивки не загружен . . .");
    EXPECT_TRUE(CanOpenExclusively(path));

    // The technician puts a good copy back and chooses it: the loader serves it whole.
    const std::vector<uint8_t> payload = Payload(100000, 28);
    WriteRom(path, GoodHeader(), payload);
    harness.ChooseFirmware(path);
    ASSERT_TRUE(harness.ServerActive());
    EXPECT_EQ(harness.Panel(1), "ON");
    const TFetchResult again = FetchOverLoopback(harness.View, harness.ServerPort());
    EXPECT_TRUE(again.completed);
    EXPECT_EQ(again.bytes, payload);
}

INSTANTIATE_TEST_SUITE_P(Images, SpoiltAfterItsCheck,
    testing::Values(SpoiltCase{"CutShortInItsPayload",
                        [](const std::string& path) {
                            std::filesystem::resize_file(Utf8ToPath(path), std::filesystem::file_size(Utf8ToPath(path)) - 1000);
                        },
                        true},
        SpoiltCase{"DamagedInItsPayload",
            [](const std::string& path) {
                auto bytes = ReadBytes(path);
                bytes[bytes.size() * 7 / 10] ^= 0x5A;
                WriteBytes(path, bytes);
            },
            true},
        SpoiltCase{
            "NoLongerAZlibStream", [](const std::string& path) { WriteBytes(path, std::vector<uint8_t>(4096, 0x5A)); }, false}),
    [](const testing::TestParamInfo<SpoiltCase>& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Written to, or replaced by another copy, while its checked copy goes out (Windows' share
// mode keeps either from happening there): the transfer ends before the last block, and
// the log says which, for neither makes the file damaged.
struct ChangedWhileServedCase {
    const char* name;
    std::function<void(const std::string& path)> change;
    std::string line;
};

class ChangedWhileServed : public testing::TestWithParam<ChangedWhileServedCase> { };

TEST_P(ChangedWhileServed, SaysWhatHappenedToTheFileAndGoesOff)
{
    const ChangedWhileServedCase& c = GetParam();
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), Payload(200000, 29));
    harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    int acks = 0;
    const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort(), 0, [&] {
        if (++acks == 10)
            c.change(path);
    });

    EXPECT_FALSE(fetch.completed);
    EXPECT_LT(fetch.bytes.size(), 200000u);
    const auto refused = [&] { return !harness.ServerActive() && Idle(harness); };
    ASSERT_TRUE(PumpUntil(harness.View, refused, 10000)) << harness.Log().back();
    EXPECT_EQ(harness.Log().back(), c.line);
    EXPECT_EQ(std::count(harness.Log().begin(), harness.Log().end(), kInterrupted), 0);
    EXPECT_EQ(harness.Panel(1), "OFF");
    EXPECT_EQ(harness.Panel(2), "Файл прошивки не загружен . . .");
}

INSTANTIATE_TEST_SUITE_P(Images, ChangedWhileServed,
    testing::Values(ChangedWhileServedCase{"WrittenTo", MarkWrittenAgain,
                        "Файл прошивки изменяли во время загрузки в плеер, и конец прошивки плеер не получил. Дождитесь, "
                        "пока его запись закончится. Выберите файл снова кнопкой «Файл rom»."},
        ChangedWhileServedCase{"ReplacedByANewerCopy",
            [](const std::string& path) {
                // A newer copy saved beside it and renamed over it, as file managers and
                // archivers do: the name leads to another file, whole.
                const std::string newer = path + ".new";
                WriteRom(newer, GoodHeader(), Payload(150000, 32));
                std::filesystem::rename(Utf8ToPath(newer), Utf8ToPath(path));
            },
            "Файл прошивки заменили другим или переместили во время загрузки в плеер, и конец прошивки плеер не получил. "
            "Выберите файл снова кнопкой «Файл rom»."}),
    [](const testing::TestParamInfo<ChangedWhileServedCase>& info) { return std::string(info.param.name); });
#endif

// The chosen image taken away after its check (deleted, or its stick pulled out), or held
// by another program: the player hears why, the log names the file, the choice is void,
// and the same file chosen again once it is back is served whole.
TEST(ServingOverLoopback, AnImageGoneAfterItsCheckIsNamedRefusedAndServedOnceChosenAgain)
{
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "bin" : "rom");
        TFormHarness harness;
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(1000, 40));
        harness.Start();
        const std::string path = harness.PathOf(raw ? "fw.bin" : "fw.rom");
        const std::vector<uint8_t> payload = Payload(30000, 41);
        auto write = [&] { raw ? WriteBytes(path, payload) : WriteRom(path, GoodHeader(), payload); };
        write();
        harness.ChooseFirmware(path);
        ASSERT_EQ(harness.Panel(1), "ON");
        std::filesystem::remove(Utf8ToPath(path));
        const size_t before = harness.Log().size();

        const TFetchResult fetch = FetchOverLoopback(harness.View, harness.ServerPort());

        EXPECT_EQ(fetch.errorCode, 1);
        EXPECT_EQ(fetch.errorText, "File not found");
        ASSERT_TRUE(PumpUntil(harness.View, [&] { return !harness.ServerActive(); }, 10000));
        EXPECT_EQ(harness.LogSince(before),
            (std::vector<std::string>{"Адрес плеера: 127.0.0.1", "Плеер запросил файл: any-name-at-all.img",
                "Файл прошивки " + path
                    + " пропал: его удалили, переименовали или унесли после выбора, и плеер получил отказ. Положите файл на "
                      "место и выберите его снова кнопкой «Файл rom»."}));
        EXPECT_EQ(harness.Panel(1), "OFF");
        EXPECT_EQ(harness.Panel(2), "Файл прошивки не загружен . . .");
        EXPECT_TRUE(Idle(harness));

        write();
        harness.ChooseFirmware(path);
        ASSERT_TRUE(harness.ServerActive());
        EXPECT_EQ(harness.Panel(1), "ON");
        const TFetchResult again = FetchOverLoopback(harness.View, harness.ServerPort());
        EXPECT_TRUE(again.completed);
        EXPECT_EQ(again.bytes, payload);
    }
}

// Another image chosen while the damaged one was going out: the damage of the older one
// voids nothing, and the next request gets the newer one.
TEST(Serving, ADamagedImageNoLongerChosenLeavesTheNewChoiceAlone)
{
    TFormHarness harness;
    const std::string older = harness.PathOf("162-rus.rom");
    WriteRom(older, GoodHeader(), Payload(200000, 30));
    TForm1& form = harness.Start();
    const TPeerInfo player{"127.0.0.1", 4000};
    Answer answer = Request(form, player);
    ASSERT_TRUE(answer.grant);
    const std::string newer = harness.PathOf("other.rom");
    WriteRom(newer, GoodHeader(), Payload(1000, 31));
    harness.ChooseFirmware(newer);
    const size_t before = harness.Log().size();

    form.TrivialFTPServer1TransferFailure(*form.TrivialFTPServer1, player, std::make_exception_ptr(EImageDamaged()));
    answer.stream.reset();
    Complete(form, player, false);

    EXPECT_EQ(harness.LogSince(before).front(), kInterrupted);
    EXPECT_TRUE(harness.ServerActive());
    EXPECT_EQ(harness.Panel(1), "ON");
    EXPECT_EQ(harness.Panel(2), newer);
}

} // namespace
} // namespace quarnel::test
