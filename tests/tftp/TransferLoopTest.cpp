// The transfer loop's rules, driven by a scripted peer at full speed: block building,
// option acknowledgement, resends backing off and time-out, the last block, wrap-around, strangers,
// short and unexpected datagrams, the peer's ERROR, stream and socket failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptedPeer.h"
#include "tftp/TransferLoop.h"

using namespace quarnel;
using namespace quarnel::testing;
using namespace std::literals;

namespace {

// Gives the same bytes for the same seed, and a short pattern is the start of a longer one, so
// Pattern(512) is what block 1 of Pattern(2000) must hold.
std::string Pattern(size_t size, unsigned seed = 7)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term keeps neighbouring blocks apart. Without it the sequence would repeat
        // after 256 bytes and all full 512-byte blocks would look alike. With seed 7, byte 0 is 7,
        // while byte 512 is (15872 + 7 + 2) & 0xFF = 9, so a block sent twice or skipped shows up
        // in a comparison.
        bytes[i] = static_cast<char>((i * 31 + seed + i / 251) & 0xFF);
    }
    return bytes;
}

TMemoryStream StreamOf(const std::string& bytes)
{
    // Going through the iterators copies by length, so zero bytes in the payload survive.
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string Contents(const TMemoryStream& stream)
{
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Compared as part of a whole ERROR packet, so the address, the port and the wording must all
// match to the byte.
const std::string Unexpected = "Unexpected operation from 127.0.0.1:5000";

// A silent peer hears the first packet this often before the transfer gives up: once,
// then once after each of the waits of 1.5, 3, 6, 6, 6, 6 and 6 s.
constexpr size_t SendsToASilentPeer = 8;

// Together with Then this builds the full list of packets a test expects, in order, so one
// comparison with peer.sent also catches a packet too many.
std::vector<std::string> Repeated(const std::string& packet, size_t times)
{
    return std::vector<std::string>(times, packet);
}

// The list is taken by value, so appending here leaves the caller's list as it was.
std::vector<std::string> Then(std::vector<std::string> packets, const std::string& last)
{
    packets.push_back(last);
    return packets;
}

// A schedule shrunk for the tests that let the clock run: waits of 100, 200, 400, 400 ...
TRetransmitSchedule Quick(int giveUpAfterMs)
{
    // Designated initialisers must follow the order in which TRetransmitSchedule declares its
    // fields. Only the time without progress differs between the tests that use this.
    return {.FirstWaitMs = 100, .LongestWaitMs = 400, .GiveUpAfterMs = giveUpAfterMs, .WakeUpMs = 1500};
}

uint16_t OpcodeOf(const std::string& packet)
{
    return UnpackWord(packet);
}
uint16_t BlockOf(const std::string& packet)
{
    // Reads bytes 2 and 3 whatever the opcode is. In an ERROR packet they hold the error code, and
    // in an OACK the first two letters of the option name, so check the opcode first where those
    // can turn up. A packet shorter than two bytes makes substr throw.
    return UnpackWord(packet.substr(2));
}

// A client that acknowledges every DATA block (and an OACK with ACK 0).
void AcknowledgeEverything(ScriptedPeer& peer)
{
    // The handler keeps a reference to the peer that stores it. Packets other than DATA and OACK
    // draw no answer, so an ERROR from the loop meets silence.
    peer.onSend = [&peer](const std::string& packet) {
        if (OpcodeOf(packet) == OpData) {
            peer.reply(Ack(BlockOf(packet)));
        } else if (OpcodeOf(packet) == OpOptionAck) {
            peer.reply(Ack(0));
        }
    };
}

// ---- send direction ----

struct DownloadCase {
    size_t size;
    int32_t requested;
    // Also the divisor for the expected number of packets, so it must not be zero.
    int32_t blockSize;
    bool oack; // whether the first packet is an OACK carrying blockSize
};

class Download : public ::testing::TestWithParam<DownloadCase> { };

// Replays what the loop sent as a client would see it: skips the OACK if there is one, then checks
// the number and length of each block and joins the data for comparison with the payload.
TEST_P(Download, EveryByteInNumberedBlocksEndingShort)
{
    const auto [size, requested, blockSize, oack] = GetParam();
    const std::string payload = Pattern(size);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    AcknowledgeEverything(peer);
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send, requested));
    loop.Run();

    ASSERT_FALSE(peer.sent.empty());
    // Index of the first DATA packet in peer.sent. It moves to 1 when an OACK comes first, and the
    // block numbers and the packet count below are reckoned from it.
    size_t first = 0;
    if (oack) {
        EXPECT_EQ(peer.sent[0], Oack(std::to_string(blockSize)));
        first = 1;
    }
    std::string received;
    for (size_t i = first; i < peer.sent.size(); ++i) {
        const std::string& packet = peer.sent[i];
        ASSERT_EQ(OpcodeOf(packet), OpData) << "packet " << i;
        // With an OACK in front, packet 1 is block 1 (1 - 1 + 1); without one, packet 0 is. The
        // comparison does not wrap at 65536, so a case here has to stay below that many blocks;
        // the longest now has 48.
        ASSERT_EQ(BlockOf(packet), i - first + 1) << "packet " << i;
        // The header takes four bytes, two for the opcode and two for the block number.
        const size_t data = packet.size() - 4;
        ASSERT_LE(data, static_cast<size_t>(blockSize));
        if (i + 1 < peer.sent.size()) {
            ASSERT_EQ(data, static_cast<size_t>(blockSize)) << "only the last block may be short";
        } else {
            // A block shorter than the block size is what tells the client that the file is
            // complete. If the size is an exact multiple, an empty block has to follow the last
            // full one.
            ASSERT_LT(data, static_cast<size_t>(blockSize)) << "the last block must be short";
        }
        received += packet.substr(4);
    }
    // Integer division counts the full blocks and the 1 is the short one: 0 bytes give 1 packet,
    // 511 give 1, 512 give 2, 1539 give 4 with 3 bytes in the last.
    EXPECT_EQ(peer.sent.size() - first, size / blockSize + 1);
    EXPECT_EQ(received, payload);
    EXPECT_TRUE(loop.EndFlag());
    EXPECT_EQ(loop.BlockSize(), blockSize);
}

// The sizes sit on and around block limits: 512, 1024, 2048 at 1024, and 65464 at the largest
// block size end in an empty block. The requests -5 and 100 leave the size at 512 without an OACK,
// and 2147483647 is cut down to 65464.
INSTANTIATE_TEST_SUITE_P(Sizes, Download,
    ::testing::Values(DownloadCase{0, 0, 512, false}, DownloadCase{1, 0, 512, false}, DownloadCase{511, 0, 512, false},
        DownloadCase{512, 0, 512, false}, DownloadCase{1000, 0, 512, false}, DownloadCase{1024, 0, 512, false},
        DownloadCase{1539, -5, 512, false}, DownloadCase{1000, 100, 512, false}, DownloadCase{3000, 1024, 1024, true},
        DownloadCase{2048, 1024, 1024, true}, DownloadCase{70000, 1468, 1468, true},
        DownloadCase{140000, 2147483647, 65464, true}, DownloadCase{65464, 65465, 65464, true}));

// A requested "blksize" in both directions: an OACK only where the client may accept it
// (RFC 2348: never larger than it asked for), and the block size the transfer then uses.
struct BlockSizeOptionCase {
    int32_t requested;
    const char* oack; // null: no OACK, the transfer starts as without the option
    int32_t blockSize;
};

// Fixture for the table below, where each row runs once per direction, because the choice of block
// size must not depend on who sends the data.
class BlockSizeOption : public ::testing::TestWithParam<BlockSizeOptionCase> { };

TEST_P(BlockSizeOption, FirstPacketAndBlockSizeInBothDirections)
{
    const auto [requested, oack, blockSize] = GetParam();
    const std::string payload = Pattern(100);
    for (const auto direction : {TTransferDirection::Send, TTransferDirection::Receive}) {
        const bool send = direction == TTransferDirection::Send;
        // A receiving transfer starts with an empty stream, since it is the one that gets written.
        TMemoryStream stream = StreamOf(send ? payload : "");
        ScriptedPeer peer; // silent: only the first packet matters
        TTransferLoop loop(peer, stream, Settings(direction, requested));
        loop.Run();
        ASSERT_FALSE(peer.sent.empty());
        // An expected OACK comes first in both directions. Without one, a download opens with DATA
        // 1 and an upload with ACK 0. The payload of 100 bytes is smaller than every block size in
        // the table, so DATA 1 holds all of it.
        const std::string first = oack ? Oack(oack) : send ? Data(1, payload) : Ack(0);
        EXPECT_EQ(peer.sent[0], first) << "blksize " << requested << (send ? ", send" : ", receive");
        EXPECT_EQ(loop.BlockSize(), blockSize) << "blksize " << requested << (send ? ", send" : ", receive");
    }
}

// Rows come in pairs around each change of behaviour: 0 and 1, 7 and 8, 511 and 512, 512 and 513,
// 65464 and 65465. The last pair shows the upper limit, where a request one too large is answered
// with 65464.
INSTANTIATE_TEST_SUITE_P(Table, BlockSizeOption,
    ::testing::Values(BlockSizeOptionCase{-1, nullptr, 512}, BlockSizeOptionCase{0, nullptr, 512},
        BlockSizeOptionCase{1, "512", 512}, BlockSizeOptionCase{7, "512", 512}, BlockSizeOptionCase{8, nullptr, 512},
        BlockSizeOptionCase{100, nullptr, 512}, BlockSizeOptionCase{511, nullptr, 512}, BlockSizeOptionCase{512, "512", 512},
        BlockSizeOptionCase{513, "513", 513}, BlockSizeOptionCase{65464, "65464", 65464},
        BlockSizeOptionCase{65465, "65464", 65464}));

// With 2000 bytes block 1 is full and more must follow, so giving up here is a failure: an ERROR
// goes out and EndFlag stays false. Compare the test with a 100-byte file, where block 1 is also
// the last.
TEST(SendLoop, SilentPeerGetsTheScheduledSendsThenTimeout)
{
    TMemoryStream stream = StreamOf(Pattern(2000));
    ScriptedPeer peer;
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    const std::string data1 = Data(1, Pattern(512));
    EXPECT_EQ(peer.sent, Then(Repeated(data1, SendsToASilentPeer), ErrorPacket(4, "Timeout")));
    EXPECT_FALSE(loop.EndFlag());
}

// Until the OACK is answered the loop must repeat the OACK itself and not move on to DATA 1.
TEST(SendLoop, SilentPeerAfterOptionAckGetsTheScheduledOptionAcksThenTimeout)
{
    TMemoryStream stream = StreamOf(Pattern(2000));
    ScriptedPeer peer;
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send, 1024));
    loop.Run();
    EXPECT_EQ(peer.sent, Then(Repeated(Oack("1024"), SendsToASilentPeer), ErrorPacket(4, "Timeout")));
}

// Block 1 goes out four times: first, at once after the stale ACK 0, and after each of two silent
// waits. The fourth is acknowledged, and block 2 with the other 188 bytes ends the transfer.
TEST(SendLoop, OtherAckResendsAtOnceWithoutCountingAgainstTheLimit)
{
    const std::string payload = Pattern(700);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    int sendsOfBlock1 = 0;
    peer.onSend = [&](const std::string& packet) {
        if (BlockOf(packet) == 1) {
            ++sendsOfBlock1;
            // A stale ACK, then silence twice: the stale ACK costs the block no wait.
            if (sendsOfBlock1 == 1) {
                peer.reply(Ack(0));
            } else if (sendsOfBlock1 == 4) {
                peer.reply(Ack(1));
            }
        } else {
            peer.reply(Ack(BlockOf(packet)));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    const std::string data1 = Data(1, payload.substr(0, 512));
    EXPECT_EQ(peer.sent, (std::vector<std::string>{data1, data1, data1, data1, Data(2, payload.substr(512))}));
    EXPECT_TRUE(loop.EndFlag());
}

TEST(SendLoop, LastBlockGoesOutAgainWhenThePeerAcksTheOneBefore)
{
    const std::string payload = Pattern(600);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    int sendsOfBlock2 = 0;
    peer.onSend = [&](const std::string& packet) {
        // The && stops at other blocks, so the counter rises for block 2 alone. Its first send
        // gets the old ACK, the second its own.
        if (BlockOf(packet) == 2 && ++sendsOfBlock2 == 1) {
            peer.reply(Ack(1)); // the last block was lost: the peer repeats its previous ACK
        } else {
            peer.reply(Ack(BlockOf(packet)));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    const std::string data2 = Data(2, payload.substr(512));
    EXPECT_EQ(peer.sent, (std::vector<std::string>{Data(1, payload.substr(0, 512)), data2, data2}));
    EXPECT_TRUE(loop.EndFlag());
}

// 100 bytes fit in block 1, so it is also the last block. When its ACK never comes the client may
// well have everything, so the loop ends after the usual sends with no ERROR and EndFlag set.
TEST(SendLoop, LastBlockUnansweredGoesOutAsScheduledAndEndsWithoutError)
{
    TMemoryStream stream = StreamOf(Pattern(100));
    ScriptedPeer peer;
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    const std::string data1 = Data(1, Pattern(100));
    EXPECT_EQ(peer.sent, Repeated(data1, SendsToASilentPeer));
    EXPECT_TRUE(loop.EndFlag());
}

TEST(SendLoop, BlockNumbersWrapFrom65535ToZero)
{
    // Enough full blocks to pass the wrap and go two numbers beyond it. The 10 bytes left over
    // make the short block that ends the transfer, 65539 packets in all.
    constexpr size_t blocks = 65536 + 2;
    const std::string payload = Pattern(blocks * 512 + 10);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    // The handler gathers the numbers and the data itself, so the peer need not hold on to some 33
    // MB of packets as well.
    peer.keepSent = false;
    std::vector<uint16_t> numbers;
    std::string received;
    peer.onSend = [&](const std::string& packet) {
        numbers.push_back(BlockOf(packet));
        received += packet.substr(4);
        peer.reply(Ack(BlockOf(packet)));
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    ASSERT_EQ(numbers.size(), blocks + 1);
    // Entry n belongs to block n + 1, so the number 65535 stands at index 65534 and the wrap to 0
    // at index 65535.
    EXPECT_EQ(numbers[65534], 65535);
    EXPECT_EQ(numbers[65535], 0);
    EXPECT_EQ(numbers[65536], 1);
    EXPECT_EQ(numbers[65537], 2);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 33 MB.
    EXPECT_TRUE(received == payload);
    EXPECT_TRUE(loop.EndFlag());
}

TEST(SendLoop, StrangersAreIgnoredAndCauseNoResend)
{
    const std::string payload = Pattern(600);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    peer.onSend = [&](const std::string& packet) {
        peer.reply(ErrorPacket(0, "go away"), StrangerEndpoint);
        peer.reply(Ack(BlockOf(packet)), TIPv4Endpoint{0x7F000002, PeerEndpoint.Port});
        peer.reply(Ack(BlockOf(packet)));
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    EXPECT_EQ(peer.sent, (std::vector<std::string>{Data(1, payload.substr(0, 512)), Data(2, payload.substr(512))}));
    EXPECT_TRUE(loop.EndFlag());
}

// An oversized datagram from the peer itself ends the transfer with an ERROR, as the reply table
// further down shows. From a stranger it must not, so the sender has to be considered even when
// the datagram does not fit.
TEST(SendLoop, StrangersOversizedDatagramIsIgnoredToo)
{
    const std::string payload = Pattern(600);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    peer.onSend = [&](const std::string& packet) {
        peer.reply(std::string(70000, 'x'), StrangerEndpoint);
        peer.reply(Ack(BlockOf(packet)));
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    EXPECT_EQ(peer.sent, (std::vector<std::string>{Data(1, payload.substr(0, 512)), Data(2, payload.substr(512))}));
    EXPECT_TRUE(loop.EndFlag());
}

TEST(SendLoop, StrangersDoNotRestartTheWait)
{
    const std::string payload = Pattern(600);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    int sends = 0;
    peer.onSend = [&](const std::string& packet) {
        if (++sends == 1) {
            // A stranger's ACK of the right block, 200 ms into the wait. If it were accepted,
            // block 1 would go out once, not twice.
            peer.reply(Ack(1), StrangerEndpoint, 200); // then silence for the rest of the wait
        } else {
            peer.reply(Ack(BlockOf(packet)));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    const std::string data1 = Data(1, payload.substr(0, 512));
    EXPECT_EQ(peer.sent, (std::vector<std::string>{data1, data1, Data(2, payload.substr(512))}));
    ASSERT_GE(peer.waits.size(), 2u);
    EXPECT_EQ(peer.waits[0], 1500);
    // The first wait asks for 1500 ms. After the stranger at 200 ms the loop must ask for the
    // rest, at most 1300; a restarted wait would show 1500 again. The lower bound leaves room for
    // a slow machine.
    EXPECT_LE(peer.waits[1], 1300) << "the stranger's 200 ms are gone from the wait";
    EXPECT_GT(peer.waits[1], 800);
}

// The peer answers every send of one block with the ACK of the block before, a little
// later each time, for ever: each answer makes the block go out again at once, and no
// wait is ever silent. Before that block, and after it, it acknowledges what it gets.
void StallAtBlock(ScriptedPeer& peer, uint16_t stalled, int afterMs)
{
    peer.onSend = [&peer, stalled, afterMs](const std::string& packet) {
        // An ERROR gets no answer, so the stall ends when the loop gives up.
        if (OpcodeOf(packet) != OpData) {
            return;
        }
        const uint16_t block = BlockOf(packet);
        if (block == stalled) {
            // The subtraction is done in int, and the cast brings it back to 16 bits, so a stall
            // at block 0 would answer with ACK 65535.
            peer.reply(Ack(static_cast<uint16_t>(block - 1)), PeerEndpoint, afterMs);
        } else {
            peer.reply(Ack(block));
        }
    };
}

struct StallCase {
    // Used as it stands as the test's name suffix, so it may hold only letters, digits and
    // underscores.
    const char* name;
    size_t size;
    bool timeoutError; // false: the last block was out, so giving up is a normal end
};

class SendStall : public ::testing::TestWithParam<StallCase> { };

// Answers come after 20 ms, well inside the shortest wait of 100 ms, so no wait runs out. Only the
// limit of 300 ms without progress can end the transfer, and a stale ACK must not push that limit
// back.
TEST_P(SendStall, EndsWhenTheTimeWithoutProgressHasPassed)
{
    const StallCase& c = GetParam();
    constexpr int waitMs = 100;
    constexpr int stallAnswerMs = 20;
    TMemoryStream stream = StreamOf(Pattern(c.size));
    ScriptedPeer peer;
    peer.sendLimit = 100; // far more sends of block 2 than the time without progress holds
    StallAtBlock(peer, 2, stallAnswerMs);
    TTransferSettings settings = Settings(TTransferDirection::Send);
    settings.Schedule = Quick(3 * waitMs);
    const auto started = std::chrono::steady_clock::now();
    TTransferLoop loop(peer, stream, settings);
    loop.Run();
    const auto took = std::chrono::steady_clock::now() - started;

    // The opcode is checked as well, because an ERROR has its code in the place of the block
    // number.
    const auto block2Sends = std::count_if(peer.sent.begin(), peer.sent.end(),
        [](const std::string& packet) { return OpcodeOf(packet) == OpData && BlockOf(packet) == 2; });
    // 300 ms at 20 ms per answer gives about 15 sends. The bounds are 7, for a machine that runs
    // late, and 17, for the first send and one at the edge.
    EXPECT_GE(block2Sends, 3 * waitMs / stallAnswerMs / 2) << "each stale ACK was answered at once";
    EXPECT_LE(block2Sends, 3 * waitMs / stallAnswerMs + 2) << "nothing after the deadline";
    if (c.timeoutError) {
        EXPECT_EQ(peer.sent.back(), ErrorPacket(4, "Timeout"));
    } else {
        EXPECT_EQ(OpcodeOf(peer.sent.back()), OpData) << "no ERROR after the last block";
    }
    EXPECT_EQ(loop.EndFlag(), !c.timeoutError);
    EXPECT_GE(took, std::chrono::milliseconds(3 * waitMs));
}

// Block 2 is a full block in the middle of 2000 bytes, but the last one, with 88 bytes, of 600.
INSTANTIATE_TEST_SUITE_P(Blocks, SendStall,
    ::testing::Values(StallCase{"before_the_last_block", 2000, true}, StallCase{"at_the_last_block", 600, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendLoop, EachBlockHasItsOwnTimeToMoveOn)
{
    // Every block first draws a stale ACK, then its own, each after 60 ms: 120 ms a block,
    // well within one block's 300 ms, though the transfer as a whole takes longer.
    constexpr size_t blocks = 6;
    // Six blocks, the last with 412 bytes, so no empty block follows. At 120 ms each they take
    // about 720 ms, more than twice the limit of 300 ms, which therefore has to start anew with
    // each block.
    const std::string payload = Pattern(blocks * 512 - 100);
    TMemoryStream stream = StreamOf(payload);
    ScriptedPeer peer;
    // Indexed by block number, with entry 0 unused. The check against blocks in the handler keeps
    // the index in range.
    std::vector<int> sendsOf(blocks + 1, 0);
    peer.onSend = [&](const std::string& packet) {
        const uint16_t block = BlockOf(packet);
        if (OpcodeOf(packet) == OpData && block <= blocks) {
            const bool first = ++sendsOf[block] == 1;
            // 60 ms is less than the first wait of 100 ms. A longer delay would add timed resends
            // and break the count of exactly two sends per block.
            peer.reply(Ack(first ? static_cast<uint16_t>(block - 1) : block), PeerEndpoint, 60);
        }
    };
    TTransferSettings settings = Settings(TTransferDirection::Send);
    settings.Schedule = Quick(300);
    TTransferLoop loop(peer, stream, settings);
    loop.Run();
    ASSERT_EQ(peer.sent.size(), 2 * blocks);
    EXPECT_EQ(OpcodeOf(peer.sent.back()), OpData);
    EXPECT_EQ(BlockOf(peer.sent.back()), blocks);
    EXPECT_TRUE(loop.EndFlag());
}

// Shared by the download and upload tables. The answer is the complete ERROR packet the loop must
// send, code and text included.
struct ReplyCase {
    const char* name;
    std::string reply;
    std::string answer;
};

// What the loop answers when the peer's reply to DATA 1 is not an ACK it can use.
class SendReply : public ::testing::TestWithParam<ReplyCase> { };

TEST_P(SendReply, EndsTheTransferWithOneError)
{
    const ReplyCase& c = GetParam();
    TMemoryStream stream = StreamOf(Pattern(2000));
    ScriptedPeer peer;
    // Queued before the loop starts, so it is the first thing the loop receives after sending DATA
    // 1.
    peer.reply(c.reply);
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    EXPECT_EQ(peer.sent, (std::vector<std::string>{Data(1, Pattern(512)), c.answer})) << c.name;
    EXPECT_FALSE(loop.EndFlag());
}

// The s suffix keeps the zero bytes in the literals, which a plain C string would cut off. An ACK
// needs all four bytes, so shorter ones count as unexpected. 258 is 0x0102, so an opcode must be
// judged by both its bytes. 517 bytes is one more than the 4 + 512 a packet may have, and the
// answer then is the socket error's text, not the one for an unknown opcode.
INSTANTIATE_TEST_SUITE_P(Replies, SendReply,
    ::testing::Values(ReplyCase{"peer error", ErrorPacket(1, "no"), ErrorPacket(0, "Operation aborted")},
        ReplyCase{"bare error opcode", Word(5), ErrorPacket(0, "Operation aborted")},
        ReplyCase{"data", Data(1, "x"), ErrorPacket(4, Unexpected)},
        ReplyCase{"read request", Word(1) + "a\0octet\0"s, ErrorPacket(4, Unexpected)},
        ReplyCase{"option ack", Oack("512"), ErrorPacket(4, Unexpected)},
        ReplyCase{"unknown opcode", Word(258) + Word(1), ErrorPacket(4, Unexpected)},
        ReplyCase{"ack of three bytes", "\0\4\0"s, ErrorPacket(4, Unexpected)},
        ReplyCase{"ack opcode only", Word(4), ErrorPacket(4, Unexpected)},
        ReplyCase{"one byte", "\4"s, ErrorPacket(4, Unexpected)},
        ReplyCase{"longer than a packet", std::string(517, 'x'), ErrorPacket(0, ESocketError(TooLongError).Message())}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "peer error"
        // becomes peer_error. Two names that differ only in such characters would clash.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can have.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// A stream that breaks after a number of bytes, as a damaged packed image does.
class BreakingStream : public TMemoryStream {
public:
    // readsUntil is an offset in the stream, not a number of calls.
    BreakingStream(std::vector<uint8_t> bytes, int64_t readsUntil)
        : TMemoryStream(std::move(bytes))
        , limit_(readsUntil)
    {
    }
    int32_t Read(void* buffer, int32_t count) override
    {
        // Judges by the bytes asked for, before anything is read, so a read that would cross the
        // limit fails whole and leaves the position alone. With a limit of 1024, two reads of 512
        // succeed and the third throws.
        if (Position() + count > limit_) {
            throw EReadError("Error");
        }
        return TMemoryStream::Read(buffer, count);
    }

private:
    int64_t limit_;
};

TEST(SendLoop, StreamFailureIsAnsweredWithCodeZeroAndItsMessage)
{
    // Blocks 1 and 2 cover the first 1024 bytes; reading block 3 throws. That makes three packets:
    // two of DATA and the ERROR with the exception's text.
    BreakingStream stream(std::vector<uint8_t>(5000, 1), 1024);
    ScriptedPeer peer;
    AcknowledgeEverything(peer);
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    ASSERT_EQ(peer.sent.size(), 3u);
    EXPECT_EQ(peer.sent[2], ErrorPacket(0, "Error"));
    EXPECT_FALSE(loop.EndFlag());
}

// The loop must read a block only once the one before is acknowledged. Reading ahead would hit the
// damage during the first wait and send ERROR 0 in place of the resends and the time-out.
TEST(SendLoop, DamageInABlockNeverAskedForIsNeverReported)
{
    // Block 2 cannot be read; the peer never acknowledges block 1, so it never asks for it.
    BreakingStream stream(std::vector<uint8_t>(5000, 1), 512);
    ScriptedPeer peer;
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run();
    const std::string data1 = Data(1, std::string(512, '\1'));
    EXPECT_EQ(peer.sent, Then(Repeated(data1, SendsToASilentPeer), ErrorPacket(4, "Timeout")));
}

TEST(SendLoop, SocketFailureEndsTheLoopQuietly)
{
    TMemoryStream stream = StreamOf(Pattern(2000));
    ScriptedPeer peer;
    peer.failNextSend = [] { throw ESocketError(101, "Socket Error # 101\nNetwork is unreachable"); };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Send));
    loop.Run(); // must not raise
    EXPECT_TRUE(peer.sent.empty());
    // The ERROR attempt is made even though the socket has just failed, and its own failure must
    // not lead to another try or leave Run.
    EXPECT_EQ(peer.sendCount, 2u) << "one DATA, one attempt at the ERROR, nothing more";
}

TEST(SendLoop, StopRequestAbandonsTheTransferAfterTheWait)
{
    TMemoryStream stream = StreamOf(Pattern(2000));
    ScriptedPeer peer;
    std::atomic<bool> stop{false};
    AcknowledgeEverything(peer);
    peer.onSend = [&](const std::string& packet) {
        peer.reply(Ack(BlockOf(packet)));
        if (BlockOf(packet) == 2) {
            // Set while DATA 2 is being sent, with its ACK already queued. The file has two more
            // blocks to go, so the third packet shows whether the loop saw the flag: it must be
            // the ERROR, not DATA 3.
            stop = true;
        }
    };
    TTransferSettings settings = Settings(TTransferDirection::Send);
    // The settings hold only a pointer, so the flag has to outlive the loop's run.
    settings.StopRequested = &stop;
    TTransferLoop loop(peer, stream, settings);
    loop.Run();
    ASSERT_EQ(peer.sent.size(), 3u);
    EXPECT_EQ(peer.sent[2], ErrorPacket(0, "Operation aborted"));
}

// ---- receive direction ----

struct UploadCase {
    size_t size;
    int32_t requested;
    size_t blockSize;
    bool oack; // whether the first packet is an OACK carrying blockSize, not ACK 0
};

class UploadTest : public ::testing::TestWithParam<UploadCase> { };

// The peer plays the uploading client: each ACK draws the block after it, and the ACK of the last
// block draws nothing.
TEST_P(UploadTest, StreamHoldsEveryByteOnce)
{
    const auto [size, requested, blockSize, oack] = GetParam();
    const std::string payload = Pattern(size, 3);
    TMemoryStream stream;
    ScriptedPeer peer;
    // As for downloads, an exact multiple needs an empty block at the end: 1024 bytes at 512 make
    // 3 blocks.
    const size_t blocks = size / blockSize + 1;
    peer.onSend = [&](const std::string& packet) {
        // An OACK stands in for ACK 0 and has no block number, so it is mapped to 0 here before
        // BlockOf could misread its option text.
        const size_t acked = OpcodeOf(packet) == OpOptionAck ? 0 : BlockOf(packet);
        if (acked < blocks) {
            // For the empty last block the offset equals the payload's size, which substr allows
            // and answers with an empty string. The check on acked keeps the offset from going
            // beyond that.
            peer.reply(Data(static_cast<uint16_t>(acked + 1), payload.substr(acked * blockSize, blockSize)));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive, requested));
    loop.Run();
    EXPECT_EQ(Contents(stream), payload);
    EXPECT_TRUE(loop.EndFlag());
    std::vector<std::string> expected;
    expected.push_back(oack ? Oack(std::to_string(blockSize)) : Ack(0));
    for (size_t n = 1; n <= blocks; ++n) {
        expected.push_back(Ack(static_cast<uint16_t>(n)));
    }
    // The exact list also shows that after the last ACK the loop sends nothing more, neither a
    // repeat nor an ERROR, though the peer is silent.
    EXPECT_EQ(peer.sent, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UploadTest,
    ::testing::Values(UploadCase{0, 0, 512, false}, UploadCase{1000, 0, 512, false}, UploadCase{1024, 0, 512, false},
        UploadCase{511, 0, 512, false}, UploadCase{3000, 1024, 1024, true}, UploadCase{2048, 1024, 1024, true},
        UploadCase{1000, 100, 512, false}));

// The answers run DATA 1, DATA 1 again, DATA 3, DATA 2. Neither the repeat nor the block from the
// future may reach the stream, and each draws ACK 1 again, hence three of them before ACK 2.
TEST(ReceiveLoop, DuplicateAndOutOfOrderDataAreNotWrittenAndTheLastAckGoesAgain)
{
    const std::string payload = Pattern(1000, 5);
    const std::string block1 = payload.substr(0, 512);
    const std::string block2 = payload.substr(512);
    TMemoryStream stream;
    ScriptedPeer peer;
    int step = 0;
    peer.onSend = [&](const std::string&) {
        switch (step++) {
        case 0:
            peer.reply(Data(1, block1));
            break; // after ACK 0
        case 1:
            peer.reply(Data(1, block1));
            break; // ACK 1 lost: DATA 1 again
        case 2:
            peer.reply(Data(3, std::string(512, 'z')));
            break; // from the future
        case 3:
            peer.reply(Data(2, block2));
            break;
        default:
            break;
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive));
    loop.Run();
    EXPECT_EQ(Contents(stream), payload);
    EXPECT_EQ(peer.sent, (std::vector<std::string>{Ack(0), Ack(1), Ack(1), Ack(1), Ack(2)}));
    EXPECT_TRUE(loop.EndFlag());
}

// No data has come yet, so ACK 0 is what gets repeated, and unlike an unanswered last block this
// ends in an ERROR.
TEST(ReceiveLoop, SilentPeerGetsTheScheduledAcksThenTimeout)
{
    TMemoryStream stream;
    ScriptedPeer peer;
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive));
    loop.Run();
    EXPECT_EQ(peer.sent, Then(Repeated(Ack(0), SendsToASilentPeer), ErrorPacket(4, "Timeout")));
    EXPECT_FALSE(loop.EndFlag());
}

TEST(ReceiveLoop, OldDataAnsweredUntilTheTimeWithoutProgressHasPassedThenTimeout)
{
    // The uploader keeps sending block 1 again, a little later each time, never block 2.
    const std::string block1 = Pattern(512, 3);
    TMemoryStream stream;
    ScriptedPeer peer;
    peer.sendLimit = 100;
    peer.onSend = [&](const std::string&) { peer.reply(Data(1, block1), PeerEndpoint, 20); };
    TTransferSettings settings = Settings(TTransferDirection::Receive);
    settings.Schedule = Quick(300);
    TTransferLoop loop(peer, stream, settings);
    loop.Run();
    // Stops the test before the index size - 2 below could run out of range.
    ASSERT_GE(peer.sent.size(), 4u);
    // About 15 repeats of ACK 1 fit into 300 ms at 20 ms each. With ACK 0, the first ACK 1 and the
    // ERROR that makes 18, and the rest is slack.
    EXPECT_LE(peer.sent.size(), 20u) << "nothing after the deadline";
    EXPECT_EQ(peer.sent[0], Ack(0));
    EXPECT_EQ(peer.sent[peer.sent.size() - 2], Ack(1));
    EXPECT_EQ(peer.sent.back(), ErrorPacket(4, "Timeout"));
    EXPECT_EQ(Contents(stream), block1) << "written once";
    EXPECT_FALSE(loop.EndFlag());
}

// A short block does not close the upload at once: the loop acknowledges it and keeps listening,
// and a full block with the next number is still written. The empty block 3 then ends it, with 5 +
// 512 bytes in the stream.
TEST(ReceiveLoop, FullBlockAfterAShortOneGoesOn)
{
    TMemoryStream stream;
    ScriptedPeer peer;
    int step = 0;
    peer.onSend = [&](const std::string&) {
        if (step == 0) {
            peer.reply(Data(1, "short"));
        } else if (step == 1) {
            peer.reply(Data(2, std::string(512, 'f')));
        } else if (step == 2) {
            peer.reply(Data(3, ""));
        }
        ++step;
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive));
    loop.Run();
    EXPECT_EQ(Contents(stream), "short" + std::string(512, 'f'));
    EXPECT_EQ(peer.sent.back(), Ack(3));
    EXPECT_TRUE(loop.EndFlag());
}

TEST(ReceiveLoop, BlockNumbersWrapFrom65535ToZero)
{
    // 65536 full blocks and a short one. The last is number 1 again, so the loop must take it as
    // the block after 0 and not as a repeat of the very first.
    constexpr size_t blocks = 65536 + 1;
    TMemoryStream stream;
    ScriptedPeer peer;
    peer.keepSent = false;
    const std::string full(512, 'w');
    std::vector<uint16_t> acks;
    peer.onSend = [&](const std::string& packet) {
        acks.push_back(BlockOf(packet));
        if (acks.size() <= blocks) {
            // The cast takes 65535 + 1 back to 0, the number the loop must expect next.
            const auto next = static_cast<uint16_t>(BlockOf(packet) + 1);
            // The first ACK is ACK 0, so when blocks ACKs have come, one block is still to be
            // sent: the short "end".
            peer.reply(Data(next, acks.size() == blocks ? "end" : full));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive));
    loop.Run();
    ASSERT_EQ(acks.size(), blocks + 1);
    // The list starts with ACK 0, so entry n holds n up to 65535, one place earlier than in the
    // download test.
    EXPECT_EQ(acks[65535], 65535);
    EXPECT_EQ(acks[65536], 0);
    EXPECT_EQ(acks[65537], 1);
    EXPECT_EQ(stream.Size(), static_cast<int64_t>((blocks - 1) * 512 + 3));
}

// The upload side of SendReply, with the added rule that a reply which ends the transfer leaves
// nothing in the stream.
class ReceiveReply : public ::testing::TestWithParam<ReplyCase> { };

TEST_P(ReceiveReply, EndsTheTransferWithOneErrorAndWritesNothing)
{
    const ReplyCase& c = GetParam();
    TMemoryStream stream;
    ScriptedPeer peer;
    peer.reply(c.reply);
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive));
    loop.Run();
    EXPECT_EQ(peer.sent, (std::vector<std::string>{Ack(0), c.answer})) << c.name;
    EXPECT_EQ(stream.Size(), 0);
}

// An ACK is as unexpected here as DATA is in a download. The oversized case has a proper DATA 1
// header and 513 bytes of data, 517 in all, and must be refused whole, not cut to 512 and written.
INSTANTIATE_TEST_SUITE_P(Replies, ReceiveReply,
    ::testing::Values(ReplyCase{"peer error", ErrorPacket(3, "full"), ErrorPacket(0, "Operation aborted")},
        ReplyCase{"ack", Ack(0), ErrorPacket(4, Unexpected)},
        ReplyCase{"write request", Word(2) + "a\0octet\0"s, ErrorPacket(4, Unexpected)},
        ReplyCase{"data of three bytes", "\0\3\0"s, ErrorPacket(4, Unexpected)},
        ReplyCase{"data opcode only", Word(3), ErrorPacket(4, Unexpected)},
        ReplyCase{"longer than a packet", Data(1, std::string(513, 'x')), ErrorPacket(0, ESocketError(TooLongError).Message())}),
    [](const auto& info) {
        // Same clean-up as for the download replies, since these names contain spaces too.
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Takes a fixed number of bytes, then refuses, as a full disk does.
class FullDiskStream : public TMemoryStream {
public:
    explicit FullDiskStream(int64_t capacity)
        : capacity_(capacity)
    {
    }
    int32_t Write(const void* buffer, int32_t count) override
    {
        // A write that does not fit is refused whole by returning 0, with no exception, so the
        // loop can learn of the failure only from the returned count.
        return Position() + count > capacity_ ? 0 : TMemoryStream::Write(buffer, count);
    }

private:
    int64_t capacity_;
};

// The peer sends full blocks without end, so only the refused write can stop the transfer. Blocks
// 1 to 8 fill the 4096 bytes exactly; block 9 would need 4608 and is refused. The message must
// give the bytes really stored, not counting the refused block.
TEST(ReceiveLoop, WriteFailureReportsHowFarItGot)
{
    FullDiskStream stream(4096);
    ScriptedPeer peer;
    peer.onSend = [&](const std::string& packet) {
        // Keeps the peer from answering the final ERROR, whose code would otherwise be taken for a
        // block number.
        if (OpcodeOf(packet) == OpAck) {
            peer.reply(Data(static_cast<uint16_t>(BlockOf(packet) + 1), std::string(512, 'd')));
        }
    };
    TTransferLoop loop(peer, stream, Settings(TTransferDirection::Receive));
    loop.Run();
    ASSERT_FALSE(peer.sent.empty());
    EXPECT_EQ(peer.sent.back(), ErrorPacket(3, "Unable to complete write request, progress halted at 4096 bytes"));
    EXPECT_EQ(stream.Size(), 4096);
    EXPECT_FALSE(loop.EndFlag());
}

} // namespace
