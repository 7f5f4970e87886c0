// The window's serving path under load: real players on loopback talk to TForm1's own
// server, through the recording view of the window's tests, while the run changes what
// the operator and the disk do between requests.
// After every step the log's new lines, the panels and the image file's state are
// compared with what the loader must show.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FormHarness.h"
#include "LoadSections.h"
#include "ProcessFigures.h"
#include "RawTftpClient.h"
#include "app/Form1.h"
#include "platform/MainThread.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::load {

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const std::string Finished = "Прошивка залита в плеер, подождите 3-5 минут ...";
const std::string KeepOn = "Не выключайте плеер, пока он не запустится.";
const std::string PeerLine = "Адрес плеера: 127.0.0.1";
const std::string TestLine = "РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40";
const std::string Interrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";
// The totals after a whole transfer carry its time and rate, which vary: an expected line
// ending in '*' stands for any line that begins with the text before it.
const std::string TotalsLine = "Плеер 127.0.0.1: передано *";

std::string AskedLine(const std::string& fileName)
{
    return "Плеер запросил файл: " + fileName;
}

bool LineMatches(const std::string& expected, const std::string& logged)
{
    if (!expected.empty() && expected.back() == '*')
        return logged.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return logged == expected;
}

bool LinesMatch(const Lines& expected, const Lines& logged)
{
    return expected.size() == logged.size()
        && std::equal(expected.begin(), expected.end(), logged.begin(), LineMatches);
}

void PumpFor(std::chrono::milliseconds span)
{
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        MainThread::CheckSynchronize(5);
    }
}

// Runs a player on its own thread while the main thread serves the requests, as the
// window's event loop does.
template <typename Result> Result WhilePumping(std::function<Result()> player, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto pending = std::async(std::launch::async, std::move(player));
    const auto deadline = Clock::now() + limit;
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && Clock::now() < deadline) {
        MainThread::CheckSynchronize(5);
    }
    return pending.get();
}

// The completion reaches the window through the hand-over once the transfer's thread
// has let go of the stream; wait for its line, bounded.
bool AwaitLine(test::TFormHarness& harness, const std::string& line, size_t since)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        for (const auto& logged : harness.LogSince(since)) {
            if (logged == line) {
                return true;
            }
        }
        PumpFor(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Joined(const Lines& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += (text.empty() ? "" : " | ") + line;
    }
    return text.empty() ? "(nothing)" : text;
}

class WindowRun {
public:
    WindowRun(Totals& totals, Report& report)
        : totals_(totals)
        , report_(report)
    {
        harness_.Port = 0;
        // The window's clock is the run's: every step comes ten seconds after the one
        // before, as a technician's do, however fast the run goes; within a step it
        // stands still, so that what the log counts as a flood does not hang on the speed
        // of the machine.
        harness_.Now = [this] { return Clock::time_point{} + std::chrono::hours(1000) + std::chrono::milliseconds(clockMs_.load()); };
        harness_.Start();
        image_ = harness_.PathOf("fw.rom");
        test::WriteRom(image_, test::GoodHeader(), payload_);
        harness_.ChooseFirmware(image_);
        startLine_ = "Начата  загрузка прошивки " + test::GoodHeader().FirmwareVersion + " в плеер";
    }

    // Players asking again from new ports while the first transfer holds the image: each
    // is served beside it (the image is shared by readers), then walks away after DATA 1.
    // The server gives those up on its own, and only then is the image free again.
    void RepeatedRequestsWhileTransferring()
    {
        NextStep();
        const size_t mark = harness_.Log().size();
        const TRetransmitSchedule usual = harness_.Form().TrivialFTPServer1->RetransmitSchedule;
        harness_.Form().TrivialFTPServer1->RetransmitSchedule = {.FirstWaitMs = 100, .LongestWaitMs = 200, .GiveUpAfterMs = 700};
        std::promise<void> transferStarted;
        FetchRequest slow = Request(&payload_);
        slow.ackDelay = std::chrono::milliseconds(15);
        slow.onTransferPort = [&](int) { transferStarted.set_value(); };
        auto started = transferStarted.get_future();
        auto running = std::async(std::launch::async, [slow] { return Fetch(slow); });
        const bool began
            = WhilePumping<bool>([&] { return started.wait_for(std::chrono::seconds(10)) == std::future_status::ready; });
        int served = 0;
        constexpr int Repeats = 5;
        for (int i = 0; began && i < Repeats; ++i) {
            const Exchange answer
                = WhilePumping<Exchange>([port = Port()] { return SendAndWait(port, ReadRequest("again.rom", "octet"), 3000); });
            served += IsFirstData(answer) ? 1 : 0;
        }
        const FetchResult first = WhilePumping<FetchResult>([&] { return running.get(); });
        const bool completed = AwaitLine(harness_, Finished, mark);
        const bool abandonedEnded = AwaitCount(Interrupted, Repeats, mark);
        harness_.Form().TrivialFTPServer1->RetransmitSchedule = usual;
        EndOfTheSecond();
        // The transfers run side by side, so their lines interleave: compare them as sets.
        // Six requests in one second are more than a person reads: the first three have
        // their lines, the rest are counted into the second's line. Every end has its own.
        Lines expected{startLine_, PeerLine, AskedLine(Request(nullptr).fileName), Finished, KeepOn, TotalsLine};
        for (int i = 0; i < Repeats; ++i) {
            if (i < 2)
                expected.insert(expected.end(), {startLine_, PeerLine, AskedLine("again.rom")});
            expected.insert(expected.end(), {Interrupted, TotalsLine});
        }
        expected.push_back(FloodLine(Repeats - 2));
        Count(first, payload_);
        Check("window: " + std::to_string(Repeats) + " players asking again during a transfer",
            std::to_string(served) + "/" + std::to_string(Repeats) + " served beside it, the first transfer "
                + (first.verified ? "byte-identical" : "BROKEN: " + first.failure),
            served == Repeats && first.verified && completed && abandonedEnded, mark, expected, /*anyOrder=*/true);
    }

    void TestModeOnAndOff()
    {
        NextStep();
        size_t mark = harness_.Log().size();
        harness_.View.TestMode = true;
        const Exchange answer
            = WhilePumping<Exchange>([port = Port()] { return SendAndWait(port, ReadRequest("any.img", "octet"), 3000); });
        PumpFor(std::chrono::milliseconds(50));
        Check("window: test mode on, a player asks", IsError(answer, 2) ? "refused with ERROR 2" : "NOT REFUSED",
            IsError(answer, 2), mark, {TestLine, PeerLine, AskedLine("any.img")});
        NextStep();
        mark = harness_.Log().size();
        harness_.View.TestMode = false;
        FetchAndCheck("window: test mode off again, a player fetches", payload_, mark, FetchedLines());
    }

    void ImageReplacedOnDisk()
    {
        NextStep();
        const size_t mark = harness_.Log().size();
        const std::vector<uint8_t> replacement = test::Payload(150001, 99);
        test::WriteRom(image_, test::GoodHeader(), replacement);
        FetchAndCheck("window: image replaced on disk between requests", replacement, mark, FetchedLines());
        payload_ = replacement;
    }

    void ImageDeletedOnDisk()
    {
        NextStep();
        size_t mark = harness_.Log().size();
        std::filesystem::remove(image_);
        const Exchange answer
            = WhilePumping<Exchange>([port = Port()] { return SendAndWait(port, ReadRequest("fw.rom", "octet"), 3000); });
        PumpFor(std::chrono::milliseconds(50));
        // The player hears that the file is not there, the log names it, and the choice is
        // void until the file is chosen again.
        const std::string gone = "Файл прошивки " + image_
            + " пропал: его удалили, переименовали или унесли после выбора, и плеер получил отказ. Положите файл на место "
              "и выберите его снова кнопкой «Файл rom».";
        Check("window: image deleted on disk, a player asks",
            IsError(answer, 1) ? "refused with ERROR 1" : "NOT REFUSED AS NOT FOUND", IsError(answer, 1) && harness_.Panel(1) == "OFF",
            mark, {PeerLine, AskedLine("fw.rom"), gone});
        NextStep();
        test::WriteRom(image_, test::GoodHeader(), payload_);
        harness_.ChooseFirmware(image_);
        mark = harness_.Log().size();
        FetchAndCheck("window: image back on disk and chosen again, a player fetches", payload_, mark, FetchedLines());
    }

    void Idle()
    {
        const bool idle = harness_.Panel(3).empty() && !harness_.View.TickerRunning && !harness_.View.Busy
            && harness_.Panel(1) == "ON" && harness_.Panel(2) == image_;
        report_.Row("window: panels and cursor after the last completion",
            "panel 1 \"" + harness_.Panel(1) + "\", panel 3 \"" + harness_.Panel(3) + "\", ticker "
                + (harness_.View.TickerRunning ? "running" : "stopped"),
            idle);
    }

    // A flood of refused requests, all in one second of the window's clock: the first
    // three write their lines, the rest are counted into one line, and the loader's
    // memory stays where it was.
    void FloodOfRefusals(int requests)
    {
        NextStep();
        const size_t mark = harness_.Log().size();
        harness_.View.TestMode = true;
        const int64_t before = ResidentKiB();
        const int answered = WhilePumping<int>(
            [port = Port(), requests] {
                int refused = 0;
                const std::vector<uint8_t> request = ReadRequest("any.img", "octet");
                for (int i = 0; i < requests; ++i)
                    refused += IsError(SendAndWait(port, request, 3000), 2) ? 1 : 0;
                return refused;
            },
            std::chrono::seconds(600));
        PumpFor(std::chrono::milliseconds(50));
        EndOfTheSecond();
        const int64_t after = ResidentKiB();
        harness_.View.TestMode = false;
        const size_t lines = harness_.Log().size();
        const Lines logged = harness_.LogSince(mark);
        const bool bounded = lines < static_cast<size_t>(TForm1::LogLineCeiling)
            && logged.size() == 3 * 3 + 1 && logged.back() == FloodLine(requests - 3);
        // Under AddressSanitizer freed blocks stay in its quarantine: shown, not judged.
#if defined(__SANITIZE_ADDRESS__)
        const bool memoryFlat = true;
#else
        const bool memoryFlat = after - before <= 8 * 1024;
#endif
        report_.Row("window: " + std::to_string(requests) + " refused requests (test mode)",
            std::to_string(answered) + " refused, log " + std::to_string(static_cast<int64_t>(lines)) + " lines, resident "
                + std::to_string(before) + " KiB before, " + std::to_string(after) + " KiB after",
            answered == requests && bounded && memoryFlat);
    }

private:
    // The next step, ten seconds of the window's clock after the last.
    void NextStep() { clockMs_ += 10000; }
    // The window's clock past the second under way, and its line written.
    void EndOfTheSecond()
    {
        clockMs_ += 1001;
        harness_.PassTime(1001);
    }
    static std::string FloodLine(int requests)
    {
        return "Поток запросов: за секунду пришло " + std::to_string(requests) + "; откуда: 127.0.0.1";
    }

    FetchRequest Request(const std::vector<uint8_t>* expected) const
    {
        FetchRequest request;
        request.serverPort = Port();
        request.fileName = "whatever-the-player-asks.img";
        request.expected = expected;
        return request;
    }

    int Port() const { return harness_.ServerPort(); }

    static bool IsFirstData(const Exchange& answer)
    {
        return answer.answered && answer.reply.size() >= 4 && answer.reply[1] == 3 && answer.reply[2] == 0 && answer.reply[3] == 1;
    }

    Lines FetchedLines() const
    {
        return {startLine_, PeerLine, AskedLine(Request(nullptr).fileName), Finished, KeepOn, TotalsLine};
    }

    // Waits, bounded, until the log has this line at least count times since the mark.
    bool AwaitCount(const std::string& line, int count, size_t since)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            const Lines logged = harness_.LogSince(since);
            if (std::count(logged.begin(), logged.end(), line) >= count)
                return true;
            PumpFor(std::chrono::milliseconds(10));
        }
        return false;
    }

    static bool IsError(const Exchange& answer, int code)
    {
        return answer.answered && answer.reply.size() >= 5 && answer.reply[1] == 5 && answer.reply[3] == code;
    }

    void Count(const FetchResult& result, const std::vector<uint8_t>& payload)
    {
        if (result.verified) {
            ++totals_.transfers;
            totals_.bytesVerified += static_cast<int64_t>(payload.size());
        }
    }

    void FetchAndCheck(const std::string& what, const std::vector<uint8_t>& expected, size_t mark, const Lines& lines)
    {
        FetchRequest request = Request(&expected);
        const FetchResult result = WhilePumping<FetchResult>([request] { return Fetch(request); });
        const bool completed = AwaitLine(harness_, Finished, mark);
        Count(result, expected);
        Check(what, result.verified ? "byte-identical" : "BROKEN: " + result.failure + result.errorText,
            result.verified && completed, mark, lines);
    }

    // The log must show exactly these new lines, and the image must be free again.
    void Check(const std::string& what, const std::string& held, bool ok, size_t mark, Lines expected, bool anyOrder = false)
    {
        Lines logged = harness_.LogSince(mark);
        if (anyOrder) {
            // A logged line that a '*' line stands for is compared as that line.
            for (std::string& line : logged) {
                for (const std::string& e : expected) {
                    if (e.back() == '*' && LineMatches(e, line))
                        line = e;
                }
            }
            std::sort(logged.begin(), logged.end());
            std::sort(expected.begin(), expected.end());
        }
        const bool logRight = LinesMatch(expected, logged);
        const bool onDisk = std::filesystem::exists(image_);
        const bool free = (!onDisk || test::CanOpenExclusively(image_))
            && DescriptorsOpenOn(image_) == 0;
        totals_.imageHandlesLeft += free ? 0 : 1;
        report_.Row(what,
            held + (logRight ? ", log as it must be" : ", LOG WRONG: " + Joined(logged))
                + (free ? ", image not locked" : ", IMAGE STILL LOCKED"),
            ok && logRight && free);
    }

    Totals& totals_;
    Report& report_;
    std::atomic<int64_t> clockMs_{0}; // the window's clock, read by the harness's form
    test::TFormHarness harness_;
    std::string image_;
    std::string startLine_;
    std::vector<uint8_t> payload_ = test::Payload(120001, 5);
};

} // namespace

void WindowServingPath(int refusals, Totals& totals, Report& report)
{
    WindowRun run(totals, report);
    run.RepeatedRequestsWhileTransferring();
    run.TestModeOnAndOff();
    run.ImageReplacedOnDisk();
    run.ImageDeletedOnDisk();
    run.Idle();
    run.FloodOfRefusals(refusals);
}

} // namespace quarnel::load
