// Real clients through a relay that loses far more than the random harm elsewhere: one
// block lost seven exchanges in a row, a player that stops answering for 12 s halfway,
// and steady loss both ways over a long image. The first two run at the server's real
// schedule; the steady loss runs five seeds side by side at a schedule shrunk fifteen
// times, so that its hundreds of resends cost seconds, not minutes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Fetch.h"
#include "Payloads.h"
#include "ServedImage.h"
#include "TftpClients.h"
#include "UdpRelay.h"

namespace quarnel::interop {
namespace {

using Clock = std::chrono::steady_clock;

// curl asks for 1468-byte blocks; it names "tsize" first, so it gets them only from a
// server that reads past the first option, and 512-byte blocks otherwise.
const TftpClient CurlAsking1468{.Name = "curl", .Executable = "curl", .BlockSize = 1468, .Options = {}};

const TftpClient& ClientCalled(const std::string& name)
{
    return name == "curl" ? CurlAsking1468 : ClientNamed(name);
}

const std::vector<std::string> LockStepClients{"curl", "tftp_hpa"};

std::string Harm(const RelayObservation& seen)
{
    return "drops " + std::to_string(seen.Drops) + ", unlucky DATA/ACK drops " + std::to_string(seen.UnluckyDataDropped) + "/"
        + std::to_string(seen.UnluckyAckDropped) + ", lost in the pause " + std::to_string(seen.PausedDrops) + ", DATA sent "
        + std::to_string(seen.DataPackets) + ", strangers' datagrams dropped " + std::to_string(seen.Strangers);
}

struct RelayRun {
    FetchResult fetched;
    std::vector<uint8_t> arrived;
    RelayObservation seen;
    double seconds = 0;
};

// One fetch of a plain image of payload through a relay doing faults, at the server's
// real schedule.
RelayRun FetchThrough(const TftpClient& client, const std::vector<uint8_t>& payload, const RelayFaults& faults)
{
    ScratchFolder folder;
    const std::string image = folder.File("image.bin");
    WriteFile(image, payload);
    ImageServer server(image, ImageKind::Plain);
    UdpRelay relay(server.Port(), faults, std::chrono::seconds(120));
    const std::string local = folder.File("fetched");
    const auto started = Clock::now();
    RelayRun run;
    run.fetched = FetchWith(client, relay.Address(), relay.Port(), "firmware.bin", local, server, std::chrono::seconds(90));
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.arrived = ReadFile(local);
    run.seen = relay.Observation();
    EXPECT_TRUE(server.WaitForTransfers(std::chrono::seconds(15)));
    for (const auto& report : server.Completed()) {
        EXPECT_TRUE(report.Success) << "a transfer to port " << report.PeerPort << " failed";
    }
    return run;
}

class SevereLoss : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (FindExecutable(ClientCalled(GetParam()).Executable).empty()) {
            GTEST_SKIP() << ClientCalled(GetParam()).Executable << " is not installed; scripts/setup.sh test installs it";
        }
    }
};

TEST_P(SevereLoss, BlockLostFourTimesThenItsAckThreeTimesArrivesIntact)
{
    const std::vector<uint8_t> payload = MakePayload(100 * 1024 + 33, 21);
    RelayFaults faults;
    faults.UnluckyBlock = 40;
    faults.UnluckyDataDrops = 4;
    faults.UnluckyAckDrops = 3;
    const RelayRun run = FetchThrough(ClientCalled(GetParam()), payload, faults);

    EXPECT_EQ(run.seen.UnluckyDataDropped, 4) << Harm(run.seen);
    EXPECT_EQ(run.seen.UnluckyAckDropped, 3) << Harm(run.seen);
    ASSERT_TRUE(run.fetched.Outcome.Succeeded()) << Harm(run.seen) << "\n" << run.fetched.ClientOutput;
    EXPECT_EQ(DescribeDifference(payload, run.arrived), "");
    std::cout << GetParam() << ": " << run.seconds << " s, " << Harm(run.seen) << "\n";
}

TEST_P(SevereLoss, PlayerPausingTwelveSecondsHalfwayIsServedToTheEnd)
{
    const std::vector<uint8_t> payload = MakePayload(100 * 1024 + 77, 22);
    RelayFaults faults;
    faults.PauseAfterData = 40; // of 200 blocks of 512 bytes, or 70 of 1468
    faults.PauseMs = 12000;
    const RelayRun run = FetchThrough(ClientCalled(GetParam()), payload, faults);

    EXPECT_GT(run.seen.PausedDrops, 0) << "the pause lost nothing: the case proves nothing";
    ASSERT_TRUE(run.fetched.Outcome.Succeeded()) << Harm(run.seen) << "\n" << run.fetched.ClientOutput;
    EXPECT_EQ(DescribeDifference(payload, run.arrived), "");
    EXPECT_GE(run.seconds, 12.0) << "the pause was not inside the transfer";
    std::cout << GetParam() << ": " << run.seconds << " s, " << Harm(run.seen) << "\n";
}

// Another program's datagram, as one still resending to a port that was freed and then
// bound afresh for this test: an ERROR from 127.0.0.1 to the relay's request port while
// the player is paused. It is dropped, not taken for the player's, and the transfer ends well.
TEST_P(SevereLoss, StrangersErrorInThePauseIsDroppedAndTheTransferEndsWell)
{
    const TftpClient& client = ClientCalled(GetParam());
    const std::vector<uint8_t> payload = MakePayload(100 * 1024 + 91, 24);
    ScratchFolder folder;
    const std::string image = folder.File("image.bin");
    WriteFile(image, payload);
    ImageServer server(image, ImageKind::Plain);
    RelayFaults faults;
    faults.PauseAfterData = 40;
    faults.PauseMs = 3000; // the server's resend at 1.5 s is lost, the one at 4.5 s arrives
    UdpRelay relay(server.Port(), faults, std::chrono::seconds(120));

    const int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stranger, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(relay.Port()));
    ASSERT_EQ(inet_pton(AF_INET, relay.Address().c_str(), &to.sin_addr), 1);
    const uint8_t error[] = {0, 5, 0, 0, 's', 't', 'r', 'a', 'y', 0};
    bool sent = false;

    const std::string local = folder.File("fetched");
    ChildOutcome outcome;
    {
        ChildProcess child(client.Arguments(relay.Address(), relay.Port(), "firmware.bin", local), local + ".log");
        outcome = child.Wait(std::chrono::seconds(60), [&] {
            server.Pump(5);
            if (!sent && relay.Observation().PausedDrops > 0) {
                sent = sendto(stranger, error, sizeof error, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
                    == static_cast<ssize_t>(sizeof error);
            }
        });
    }
    close(stranger);
    const RelayObservation seen = relay.Observation();

    EXPECT_TRUE(sent) << "the stranger's ERROR never went out: the case proves nothing";
    EXPECT_EQ(seen.Strangers, 1) << Harm(seen);
    ASSERT_TRUE(outcome.Succeeded()) << Harm(seen) << "\n" << ReadTextFile(local + ".log");
    EXPECT_EQ(DescribeDifference(payload, ReadFile(local)), "");
    EXPECT_TRUE(server.WaitForTransfers(std::chrono::seconds(15)));
    for (const auto& report : server.Completed()) {
        EXPECT_TRUE(report.Success) << "a transfer to port " << report.PeerPort << " failed";
    }
}

// 3 % of the datagrams lost each way over 2 MB: for 512-byte blocks some 250 lost
// exchanges a run, several of them two or three in a row for the same block, which a
// transfer that gave up after three sends would not survive. Five seeds, side by side.
TEST_P(SevereLoss, SteadyLossBothWaysFiveSeedsAllArriveIntact)
{
    constexpr int Seeds = 5;
    const TftpClient& client = ClientCalled(GetParam());
    const std::vector<uint8_t> payload = MakePayload(2 * 1024 * 1024 + 5, 23);
    ScratchFolder folder;
    const std::string image = folder.File("image.bin");
    WriteFile(image, payload);
    ImageServer server(image, ImageKind::Plain);
    server.SetRetransmitSchedule({.FirstWaitMs = 100, .LongestWaitMs = 400, .GiveUpAfterMs = 2700, .WakeUpMs = 1500});

    std::vector<std::unique_ptr<UdpRelay>> relays;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int seed = 1; seed <= Seeds; ++seed) {
        RelayFaults faults;
        faults.Seed = static_cast<uint32_t>(seed);
        faults.DropRate = 0.03;
        faults.MaxDrops = 1000000;
        relays.push_back(std::make_unique<UdpRelay>(server.Port(), faults, std::chrono::seconds(240)));
        const std::string local = folder.File("fetched" + std::to_string(seed));
        children.push_back(std::make_unique<ChildProcess>(
            client.Arguments(relays.back()->Address(), relays.back()->Port(), "firmware.bin", local), local + ".log"));
    }
    const auto started = Clock::now();
    const auto limit = started + std::chrono::seconds(180);
    for (int i = 0; i < Seeds; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        const ChildOutcome outcome
            = children[i]->Wait(std::max(left, std::chrono::milliseconds(1)), [&server] { server.Pump(5); });
        const std::string local = folder.File("fetched" + std::to_string(i + 1));
        const RelayObservation seen = relays[i]->Observation();
        EXPECT_TRUE(outcome.Succeeded()) << "seed " << i + 1 << ": " << Harm(seen) << "\n" << ReadTextFile(local + ".log");
        EXPECT_EQ(DescribeDifference(payload, ReadFile(local)), "") << "seed " << i + 1;
        EXPECT_GT(seen.Drops, 20) << "seed " << i + 1 << ": too little loss to prove anything";
        std::cout << GetParam() << " seed " << i + 1 << ": " << Harm(seen) << "\n";
    }
    std::cout << GetParam() << ": " << Seeds << " runs side by side in "
              << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
    EXPECT_TRUE(server.WaitForTransfers(std::chrono::seconds(15)));
    for (const auto& report : server.Completed()) {
        EXPECT_TRUE(report.Success) << "a transfer to port " << report.PeerPort << " failed";
    }
}

INSTANTIATE_TEST_SUITE_P(LockStep, SevereLoss, testing::ValuesIn(LockStepClients),
    [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace quarnel::interop
