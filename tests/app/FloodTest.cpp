// The window under a flood of requests from strangers that go silent: the log gets one
// line a second for them instead of their lines, the player who asks next is served
// whole with its own lines, and a full table is said once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "LoopbackFetch.h"
#include "platform/MainThread.h"
#include "platform/Udp.h"
#include "tftp/Packets.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kPeerLine = "Адрес плеера: 127.0.0.1";
const std::string kFinished = "Прошивка залита в плеер, подождите 3-5 минут ...";
const std::string kInterrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";
const std::string kFull = "Все места для передач заняты плеерами, которые отвечают: новые запросы отклоняются, пока одна из "
                          "передач не закончится.";

// A peer on loopback that asks once and then does what a test tells it, serving the
// hand-over to the main thread while it waits.
class TPeer {
public:
    TPeer(TFormHarness& harness, int port)
        : harness_(harness)
        , port_(port)
    {
        client_.Host = "127.0.0.1";
        client_.Port = port;
        client_.BufferSize = static_cast<int>(buffer_.size());
        Send(port_, PackWord(OpReadRequest) + "fw.rom" + '\0' + "octet" + '\0');
    }

    // The next datagram's opcode and number (block or error code); 0, 0 when none came.
    std::pair<uint16_t, uint16_t> Next()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        do {
            MainThread::CheckSynchronize(0);
            harness_.View.RunDueWaits();
            TIPv4Endpoint sender;
            const int32_t size = client_.ReceiveBuffer(buffer_.data(), 2, sender);
            if (size >= 4) {
                from_ = sender.Port;
                return {UnpackWord(std::string_view(reinterpret_cast<const char*>(buffer_.data()), 2)),
                    UnpackWord(std::string_view(reinterpret_cast<const char*>(buffer_.data()) + 2, 2))};
            }
        } while (Clock::now() < deadline);
        return {0, 0};
    }

    void Ack(uint16_t block) { Send(from_, BuildAck(block)); }

private:
    void Send(int port, const std::string& bytes)
    {
        client_.SendTo("127.0.0.1", port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    TFormHarness& harness_;
    int port_;
    int from_ = 0;
    TUDPClient client_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(70000);
};

std::pair<uint16_t, uint16_t> Packet(uint16_t opcode, uint16_t number)
{
    return {opcode, number};
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& head)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(head, 0) == 0; }));
}

class Flood : public testing::Test {
protected:
    void SetUp() override
    {
        harness.Now = [this] { return now; };
        WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(3000, 41));
        harness.Start();
        ASSERT_TRUE(harness.ServerActive());
        before = harness.Log().size();
    }

    TFormHarness harness;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1000);
    size_t before = 0;
};

TEST_F(Flood, StrangersAreCountedIntoOneLineAndThePlayerAfterThemKeepsItsOwn)
{
    // Ends as the server reports them, counted on their way to the window.
    int ends = 0;
    auto& server = *harness.Form().TrivialFTPServer1;
    server.OnTransferComplete = [&ends, inner = server.OnTransferComplete](
                                    TTrivialFTPServer& sender, bool success, const TPeerInfo& peer, bool write) {
        ++ends;
        inner(sender, success, peer, write);
    };
    // More strangers than the table holds, all within one second of the window's clock.
    constexpr int strangers = 80;
    std::vector<std::unique_ptr<TPeer>> flood;
    for (int i = 0; i < strangers; ++i) {
        flood.push_back(std::make_unique<TPeer>(harness, harness.ServerPort()));
        ASSERT_EQ(flood.back()->Next(), Packet(OpData, 1)) << "stranger " << i;
    }
    // The first sixteen gave way to the last sixteen, each told as one that timed out.
    for (int i = 0; i < strangers - 64; ++i) {
        ASSERT_EQ(flood[static_cast<size_t>(i)]->Next(), Packet(OpError, 4)) << "stranger " << i;
    }
    ASSERT_TRUE(PumpUntil(harness.View, [&] { return ends == strangers - 64; }, 5000));
    EXPECT_EQ(server.RunningTransfers(), 64);
    const auto during = harness.LogSince(before);
    EXPECT_EQ(Count(during, kPeerLine), 3u) << "the flood's first requests, before it could be told from a player's";
    EXPECT_EQ(Count(during, kInterrupted), 0u);

    now += std::chrono::milliseconds(1000);
    harness.PassTime(1001);
    const auto summed = harness.LogSince(before);
    EXPECT_EQ(Count(summed, "Поток запросов: за секунду пришло 77, прервано без ответа 16; откуда: 127.0.0.1"), 1u);
    EXPECT_EQ(CountStartingWith(summed, "Поток запросов:"), 1u);

    // A quiet second later a player asks: its lines are its own, and it is served whole.
    now += std::chrono::milliseconds(2000);
    const size_t beforePlayer = harness.Log().size();
    const TFetchResult player = FetchOverLoopback(harness.View, harness.ServerPort());
    EXPECT_TRUE(player.completed);
    EXPECT_EQ(player.bytes, Payload(3000, 41));
    EXPECT_TRUE(PumpUntil(harness.View, [&] { return Count(harness.LogSince(beforePlayer), kFinished) == 1; }, 5000));
    // Its request took the place of the oldest stranger left, whose end, alone now, is
    // written as any failed transfer's.
    const auto playerLines = harness.LogSince(beforePlayer);
    EXPECT_EQ(Count(playerLines, kPeerLine), 1u);
    EXPECT_EQ(Count(playerLines, kFinished), 1u);
    EXPECT_EQ(CountStartingWith(playerLines, "Поток запросов:"), 0u);
}

TEST_F(Flood, AFullTableIsSaidOnceAndItsRefusalsAreCounted)
{
    harness.Form().TrivialFTPServer1->MaxTransfers = 2;
    // Two players that answer their first block and hold the second.
    std::vector<std::unique_ptr<TPeer>> players;
    for (int i = 0; i < 2; ++i) {
        players.push_back(std::make_unique<TPeer>(harness, harness.ServerPort()));
        ASSERT_EQ(players.back()->Next(), Packet(OpData, 1));
        players.back()->Ack(1);
        ASSERT_EQ(players.back()->Next(), Packet(OpData, 2));
    }
    std::vector<std::unique_ptr<TPeer>> refused;
    for (int i = 0; i < 6; ++i) {
        refused.push_back(std::make_unique<TPeer>(harness, harness.ServerPort()));
        ASSERT_EQ(refused.back()->Next(), Packet(OpError, 3)) << "refused " << i;
    }
    now += std::chrono::milliseconds(1000);
    harness.PassTime(1001);
    const auto lines = harness.LogSince(before);
    EXPECT_EQ(Count(lines, kFull), 1u);
    EXPECT_EQ(Count(lines, "Поток запросов: за секунду отклонено 5; откуда: 127.0.0.1"), 1u)
        << "two requests and the first refusal had lines of their own";
    for (auto& player : players) {
        player->Ack(2);
        ASSERT_EQ(player->Next(), Packet(OpData, 3));
        player->Ack(3);
        ASSERT_EQ(player->Next(), Packet(OpData, 4));
        player->Ack(4);
        ASSERT_EQ(player->Next(), Packet(OpData, 5));
        player->Ack(5);
        ASSERT_EQ(player->Next(), Packet(OpData, 6));
        player->Ack(6);
    }
    EXPECT_TRUE(PumpUntil(harness.View, [&] { return Count(harness.LogSince(before), kFinished) == 2; }, 5000));
}

} // namespace
} // namespace quarnel::test
