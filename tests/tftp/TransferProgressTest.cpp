// How far a send transfer has got, as the window learns it: on the main thread, at most
// ten times a second, with the size when the stream knew it, and once more with the final
// count just before the transfer's end is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "ServerFixture.h"
#include "firmware/DecompressionStream.h"
#include "platform/MainThread.h"
#include "tftp/TransferProgress.h"

using namespace quarnel;
using namespace quarnel::testing;
using namespace std::literals;

namespace {

// A clock the test moves by hand.
TTransferProgressMeter::Clock::time_point fakeNow{};
TTransferProgressMeter::Clock::time_point FakeClock()
{
    return fakeNow;
}

TEST(TransferProgressMeter, ReportsAtMostOncePerIntervalWithTheCountSoFar)
{
    fakeNow = TTransferProgressMeter::Clock::time_point{} + 1h;
    std::vector<std::pair<int, int64_t>> reports; // (ms since start, bytes)
    const auto start = fakeNow;
    TTransferProgressMeter meter(
        [&](int64_t done) {
            reports.emplace_back(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(fakeNow - start).count()), done);
        },
        &FakeClock);
    // A block every 7 ms for a little over a second.
    for (int n = 1; n <= 150; ++n) {
        fakeNow += 7ms;
        meter.Acknowledged(512);
    }
    EXPECT_EQ(meter.BytesDone(), 150 * 512);
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.front().first, 100) << "none before one interval has passed";
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].first - reports[i - 1].first, 100) << i;
        EXPECT_GT(reports[i].second, reports[i - 1].second) << i;
    }
    for (const auto& [ms, bytes] : reports) {
        EXPECT_EQ(bytes, ms / 7 * 512) << "the count at the moment of the report, at " << ms << " ms";
    }
    // 1050 ms: one report per 100 ms after the first interval, never more.
    EXPECT_LE(reports.size(), 10u);
    EXPECT_GE(reports.size(), 9u);
}

TEST(TransferProgressMeter, ABurstOfBlocksInOneIntervalGivesOneReport)
{
    fakeNow = TTransferProgressMeter::Clock::time_point{} + 2h;
    int reports = 0;
    TTransferProgressMeter meter([&](int64_t) { ++reports; }, &FakeClock);
    fakeNow += 150ms;
    for (int n = 0; n < 1000; ++n) {
        meter.Acknowledged(1468);
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(meter.BytesDone(), 1000 * 1468);
}

struct ProgressEvent {
    Clock::time_point at;
    int64_t done;
    std::optional<int64_t> total;
    size_t completionsBefore;
};

class TransferProgress : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        server->OnTransferProgress = [this](TTrivialFTPServer&, const TPeerInfo& peer, int64_t done, std::optional<int64_t> total) {
            EXPECT_TRUE(MainThread::IsMainThread());
            EXPECT_EQ(peer.PeerAddress, "127.0.0.1");
            events.push_back({Clock::now(), done, total, completions.size()});
        };
    }

    // Fetches with 512-byte blocks, acknowledging each after pauseMs during which the
    // main thread serves the hand-over; stops answering after stopAfter blocks (0: never).
    void Fetch(TestPeer& peer, const std::string& payload, int pauseMs, size_t stopAfter = 0)
    {
        peer.sendRrq("fw.bin");
        const size_t blocks = payload.size() / 512 + 1;
        for (size_t n = 1; n <= blocks; ++n) {
            ASSERT_TRUE(peer.expectData(static_cast<uint16_t>(n), payload.substr((n - 1) * 512, 512))) << n;
            if (n == stopAfter) {
                peer.sendError(0, "enough");
                return;
            }
            ServeMainThread(pauseMs);
            peer.sendAck(static_cast<uint16_t>(n));
        }
    }

    std::vector<ProgressEvent> events;
};

TEST_F(TransferProgress, SlowPeerSeesAtMostTenReportsASecondAndTheFinalCountBeforeTheEnd)
{
    const std::string payload = Pattern(60 * 512 + 100);
    serve(payload);
    TestPeer peer(port);
    const auto start = Clock::now();
    Fetch(peer, payload, 15);
    ASSERT_TRUE(waitForCompletions(1));
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(completions[0].success);

    ASSERT_GE(events.size(), 2u) << "a transfer of about a second reports along the way";
    const ProgressEvent& last = events.back();
    EXPECT_EQ(last.done, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(last.completionsBefore, 0u) << "the final count comes before the end is reported";
    for (const ProgressEvent& e : events) {
        EXPECT_EQ(e.total, static_cast<int64_t>(payload.size()));
        EXPECT_LE(e.done, static_cast<int64_t>(payload.size()));
    }
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_GE(events[i].done, events[i - 1].done) << i;
    }
    // Along the way at most one per 100 ms since the start; then the final one.
    const auto intervals = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    EXPECT_LE(static_cast<long long>(events.size() - 1), intervals);
}

TEST_F(TransferProgress, UnknownSizeGivesNoTotalAndTheFinalCountIsWhatWasSent)
{
    const std::string payload = Pattern(3000);
    // An inflating stream knows no size until it has read to its end.
    std::string packed(compressBound(static_cast<uLong>(payload.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(payload.data()),
                  static_cast<uLong>(payload.size()), 6),
        Z_OK);
    packed.resize(packedSize);
    TMemoryStream source(std::vector<uint8_t>(packed.begin(), packed.end()));
    server->OnReadFile = [&source](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        return TReadGrant{std::make_unique<TDecompressionStream>(source), std::nullopt};
    };
    TestPeer peer(port);
    Fetch(peer, payload, 0);
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_TRUE(completions[0].success);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().done, 3000);
    for (const ProgressEvent& e : events) {
        EXPECT_EQ(e.total, std::nullopt);
    }
}

TEST_F(TransferProgress, FailedTransferEndsWithHowFarThePeerConfirmed)
{
    const std::string payload = Pattern(10 * 512);
    serve(payload);
    TestPeer peer(port);
    Fetch(peer, payload, 0, 4); // three blocks acknowledged, then an ERROR instead of the fourth ACK
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().done, 3 * 512);
    EXPECT_EQ(events.back().completionsBefore, 0u);
    EXPECT_EQ(events.back().total, static_cast<int64_t>(payload.size()));
}

// The last ACK may be lost: the transfer still ends well, having sent everything.
TEST_F(TransferProgress, LostLastAckStillCountsEveryByteSent)
{
    const std::string payload = Pattern(700);
    // The last block is sent until the loader gives up on its ACK: shrink that wait.
    server->RetransmitSchedule = {.FirstWaitMs = 200, .LongestWaitMs = 400, .GiveUpAfterMs = 1500};
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("fw.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512)));
    ASSERT_TRUE(waitForCompletions(1, 8000));
    EXPECT_TRUE(completions[0].success);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().done, 700);
}

// A receive transfer has nothing to report; only the send direction raises the event.
TEST_F(TransferProgress, ReceiveTransfersRaiseNothing)
{
    accept();
    TestPeer peer(port);
    peer.sendWrq("up.bin");
    ASSERT_TRUE(peer.expectAck(0));
    peer.sendData(1, "short");
    ASSERT_TRUE(peer.expectAck(1));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(events.empty());
}

} // namespace
