// Transfers driven over loopback by a test peer: downloads and uploads with and without
// the block-size option, resends, the time-out and the last block, strangers, the
// peer's ERROR, block-number wrap, switching the server off and destroying it mid-transfer.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "ServerFixture.h"
#include "tftp/Packets.h"

using namespace quarnel;
using namespace quarnel::testing;
using namespace std::literals;

namespace {

using Ms = std::chrono::milliseconds;

long long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<Ms>(to - from).count();
}

// A lower-case blksize as the first option is answered with the closing zero that the
// peers which ask that way have always had.
std::string BlksizeOack(const std::string& digits)
{
    return "blksize" + std::string(1, '\0') + digits + std::string(2, '\0');
}

struct DownloadCase {
    const char* name;
    size_t size;
    std::string options;
    std::string oack; // the OACK's fields; empty: none expected
    size_t blockSize;
};

class Download : public ServerTest, public ::testing::WithParamInterface<DownloadCase> { };

TEST_P(Download, PeerGetsEveryByteAndTheHandlerHearsOfIt)
{
    const DownloadCase& c = GetParam();
    const std::string payload = Pattern(c.size);
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("x.bin", "octet", c.options);
    if (!c.oack.empty()) {
        ASSERT_TRUE(peer.expectOackWith(c.oack));
        peer.sendAck(0);
    }
    const size_t blocks = c.size / c.blockSize + 1;
    for (size_t n = 1; n <= blocks; ++n) {
        ASSERT_TRUE(peer.expectData(static_cast<uint16_t>(n), payload.substr((n - 1) * c.blockSize, c.blockSize)));
        peer.sendAck(static_cast<uint16_t>(n));
    }
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
    EXPECT_FALSE(completions[0].writeOperation);
    EXPECT_TRUE(completions[0].servedReleased) << "released by the transfer before its end is told";
    EXPECT_EQ(completions[0].peer.PeerAddress, "127.0.0.1");
    EXPECT_EQ(completions[0].peer.PeerPortNumber, peer.localPort());
    EXPECT_TRUE(peer.expectSilence(200));
}

INSTANTIATE_TEST_SUITE_P(Table, Download,
    ::testing::Values(DownloadCase{"1000 bytes", 1000, "", "", 512}, DownloadCase{"1024 bytes", 1024, "", "", 512},
        DownloadCase{"empty", 0, "", "", 512},
        DownloadCase{"blksize 1024", 3000,
            "blksize\0"s
            "1024\0"s,
            BlksizeOack("1024"), 1024},
        DownloadCase{"blksize 100", 1000,
            "blksize\0"s
            "100\0"s,
            "", 512},
        DownloadCase{"blksize 8", 1000,
            "blksize\0"s
            "8\0"s,
            "", 512},
        DownloadCase{"blksize 511", 1000,
            "blksize\0"s
            "511\0"s,
            "", 512},
        DownloadCase{"blksize 512", 1000,
            "blksize\0"s
            "512\0"s,
            BlksizeOack("512"), 512},
        DownloadCase{"blksize 7", 1000,
            "blksize\0"s
            "7\0"s,
            BlksizeOack("512"), 512},
        DownloadCase{"blksize 0", 1000,
            "blksize\0"s
            "0\0"s,
            "", 512},
        DownloadCase{"blksize in hex", 2100,
            "blksize\0"s
            "$400\0"s,
            BlksizeOack("1024"), 1024},
        // Both answered, blksize first as always, in the plain layout that peers which
        // put tsize first expect.
        DownloadCase{"tsize first", 1000,
            "tsize\0"s
            "0\0blksize\0"s
            "1024\0"s,
            "blksize\0"s
            "1024\0tsize\0"s
            "1000\0"s,
            1024},
        DownloadCase{"blksize huge", 70000,
            "blksize\0"s
            "2147483647\0"s,
            BlksizeOack("65464"), 65464}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(ServerTest, SilentPeerGetsDataThreeTimesThenTimeout)
{
    useFlatSchedule();
    serve(Pattern(2000));
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    std::vector<Clock::time_point> sends;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.expectData(1, Pattern(2000).substr(0, 512))) << "send " << i + 1;
        sends.push_back(peer.lastArrival());
    }
    ASSERT_TRUE(peer.expectError(4, "Timeout"));
    const auto timeout = peer.lastArrival();
    // Each send came within the peer's bounded wait; how soon is the schedule's own
    // test (test_backoff), so only the waits that must be there are checked here.
    for (size_t i = 1; i < sends.size(); ++i) {
        EXPECT_GT(MsBetween(sends[i - 1], sends[i]), 1200);
    }
    EXPECT_GT(MsBetween(sends[0], timeout), 4000);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
}

TEST_F(ServerTest, PeerRepeatingAnOldAckIsCutOffWithTimeout)
{
    useFlatSchedule();
    // One stale ACK every 700 ms: each is answered with the block at once, so no wait is
    // ever silent; only the time the block has gone unacknowledged can end this.
    const std::string payload = Pattern(2000);
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512, 512)));
    const auto firstSend = peer.lastArrival();
    const std::string data2 = PackWord(OpData) + PackWord(2) + payload.substr(512, 512);
    const auto [other, resends] = RepeatAckOne(peer, data2, 700, 12);
    ASSERT_TRUE(other) << "still served after " << resends << " stale ACKs";
    EXPECT_TRUE(SameBytes(BuildErrorPacket(4, "Timeout"), other->bytes));
    EXPECT_EQ(other->fromPort, peer.transferPort());
    EXPECT_GE(resends, 3);
    // Not before the time without progress is over; a clock that the stale ACKs set back
    // would never end, and the 12 of them would run out first.
    EXPECT_GT(MsBetween(firstSend, other->arrived), 4000);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
}

TEST_F(ServerTest, StrangerAtTheTransferPortIsIgnored)
{
    // A first wait far longer than the test: a block sent again while the peer keeps
    // silent can then only be the stranger's doing, however slowly a loaded machine
    // runs the test.
    server->RetransmitSchedule = {.FirstWaitMs = 30000, .LongestWaitMs = 30000, .GiveUpAfterMs = 60000};
    const std::string payload = Pattern(700);
    serve(payload);
    TestPeer peer(port);
    TestPeer stranger(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    stranger.sendTo(peer.transferPort(), BuildAck(1));
    stranger.sendTo(peer.transferPort(), BuildErrorPacket(0, "stop"));
    EXPECT_TRUE(stranger.expectSilence(300));
    EXPECT_TRUE(peer.expectSilence(300)) << "nothing resent for a stranger's datagram";
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512)));
    peer.sendAck(2);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

#ifndef _WIN32
// A player whose port closes while a block is on its way (its network coming up again)
// and then opens once more. The system refuses the resends that meet the closed port and
// tells the transfer's socket so; that is silence, as it always was, not the end.
TEST_F(ServerTest, APlayerWhosePortClosesForAWhileStillGetsItsImage)
{
    server->RetransmitSchedule = {.FirstWaitMs = 100, .LongestWaitMs = 100, .GiveUpAfterMs = 6000, .WakeUpMs = 100};
    const std::string payload = Pattern(700);
    serve(payload);
    int playerPort = 0;
    int transferPort = 0;
    {
        TestPeer player(port);
        player.sendRrq("x.bin");
        ASSERT_TRUE(player.expectData(1, payload.substr(0, 512)));
        playerPort = player.localPort();
        transferPort = player.transferPort();
    }
    // Several resends meet the closed port meanwhile.
    ServeMainThread(500);
    const int player = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(player, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(playerPort));
    ASSERT_EQ(::bind(player, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    const timeval wait{3, 0};
    ::setsockopt(player, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in transfer = address;
    transfer.sin_port = htons(static_cast<uint16_t>(transferPort));
    const auto receive = [&] {
        char bytes[600];
        const ssize_t got = ::recv(player, bytes, sizeof bytes, 0);
        return got < 0 ? std::string() : std::string(bytes, static_cast<size_t>(got));
    };
    const auto acknowledge = [&](uint16_t block) {
        const std::string ack = BuildAck(block);
        ::sendto(player, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&transfer), sizeof transfer);
    };
    EXPECT_TRUE(SameBytes(PackWord(OpData) + PackWord(1) + payload.substr(0, 512), receive())) << "block 1 sent again";
    acknowledge(1);
    std::string next = receive();
    // A resend of block 1 may have crossed the acknowledgement.
    for (int i = 0; i < 5 && next.size() > 4 && next[3] == 1; ++i) {
        next = receive();
    }
    EXPECT_TRUE(SameBytes(PackWord(OpData) + PackWord(2) + payload.substr(512), next));
    acknowledge(2);
    ::close(player);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}
#endif

// Generates a long payload without holding it: byte i of block b is a function of both.
class CountingStream : public TStream {
public:
    explicit CountingStream(int64_t size)
        : size_(size)
    {
    }
    int32_t Read(void* buffer, int32_t count) override
    {
        const auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = ByteAt(position_ + i);
        }
        position_ += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        position_ = origin == TSeekOrigin::soBeginning ? offset
            : origin == TSeekOrigin::soCurrent         ? position_ + offset
                                                       : size_ + offset;
        return position_;
    }
    static uint8_t ByteAt(int64_t at) { return static_cast<uint8_t>((at >> 9) * 7 + at); }

private:
    int64_t size_;
    int64_t position_ = 0;
};

TEST_F(ServerTest, BlockNumbersWrapAfter65535)
{
    constexpr int64_t blocks = 65536 + 1; // the last one short
    constexpr int64_t size = (blocks - 1) * 512 + 100;
    server->OnReadFile = [size](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        return TReadGrant{std::make_unique<CountingStream>(size), std::nullopt};
    };
    TestPeer peer(port);
    peer.sendRrq("big.bin");
    int64_t offset = 0;
    for (int64_t n = 1; n <= blocks; ++n) {
        const auto block = static_cast<uint16_t>(n);
        const auto datagram = peer.receive();
        ASSERT_TRUE(datagram) << "block " << n;
        ASSERT_GE(datagram->bytes.size(), 4u);
        ASSERT_EQ(UnpackWord(datagram->bytes), OpData);
        ASSERT_EQ(UnpackWord(datagram->bytes.substr(2, 2)), block) << "after " << n - 1 << " blocks";
        for (size_t i = 4; i < datagram->bytes.size(); ++i, ++offset) {
            ASSERT_EQ(static_cast<uint8_t>(datagram->bytes[i]), CountingStream::ByteAt(offset)) << "offset " << offset;
        }
        peer.sendTo(datagram->fromPort, BuildAck(block));
    }
    EXPECT_EQ(offset, size);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

// ---- uploads ----

class Upload : public ServerTest, public ::testing::WithParamInterface<size_t> { };

TEST_P(Upload, StreamHoldsWhatThePeerSent)
{
    const size_t size = GetParam();
    const std::string payload = Pattern(size, 3);
    accept();
    TestPeer peer(port);
    peer.sendWrq("up.bin");
    const size_t blocks = size / 512 + 1;
    ASSERT_TRUE(peer.expectAck(0));
    for (size_t n = 1; n <= blocks; ++n) {
        peer.sendData(static_cast<uint16_t>(n), payload.substr((n - 1) * 512, 512));
        ASSERT_TRUE(peer.expectAck(static_cast<uint16_t>(n)));
    }
    const auto lastAck = Clock::now();
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_GT(MsBetween(lastAck, Clock::now()), 1200) << "the receiver waits once more after the last block";
    EXPECT_TRUE(completions[0].success);
    EXPECT_TRUE(completions[0].writeOperation);
    EXPECT_TRUE(SameBytes(payload, completions[0].streamBytes));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Upload, ::testing::Values(1000, 1024));

// ---- exchanges scripted move by move ----

// One move of the player's side: what it sends, or what it must get next.
struct Move {
    enum Kind {
        AskRead, // RRQ, with the options in bytes
        AskWrite, // WRQ, with the options in bytes
        SendAck,
        SendData,
        SendError,
        GetData,
        GetDataAtOnce, // the block again, within a second of its last coming: no wait ran out
        GetAck,
        GetOack, // the block size's digits in bytes
        GetError, // "$peer" in the text stands for the player's address and port
        NotOverYet, // no completion has been reported so far
    };
    Kind kind;
    uint16_t number = 0; // block or error code
    std::string bytes; // data, error text, options or digits
};

Move AskRead(std::string options = "")
{
    return {Move::AskRead, 0, std::move(options)};
}
Move AskWrite(std::string options = "")
{
    return {Move::AskWrite, 0, std::move(options)};
}
Move SendAck(uint16_t block)
{
    return {Move::SendAck, block, ""};
}
Move SendData(uint16_t block, std::string bytes)
{
    return {Move::SendData, block, std::move(bytes)};
}
Move SendError(uint16_t code, std::string text)
{
    return {Move::SendError, code, std::move(text)};
}
Move GetData(uint16_t block, std::string bytes)
{
    return {Move::GetData, block, std::move(bytes)};
}
Move GetDataAtOnce(uint16_t block, std::string bytes)
{
    return {Move::GetDataAtOnce, block, std::move(bytes)};
}
Move GetAck(uint16_t block)
{
    return {Move::GetAck, block, ""};
}
Move GetOack(std::string digits)
{
    return {Move::GetOack, 0, std::move(digits)};
}
Move GetError(uint16_t code, std::string text)
{
    return {Move::GetError, code, std::move(text)};
}
Move NotOverYet()
{
    return {Move::NotOverYet, 0, ""};
}

// Refuses every write beyond its capacity, as a full disk does.
class FullDiskStream : public TMemoryStream {
public:
    int32_t Write(const void* buffer, int32_t count) override
    {
        return Position() + count > 4096 ? 0 : TMemoryStream::Write(buffer, count);
    }
};

::testing::AssertionResult Play(TestPeer& peer, const Move& move, const std::vector<Completion>& completions)
{
    switch (move.kind) {
    case Move::AskRead:
        peer.sendRrq("x.bin", "octet", move.bytes);
        break;
    case Move::AskWrite:
        peer.sendWrq("up.bin", "octet", move.bytes);
        break;
    case Move::SendAck:
        peer.sendAck(move.number);
        break;
    case Move::SendData:
        peer.sendData(move.number, move.bytes);
        break;
    case Move::SendError:
        peer.sendError(move.number, move.bytes);
        break;
    case Move::GetData:
        return peer.expectData(move.number, move.bytes);
    case Move::GetDataAtOnce: {
        const auto before = peer.lastArrival();
        auto got = peer.expectData(move.number, move.bytes);
        if (got && MsBetween(before, peer.lastArrival()) >= 1000) {
            return ::testing::AssertionFailure()
                << "sent again after " << MsBetween(before, peer.lastArrival()) << " ms: at once, not after a wait";
        }
        return got;
    }
    case Move::GetAck:
        return peer.expectAck(move.number);
    case Move::GetOack:
        return peer.expectOack(move.bytes);
    case Move::GetError: {
        std::string text = move.bytes;
        if (const auto at = text.find("$peer"); at != std::string::npos) {
            text.replace(at, 5, "127.0.0.1:" + std::to_string(peer.localPort()));
        }
        return peer.expectError(move.number, text);
    }
    case Move::NotOverYet:
        if (!completions.empty()) {
            return ::testing::AssertionFailure() << "over before the last block is acknowledged";
        }
        break;
    }
    return ::testing::AssertionSuccess();
}

enum class Handler {
    Serves, // every read gets the case's bytes, released by the transfer
    Accepts, // every write goes to a fresh memory stream
    AcceptsOntoAFullDisk, // ... that takes 4096 bytes only
};

struct ExchangeCase {
    const char* name;
    Handler handler;
    std::string bytes; // what a read is served
    std::vector<Move> moves;
    bool success;
    bool writeOperation;
    int completionWithinMs = 4000;
    // Checked once the completion has come.
    std::optional<std::string> streamBytes; // what the written stream held when released
    bool streamReleased = false; // the served stream had gone when the end was told
    bool silentAfter = false; // nothing more comes to the player
};

class Exchange : public ServerTest, public ::testing::WithParamInterface<ExchangeCase> { };

TEST_P(Exchange, GoesAsScripted)
{
    const ExchangeCase& c = GetParam();
    useFlatSchedule();
    switch (c.handler) {
    case Handler::Serves:
        serve(c.bytes);
        break;
    case Handler::Accepts:
        accept();
        break;
    case Handler::AcceptsOntoAFullDisk:
        accept([] { return std::make_unique<FullDiskStream>(); });
        break;
    }
    TestPeer peer(port);
    for (size_t i = 0; i < c.moves.size(); ++i) {
        ASSERT_TRUE(Play(peer, c.moves[i], completions)) << "move " << i + 1 << " of " << c.moves.size();
    }
    ASSERT_TRUE(waitForCompletions(1, c.completionWithinMs));
    EXPECT_EQ(completions[0].success, c.success);
    EXPECT_EQ(completions[0].writeOperation, c.writeOperation);
    if (c.streamBytes) {
        EXPECT_TRUE(SameBytes(*c.streamBytes, completions[0].streamBytes));
    }
    if (c.streamReleased) {
        EXPECT_TRUE(completions[0].servedReleased);
    }
    if (c.silentAfter) {
        EXPECT_TRUE(peer.expectSilence(300));
    }
}

std::vector<Move> UploadOntoAFullDisk()
{
    std::vector<Move> moves{AskWrite(), GetAck(0)};
    for (uint16_t n = 1; n <= 8; ++n) {
        moves.push_back(SendData(n, std::string(512, 'd')));
        moves.push_back(GetAck(n));
    }
    moves.push_back(SendData(9, std::string(512, 'd')));
    moves.push_back(GetError(3, "Unable to complete write request, progress halted at 4096 bytes"));
    return moves;
}

const std::string Payload600 = Pattern(600);
const std::string Payload1500 = Pattern(1500);
const std::string Payload2000 = Pattern(2000);
const std::string Upload2500 = Pattern(2500, 9);

INSTANTIATE_TEST_SUITE_P(Table, Exchange,
    ::testing::Values(
        ExchangeCase{"silent peer after the last block gets it three times and no error", Handler::Serves, "last",
            {AskRead(), GetData(1, "last"), GetData(1, "last"), GetData(1, "last")}, true, false, 3000, {}, false, true},
        ExchangeCase{"lost last block is sent again when the peer repeats its ack", Handler::Serves, Payload600,
            {AskRead(), GetData(1, Payload600.substr(0, 512)), SendAck(1), GetData(2, Payload600.substr(512)), SendAck(1),
                GetDataAtOnce(2, Payload600.substr(512)), NotOverYet(), SendAck(2)},
            true, false, 1000, {}, false, false},
        ExchangeCase{"repeated ack makes the current block go out again at once", Handler::Serves, Payload1500,
            {AskRead(), GetData(1, Payload1500.substr(0, 512)), SendAck(1), GetData(2, Payload1500.substr(512, 512)), SendAck(1),
                GetDataAtOnce(2, Payload1500.substr(512, 512)), SendAck(2), GetData(3, Payload1500.substr(1024)), SendAck(3)},
            true, false, 4000, {}, false, false},
        ExchangeCase{"peer error is answered with operation aborted", Handler::Serves, Payload2000,
            {AskRead(), GetData(1, Payload2000.substr(0, 512)), SendError(0, "cancelled"), GetError(0, "Operation aborted")},
            false, false, 4000, {}, true, false},
        ExchangeCase{"unexpected opcode names the peer", Handler::Serves, Payload2000,
            {AskRead(), GetData(1, Payload2000.substr(0, 512)), SendData(1, "upload?"),
                GetError(4, "Unexpected operation from $peer")},
            false, false, 4000, {}, false, false},
        ExchangeCase{"served stream is released before the end is told", Handler::Serves, "kept bytes",
            {AskRead(), GetData(1, "kept bytes"), SendAck(1)}, true, false, 4000, {}, true, false},
        ExchangeCase{"upload with block size option and repeated or early blocks", Handler::Accepts, "",
            {AskWrite("blksize\0"s
                      "1024\0"s),
                GetOack("1024"), SendData(1, Upload2500.substr(0, 1024)), GetAck(1),
                SendData(1, Upload2500.substr(0, 1024)), // as if ACK 1 was lost
                GetAck(1), SendData(3, Upload2500.substr(2048)), // ahead of its turn
                GetAck(1), SendData(2, Upload2500.substr(1024, 1024)), GetAck(2), SendData(3, Upload2500.substr(2048)),
                GetAck(3)},
            true, true, 4000, Upload2500, false, false},
        ExchangeCase{"upload to a full disk stops with how far it got", Handler::AcceptsOntoAFullDisk, "", UploadOntoAFullDisk(),
            false, true, 4000, std::string(4096, 'd'), false, false},
        ExchangeCase{"silent uploader gets ack zero three times then timeout", Handler::Accepts, "",
            {AskWrite(), GetAck(0), GetAck(0), GetAck(0), GetError(4, "Timeout")}, false, true, 4000, {}, false, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// ---- the server's own life ----

TEST_F(ServerTest, SwitchingOffLeavesRunningTransfersAlone)
{
    const std::string payload = Pattern(1200);
    serve(payload);
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    server->SetActive(false);
    TestPeer late(port);
    late.sendRrq("x.bin");
    EXPECT_TRUE(late.expectSilence(300)) << "the server's port no longer answers";
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512, 512)));
    peer.sendAck(2);
    ASSERT_TRUE(peer.expectData(3, payload.substr(1024)));
    peer.sendAck(3);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

TEST_F(ServerTest, DestroyingTheServerEndsItsTransfersPromptly)
{
    serve(Pattern(2000));
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, Pattern(2000).substr(0, 512)));
    const auto before = Clock::now();
    server.reset();
    const auto took = MsBetween(before, Clock::now());
    EXPECT_LT(took, 2500) << "exit waits at most about one receive wait";
    // The transfer noticed after its wait, said goodbye and let its stream go.
    ASSERT_TRUE(peer.expectError(0, "Operation aborted"));
    EXPECT_TRUE(*served);
    EXPECT_TRUE(completions.empty()) << "no completion call into a destroyed server";
}

TEST_F(ServerTest, FailingCompletionHandlerStillClosesTheTransferSocket)
{
    serve("x");
    int calls = 0;
    server->OnTransferComplete = [&](TTrivialFTPServer&, bool, const TPeerInfo&, bool) {
        ++calls;
        throw EAbort();
    };
    TestPeer peer(port);
    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, "x"));
    const int transferPort = peer.transferPort();
    peer.sendAck(1);
    // Once the socket is closed its port can be bound again.
    bool bound = false;
    for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
        ServeMainThread(20);
        TUDPServer probe;
        probe.DefaultPort = transferPort;
        try {
            probe.SetActive(true);
            bound = true;
        } catch (const ENetException&) {
        }
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(bound) << "port " << transferPort << " still held";
}

// Why a transfer failed reaches the application just before its end, so that it can tell
// a damaged image from a player that went away; a transfer that ends well tells none.
class UnreadableStream : public TMemoryStream {
public:
    int32_t Read(void*, int32_t) override { throw EReadError("Cannot read file \"x.rom\". The disk went away."); }
};

TEST_F(ServerTest, TheFailureThatEndsATransferIsToldJustBeforeItsEnd)
{
    struct Case {
        const char* name;
        bool unreadable; // the stream fails at its first read
        std::function<void(TestPeer&)> play;
        bool success;
        std::string failure; // the failure's message; empty: none told
    };
    const Case cases[] = {
        {"the stream fails", true,
            [](TestPeer& peer) { EXPECT_TRUE(peer.expectError(0, "Cannot read file \"x.rom\". The disk went away.")); }, false,
            "Cannot read file \"x.rom\". The disk went away."},
        {"the player gives up", false,
            [](TestPeer& peer) {
                EXPECT_TRUE(peer.expectData(1, Pattern(2000).substr(0, 512)));
                peer.sendError(0, "stopped");
            },
            false, "*"},
        {"a whole transfer", false,
            [](TestPeer& peer) {
                EXPECT_TRUE(peer.expectData(1, "x"));
                peer.sendAck(1);
            },
            true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        std::vector<std::string> events;
        server->OnTransferFailure = [&](TTrivialFTPServer&, const TPeerInfo& peer, const std::exception_ptr& failure) {
            EXPECT_EQ(peer.PeerAddress, "127.0.0.1");
            try {
                std::rethrow_exception(failure);
            } catch (const Exception& known) {
                events.push_back("failure: " + known.Message());
            } catch (...) {
                events.push_back("failure of no known kind");
            }
        };
        const auto record = server->OnTransferComplete;
        server->OnTransferComplete = [&](TTrivialFTPServer& sender, bool success, const TPeerInfo& peer, bool writeOperation) {
            events.push_back("end");
            record(sender, success, peer, writeOperation);
        };
        if (c.unreadable) {
            server->OnReadFile = [](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
                return TReadGrant{std::make_unique<UnreadableStream>(), std::nullopt};
            };
        } else {
            serve(c.success ? "x" : Pattern(2000));
        }
        TestPeer peer(port);
        peer.sendRrq("x.rom");
        c.play(peer);
        ASSERT_TRUE(waitForCompletions(1));
        EXPECT_EQ(completions[0].success, c.success);
        if (c.failure.empty()) {
            EXPECT_EQ(events, std::vector<std::string>{"end"});
        } else {
            ASSERT_EQ(events.size(), 2u);
            if (c.failure != "*")
                EXPECT_EQ(events[0], "failure: " + c.failure);
            else
                EXPECT_EQ(events[0].rfind("failure: ", 0), 0u) << events[0];
            EXPECT_EQ(events[1], "end");
        }
        server->OnTransferComplete = record;
    }
}

} // namespace
