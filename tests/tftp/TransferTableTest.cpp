// The table of transfers: never more than MaxTransfers at once, the oldest transfer
// whose peer has answered nothing gives way to a new request, one whose peer answers
// never does, and a request that finds every peer answering is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "TestPeer.h"
#include "tftp/Errors.h"
#include "tftp/Packets.h"

namespace quarnel::testing {
namespace {

using namespace std::chrono_literals;

class TransferTable : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Waits far longer than any test: a silent peer's transfer ends only when it gives
        // way, and it must give way at once, not at the end of a wait.
        server->RetransmitSchedule = {.FirstWaitMs = 20000, .LongestWaitMs = 20000, .GiveUpAfterMs = 60000, .WakeUpMs = 20000};
        serve(payload);
        auto grant = server->OnReadFile;
        server->OnReadFile = [this, grant](TTrivialFTPServer& sender, const std::string& name, const TPeerInfo& peer) {
            asked.push_back(peer.PeerPortNumber);
            return grant(sender, name, peer);
        };
        server->OnTransferFailure = [this](TTrivialFTPServer&, const TPeerInfo& peer, const std::exception_ptr& failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const ETFTPGaveWay&) {
                gaveWay.push_back(peer.PeerPortNumber);
            } catch (...) {
            }
        };
        server->OnTransfersFull = [this](TTrivialFTPServer&, const TPeerInfo& peer) { refused.push_back(peer.PeerPortNumber); };
    }

    // A peer whose transfer has sent its first block, which it never acknowledges.
    std::unique_ptr<TestPeer> Silent()
    {
        auto peer = std::make_unique<TestPeer>(port);
        peer->sendRrq("fw.bin");
        EXPECT_TRUE(peer->expectData(1, Block(1)));
        return peer;
    }

    // A peer that has acknowledged the first block and holds the second.
    std::unique_ptr<TestPeer> Answering()
    {
        auto peer = Silent();
        peer->sendAck(1);
        EXPECT_TRUE(peer->expectData(2, Block(2)));
        return peer;
    }

    // Takes the rest of the transfer, from the second block on.
    static void FetchTheRest(TestPeer& peer)
    {
        peer.sendAck(2);
        for (uint16_t n = 3; n <= 4; ++n) {
            ASSERT_TRUE(peer.expectData(n, Block(n)));
            peer.sendAck(n);
        }
    }

    static std::string Block(uint16_t n) { return payload.substr((n - 1) * 512u, 512); }

    bool Succeeded(int peerPort) const
    {
        for (const Completion& c : completions) {
            if (c.peer.PeerPortNumber == peerPort) {
                return c.success;
            }
        }
        return false;
    }

    static inline const std::string payload = Pattern(1800); // four blocks
    std::vector<int> asked; // peer ports whose request the handler heard
    std::vector<int> gaveWay; // peer ports whose transfer gave way
    std::vector<int> refused; // peer ports refused for a full table
};

TEST_F(TransferTable, TheOldestSilentPeerGivesWayAndAnAnsweringOneNever)
{
    server->MaxTransfers = 3;
    auto answering = Answering();
    auto silentB = Silent();
    auto silentC = Silent();
    ASSERT_EQ(server->RunningTransfers(), 3);

    // Each newcomer takes the place of the oldest silent transfer, whose peer hears what
    // a peer that timed out hears, at once.
    auto newD = std::make_unique<TestPeer>(port);
    newD->sendRrq("fw.bin");
    EXPECT_TRUE(newD->expectData(1, Block(1)));
    EXPECT_TRUE(silentB->expectError(4, "Timeout"));
    EXPECT_LE(server->RunningTransfers(), 3);

    auto newE = std::make_unique<TestPeer>(port);
    newE->sendRrq("fw.bin");
    EXPECT_TRUE(newE->expectData(1, Block(1)));
    EXPECT_TRUE(silentC->expectError(4, "Timeout"));

    // Now the newcomer of before is the oldest silent one.
    auto newF = std::make_unique<TestPeer>(port);
    newF->sendRrq("fw.bin");
    EXPECT_TRUE(newF->expectData(1, Block(1)));
    EXPECT_TRUE(newD->expectError(4, "Timeout"));
    EXPECT_LE(server->RunningTransfers(), 3);

    EXPECT_TRUE(answering->expectSilence(100)) << "the answering peer's transfer is left alone";
    FetchTheRest(*answering);
    ASSERT_TRUE(waitForCompletions(4));
    EXPECT_EQ(gaveWay, (std::vector<int>{silentB->localPort(), silentC->localPort(), newD->localPort()}));
    EXPECT_TRUE(Succeeded(answering->localPort()));
    for (const auto* displaced : {silentB.get(), silentC.get(), newD.get()}) {
        EXPECT_FALSE(Succeeded(displaced->localPort())) << "its end is a failed transfer's";
    }
    newE->sendError(0, "done");
    newF->sendError(0, "done");
    ASSERT_TRUE(waitForCompletions(6));
}

TEST_F(TransferTable, ARequestIsRefusedWhenEveryPeerInTheTableAnswers)
{
    server->MaxTransfers = 2;
    auto first = Answering();
    auto second = Answering();

    TestPeer late(port);
    late.sendRrq("fw.bin");
    EXPECT_TRUE(late.expectRequestError(3, "too many transfers"));
    EXPECT_EQ(refused, std::vector<int>{late.localPort()});
    EXPECT_EQ(asked.size(), 2u) << "a request refused for the full table costs the handler nothing";
    EXPECT_EQ(server->RunningTransfers(), 2);
    EXPECT_TRUE(late.expectSilence(100)) << "one ERROR only";

    FetchTheRest(*first);
    FetchTheRest(*second);
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_TRUE(Succeeded(first->localPort()));
    EXPECT_TRUE(Succeeded(second->localPort()));
    EXPECT_TRUE(gaveWay.empty());

    // With a place free again, the same peer is served.
    late.sendRrq("fw.bin");
    EXPECT_TRUE(late.expectData(1, Block(1)));
    late.sendError(0, "done");
    ASSERT_TRUE(waitForCompletions(3));
}

// A flood of strangers that go silent: however many come, the table never holds more
// than its places, each stranger gives way to the next, and a player asking among them
// is served whole.
TEST_F(TransferTable, StaysWithinItsPlacesUnderAFloodAndServesThePlayerAmongIt)
{
    server->MaxTransfers = 4;
    constexpr int strangers = 40;
    std::vector<std::unique_ptr<TestPeer>> flood;
    std::unique_ptr<TestPeer> player;
    int mostRunning = 0;
    for (int i = 0; i < strangers; ++i) {
        flood.push_back(Silent());
        mostRunning = std::max(mostRunning, server->RunningTransfers());
        if (i == strangers / 2) {
            player = Answering();
        }
    }
    EXPECT_LE(mostRunning, 4);
    FetchTheRest(*player);
    // Every stranger but the last three gave way, oldest first, each told once.
    for (int i = 0; i + 3 < strangers; ++i) {
        EXPECT_TRUE(flood[static_cast<size_t>(i)]->expectError(4, "Timeout")) << "stranger " << i;
    }
    ASSERT_TRUE(waitForCompletions(strangers - 3 + 1));
    EXPECT_TRUE(Succeeded(player->localPort()));
    EXPECT_EQ(gaveWay.size(), static_cast<size_t>(strangers - 3));
    EXPECT_TRUE(refused.empty());
    for (int i = strangers - 3; i < strangers; ++i) {
        flood[static_cast<size_t>(i)]->sendError(0, "done");
    }
    ASSERT_TRUE(waitForCompletions(strangers + 1));
}

// An uploader gives way as a reader does while it has sent nothing, and keeps its place
// once it has.
TEST_F(TransferTable, AnUploaderGivesWayOnlyUntilItsFirstBlock)
{
    server->MaxTransfers = 1;
    accept();
    TestPeer uploader(port);
    uploader.sendWrq("up.bin");
    ASSERT_TRUE(uploader.expectAck(0));

    TestPeer reader(port);
    reader.sendRrq("fw.bin");
    EXPECT_TRUE(reader.expectData(1, Block(1)));
    EXPECT_TRUE(uploader.expectError(4, "Timeout"));
    reader.sendError(0, "done");
    ASSERT_TRUE(waitForCompletions(2));

    // An upload ends one wait after its last block: this one waits as a real one does.
    server->RetransmitSchedule = TRetransmitSchedule{};
    TestPeer sending(port);
    sending.sendWrq("up.bin");
    ASSERT_TRUE(sending.expectAck(0));
    sending.sendData(1, std::string(512, 'u'));
    ASSERT_TRUE(sending.expectAck(1));
    TestPeer late(port);
    late.sendRrq("fw.bin");
    EXPECT_TRUE(late.expectRequestError(3, "too many transfers"));
    sending.sendData(2, "end");
    ASSERT_TRUE(sending.expectAck(2));
    ASSERT_TRUE(waitForCompletions(3));
    EXPECT_TRUE(Succeeded(sending.localPort()));
    EXPECT_EQ(completions.back().streamBytes, std::string(512, 'u') + "end");
}

} // namespace
} // namespace quarnel::testing
