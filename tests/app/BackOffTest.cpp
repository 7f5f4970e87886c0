// A player that stops answering partway: while the loader waits out its ever longer
// waits and sends the block again, the operator keeps seeing a transfer at work (the
// hourglass and the ticker); when it gives up, both stop and the log says the firmware
// did not arrive whole.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "platform/MainThread.h"
#include "platform/Udp.h"
#include "tftp/Packets.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kInterrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";

struct SilentPlayer {
    int repeats = 0; // sends of the block it never acknowledged
    bool busyAllAlong = true; // hourglass and ticker on whenever looked at while waiting
    int looks = 0;
    int errorCode = -1;
    std::string errorText;
};

// Takes and acknowledges blocks up to answered, then says nothing more, watching the
// view, until the loader's ERROR comes or limitMs pass.
SilentPlayer FetchThenFallSilent(TFormHarness& harness, int port, uint16_t answered, int limitMs)
{
    TUDPClient client;
    client.Host = "127.0.0.1";
    client.Port = port;
    std::vector<uint8_t> buffer(70000);
    client.BufferSize = static_cast<int>(buffer.size());
    const std::string request = PackWord(OpReadRequest) + "any-name-at-all.img" + '\0' + "octet" + '\0';
    client.SendTo("127.0.0.1", port, reinterpret_cast<const uint8_t*>(request.data()), request.size());

    SilentPlayer player;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        MainThread::CheckSynchronize(0);
        harness.View.RunDueWaits();
        TIPv4Endpoint sender;
        const int32_t size = client.ReceiveBuffer(buffer.data(), 5, sender);
        // Looked at only after a receive that brought nothing: the loader sends its ERROR
        // before it hands the end over, so a pass whose hand-over turned the hourglass
        // off receives that ERROR, and a look then would blame a loader that had already
        // given up.
        if (size <= 0) {
            if (player.repeats > 0) {
                ++player.looks;
                player.busyAllAlong = player.busyAllAlong && harness.View.Busy && harness.View.TickerRunning;
            }
            continue;
        }
        if (size < 4) {
            continue;
        }
        const std::string_view datagram(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size));
        const uint16_t opcode = UnpackWord(datagram.substr(0, 2));
        const uint16_t number = UnpackWord(datagram.substr(2, 2));
        if (opcode == OpError) {
            player.errorCode = number;
            player.errorText = std::string(datagram.substr(4, datagram.find('\0', 4) - 4));
            break;
        }
        if (opcode == OpData && number <= answered) {
            const std::string ack = BuildAck(number);
            client.SendTo("127.0.0.1", sender.Port, reinterpret_cast<const uint8_t*>(ack.data()), ack.size());
        } else if (opcode == OpData && number == answered + 1) {
            ++player.repeats;
        }
    }
    return player;
}

TEST(BackOff, HourglassAndTickerStayOnThroughTheWaitsAndStopWhenTheLoaderGivesUp)
{
    TFormHarness harness;
    const std::string path = harness.PathOf("162-rus.rom");
    WriteRom(path, GoodHeader(), Payload(200000, 27));
    harness.Start();
    ASSERT_TRUE(harness.ServerActive());
    // Waits of 200, 400, 800, 800 and 800 ms: given up 3 s after block 6 first went out.
    harness.Form().TrivialFTPServer1->RetransmitSchedule
        = {.FirstWaitMs = 200, .LongestWaitMs = 800, .GiveUpAfterMs = 3000, .WakeUpMs = 1500};

    const SilentPlayer player = FetchThenFallSilent(harness, harness.ServerPort(), 5, 10000);

    EXPECT_EQ(player.repeats, 5);
    EXPECT_EQ(player.errorCode, 4);
    EXPECT_EQ(player.errorText, "Timeout");
    EXPECT_GT(player.looks, 100) << "the view was hardly looked at during the waits";
    EXPECT_TRUE(player.busyAllAlong) << "the hourglass or the ticker went off while the loader still waited";
    const auto interrupted = [&] {
        const auto& log = harness.Log();
        return std::find(log.begin(), log.end(), kInterrupted) != log.end();
    };
    EXPECT_TRUE(PumpUntil(harness.View, interrupted, 5000)) << harness.Log().back();
    EXPECT_FALSE(harness.View.Busy);
    EXPECT_FALSE(harness.View.TickerRunning);
}

} // namespace
} // namespace quarnel::test
