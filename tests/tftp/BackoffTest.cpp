// Resends that back off: the waits a silent peer gets, in both directions and at the
// real figures (a scripted peer's silence costs no time, so the schedule is read off the
// waits the loop asks for, not off the clock); answers that move nothing keep the wait
// where it had got to; no single wait is long enough to keep a transfer from seeing that
// its server is gone. Then the same through a real server and socket, with the schedule
// shrunk so that the clock can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedPeer.h"
#include "ServerFixture.h"
#include "tftp/RetransmitSchedule.h"
#include "tftp/TransferLoop.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

// ---- the schedule's own figures ----

struct ScheduleCase {
    const char* name;
    TRetransmitSchedule schedule;
    std::vector<int> waits; // what a silent peer gets, one send before each
};

class ScheduleFigures : public ::testing::TestWithParam<ScheduleCase> { };

TEST_P(ScheduleFigures, WaitsOfASilentPeer)
{
    const ScheduleCase& c = GetParam();
    EXPECT_EQ(c.schedule.WaitsOfASilentPeer(), c.waits);
}

INSTANTIATE_TEST_SUITE_P(Table, ScheduleFigures,
    ::testing::Values(ScheduleCase{"production", {}, {1500, 3000, 6000, 6000, 6000, 6000, 6000, 6000}},
        // The ceiling is not a power of two of the first wait: the doubling stops at it.
        ScheduleCase{"ceiling_between_doublings", {.FirstWaitMs = 100, .LongestWaitMs = 300, .GiveUpAfterMs = 1000},
            {100, 200, 300, 300, 100}},
        ScheduleCase{"no_back_off", {.FirstWaitMs = 1500, .LongestWaitMs = 1500, .GiveUpAfterMs = 4500}, {1500, 1500, 1500}},
        ScheduleCase{"give_up_inside_the_first_wait", {.FirstWaitMs = 1500, .LongestWaitMs = 6000, .GiveUpAfterMs = 1000},
            {1000}},
        // Doubling a long wait must not overflow into a short or negative one.
        ScheduleCase{"huge_ceiling", {.FirstWaitMs = 1 << 29, .LongestWaitMs = 2000000000, .GiveUpAfterMs = 2000000000},
            {1 << 29, 1 << 30, 2000000000 - (1 << 29) - (1 << 30)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the loop against a scripted peer ----

// Notes, for every packet the loop sends, the time it then asks to listen in silence and
// the first wait it asks for; only for peers whose replies come at once.
class TimelinePeer : public ScriptedPeer {
public:
    std::vector<int> silenceAfterSend;
    std::vector<int> firstWaitAfterSend;

    void Send(const uint8_t* data, size_t size) override
    {
        silenceAfterSend.push_back(0);
        firstWaitAfterSend.push_back(0);
        ScriptedPeer::Send(data, size);
    }

    int32_t Receive(uint8_t* buffer, int32_t capacity, int timeoutMs, TIPv4Endpoint& sender,
        std::chrono::steady_clock::time_point waitStart) override
    {
        if (!firstWaitAfterSend.empty() && firstWaitAfterSend.back() == 0) {
            firstWaitAfterSend.back() = timeoutMs;
        }
        const int32_t size = ScriptedPeer::Receive(buffer, capacity, timeoutMs, sender, waitStart);
        if (size == 0 && !silenceAfterSend.empty()) {
            silenceAfterSend.back() += timeoutMs;
        }
        return size;
    }
};

struct SilentCase {
    const char* name;
    TTransferDirection direction;
    int32_t requestedBlockSize;
    std::string packet; // what goes out again and again
    bool lastBlock; // the send direction's only block is out: giving up is a normal end
};

class SilentPeer : public ::testing::TestWithParam<SilentCase> { };

TEST_P(SilentPeer, HearsThePacketAfterEachWaitAndThenTimeout)
{
    const SilentCase& c = GetParam();
    TMemoryStream stream(std::vector<uint8_t>(c.lastBlock ? 100 : 2000, 'p'));
    TimelinePeer peer;
    TTransferLoop loop(peer, stream, Settings(c.direction, c.requestedBlockSize));
    loop.Run();

    std::vector<std::string> expected(8, c.packet);
    if (!c.lastBlock) {
        expected.push_back(ErrorPacket(4, "Timeout"));
    }
    EXPECT_EQ(peer.sent, expected);
    // Silence after each send of the packet: 40.5 s in all since its first send.
    const std::vector<int> silence{1500, 3000, 6000, 6000, 6000, 6000, 6000, 6000};
    EXPECT_EQ(std::vector<int>(peer.silenceAfterSend.begin(), peer.silenceAfterSend.begin() + 8), silence);
    ASSERT_FALSE(peer.waits.empty());
    EXPECT_LE(*std::max_element(peer.waits.begin(), peer.waits.end()), 1500)
        << "a single wait that long keeps a stopped server waiting for the transfer";
    EXPECT_EQ(loop.EndFlag(), c.lastBlock);
}

INSTANTIATE_TEST_SUITE_P(Directions, SilentPeer,
    ::testing::Values(SilentCase{"send", TTransferDirection::Send, 0, Data(1, std::string(512, 'p')), false},
        SilentCase{"send_last_block", TTransferDirection::Send, 0, Data(1, std::string(100, 'p')), true},
        SilentCase{"send_option_ack", TTransferDirection::Send, 1024, Oack("1024"), false},
        SilentCase{"receive", TTransferDirection::Receive, 0, Ack(0), false},
        SilentCase{"receive_option_ack", TTransferDirection::Receive, 1024, Oack("1024"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Silent twice, then one answer that moves nothing, then silent for good: the answer
// makes the packet go out at once, and the wait after that goes on where the back-off
// had got to.
struct StaleCase {
    const char* name;
    TTransferDirection direction;
    std::string stale; // the answer that moves nothing
    std::string packet;
};

class StaleAnswer : public ::testing::TestWithParam<StaleCase> { };

TEST_P(StaleAnswer, NeitherShortensTheNextWaitNorAddsTime)
{
    const StaleCase& c = GetParam();
    TMemoryStream stream(std::vector<uint8_t>(2000, 's'));
    TimelinePeer peer;
    int sends = 0;
    peer.onSend = [&](const std::string&) {
        if (++sends == 3) {
            peer.reply(c.stale);
        }
    };
    TTransferSettings settings = Settings(c.direction);
    settings.Schedule = {.FirstWaitMs = 100, .LongestWaitMs = 400, .GiveUpAfterMs = 2000, .WakeUpMs = 10000};
    TTransferLoop loop(peer, stream, settings);
    loop.Run();

    // 100 + 200 silent, 400 answered at once, then 400 four times and the 100 left.
    const std::vector<int> waits{100, 200, 400, 400, 400, 400, 400, 100};
    const std::vector<int> silence{100, 200, 0, 400, 400, 400, 400, 100};
    std::vector<std::string> expected(waits.size(), c.packet);
    expected.push_back(ErrorPacket(4, "Timeout"));
    EXPECT_EQ(peer.sent, expected);
    EXPECT_EQ(std::vector<int>(peer.firstWaitAfterSend.begin(), peer.firstWaitAfterSend.end() - 1), waits);
    EXPECT_EQ(std::vector<int>(peer.silenceAfterSend.begin(), peer.silenceAfterSend.end() - 1), silence);
}

INSTANTIATE_TEST_SUITE_P(Directions, StaleAnswer,
    ::testing::Values(StaleCase{"send_old_ack", TTransferDirection::Send, Ack(0), Data(1, std::string(512, 's'))},
        StaleCase{"receive_old_data", TTransferDirection::Receive, Data(0, std::string(512, 'o')), Ack(0)}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer that moves the transfer on starts the next packet at the first wait again.
TEST(Progress, StartsTheNextPacketAtTheFirstWait)
{
    TMemoryStream stream(std::vector<uint8_t>(700, 'n'));
    TimelinePeer peer;
    int sends = 0;
    peer.onSend = [&](const std::string&) {
        if (++sends == 4) {
            peer.reply(Ack(1));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    ASSERT_EQ(peer.sent.size(), 4 + 8u) << "block 1 four times, then block 2 as to a silent peer";
    EXPECT_EQ(peer.sent[4], Data(2, std::string(188, 'n')));
    EXPECT_EQ(std::vector<int>(peer.silenceAfterSend.begin(), peer.silenceAfterSend.begin() + 6),
        (std::vector<int>{1500, 3000, 6000, 0, 1500, 3000}));
    EXPECT_TRUE(loop.EndFlag());
}

// ---- through a real server on loopback ----

long long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// 200, 400, 800, 800 and 800 ms: give up 3 s after the first send.
constexpr TRetransmitSchedule Shrunk{.FirstWaitMs = 200, .LongestWaitMs = 800, .GiveUpAfterMs = 3000, .WakeUpMs = 1500};
const std::vector<long long> ShrunkGaps{200, 400, 800, 800, 800};

class BackOffServer : public ServerTest { };

TEST_F(BackOffServer, SilentDownloaderGetsTheServersScheduleThenTimeout)
{
    server->RetransmitSchedule = Shrunk;
    const std::string payload = Pattern(2000);
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    std::vector<Clock::time_point> sends;
    for (size_t i = 0; i < ShrunkGaps.size(); ++i) {
        ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512))) << "send " << i + 1;
        sends.push_back(peer.lastArrival());
    }
    ASSERT_TRUE(peer.expectError(4, "Timeout"));
    sends.push_back(peer.lastArrival());
    // Each wait at least as scheduled. How much longer a send came is left to load: the
    // gaps themselves are the scripted clock's test above, and a server that waited
    // longer than this schedule would not get five sends into its 3 s. The last gap may
    // come out shorter: the time without progress runs from the first send, and
    // whatever the sends ran late is gone from it.
    for (size_t i = 0; i + 1 < ShrunkGaps.size(); ++i) {
        EXPECT_GE(MsBetween(sends[i], sends[i + 1]), ShrunkGaps[i] - 20) << "before send " << i + 2;
    }
    EXPECT_GE(MsBetween(sends.front(), sends.back()), 3000 - 20);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
}

TEST_F(BackOffServer, SilentUploaderGetsTheServersScheduleThenTimeout)
{
    server->RetransmitSchedule = Shrunk;
    accept();
    TestPeer peer(port);
    peer.sendWrq("up.bin");
    for (size_t i = 0; i < ShrunkGaps.size(); ++i) {
        ASSERT_TRUE(peer.expectAck(0)) << "send " << i + 1;
    }
    ASSERT_TRUE(peer.expectError(4, "Timeout"));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
    EXPECT_TRUE(completions[0].writeOperation);
}

TEST_F(BackOffServer, SilentPeerAfterTheLastBlockGetsItAsScheduledAndNoError)
{
    server->RetransmitSchedule = Shrunk;
    serve("last");
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    for (size_t i = 0; i < ShrunkGaps.size(); ++i) {
        ASSERT_TRUE(peer.expectData(1, "last")) << "send " << i + 1;
    }
    ASSERT_TRUE(waitForCompletions(1, 3000));
    EXPECT_TRUE(completions[0].success);
    EXPECT_TRUE(peer.expectSilence(300));
}

TEST_F(BackOffServer, PeerRepeatingAnOldAckIsCutOffWhenTheTimeWithoutProgressIsOver)
{
    // One stale ACK every 150 ms: each is answered with the block at once, so no wait is
    // ever silent and the back-off never grows; only the 3 s without progress end this.
    server->RetransmitSchedule = Shrunk;
    const std::string payload = Pattern(2000);
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512, 512)));
    const auto firstSend = peer.lastArrival();
    const std::string data2 = PackWord(OpData) + PackWord(2) + payload.substr(512, 512);
    const auto [other, resends] = RepeatAckOne(peer, data2, 150, 60);
    ASSERT_TRUE(other) << "still served after " << resends << " stale ACKs";
    EXPECT_TRUE(SameBytes(BuildErrorPacket(4, "Timeout"), other->bytes));
    EXPECT_GE(resends, 8) << "more than the sends a silent peer gets";
    // Not before the time without progress is over; a clock that the stale ACKs set back
    // would never end, and the 60 of them would run out first.
    EXPECT_GE(MsBetween(firstSend, other->arrived), 3000 - 20);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
}

TEST_F(BackOffServer, PeerThatPausesLongerThanThreeWaitsIsStillServed)
{
    // Silent through four sends of block 2 (1.4 s of the 3 s), then it acknowledges.
    server->RetransmitSchedule = Shrunk;
    const std::string payload = Pattern(1200);
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    peer.sendAck(1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(peer.expectData(2, payload.substr(512, 512))) << "send " << i + 1;
    }
    peer.sendAck(2);
    ASSERT_TRUE(peer.expectData(3, payload.substr(1024)));
    peer.sendAck(3);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

TEST_F(BackOffServer, DestroyingTheServerDuringALongWaitEndsItsTransferPromptly)
{
    // After the first send the transfer is in a wait of 30 s, far longer than the
    // destructor waits for it: ending promptly means within a slice of 1.5 s, and a
    // transfer that waited its wait out could not pass for prompt under any load.
    server->RetransmitSchedule = {.FirstWaitMs = 30000, .LongestWaitMs = 30000, .GiveUpAfterMs = 60000, .WakeUpMs = 1500};
    serve(Pattern(2000));
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, Pattern(2000).substr(0, 512)));
    const auto before = Clock::now();
    server.reset();
    EXPECT_LT(MsBetween(before, Clock::now()), 10000) << "the destructor waited for the transfer's wait";
    ASSERT_TRUE(peer.expectError(0, "Operation aborted")) << "not noticed within the peer's wait";
    EXPECT_LT(MsBetween(before, peer.lastArrival()), 10000) << "noticed only when the wait was over";
    EXPECT_TRUE(*served);
    EXPECT_TRUE(completions.empty());
}

} // namespace
