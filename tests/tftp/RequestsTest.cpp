// What the server answers on its own port: every failed request gets one ERROR from
// there, with the code and text of its failure; granted requests start transfers from
// other ports; nothing that goes wrong stops the server from listening.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ServerFixture.h"
#include "platform/Thread.h"
#include "tftp/ErrorPackets.h"
#include "tftp/Errors.h"

using namespace quarnel;
using namespace quarnel::testing;
using namespace std::literals;

namespace {

// Appends the values one char at a time, so zero bytes stay in the string instead of ending it:
// Raw({0, 4, 0, 0}) is four bytes long. Packet headers need this, since the high byte of their
// words is usually zero.
std::string Raw(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

// Puts the read opcode, 1, before rest and adds nothing else. The caller supplies the name, the
// mode, the options and their terminating zeros, which is what lets a case leave some out:
// Rrq("x.bin") is a request whose name runs to the end of the datagram.
std::string Rrq(const std::string& rest)
{
    return Raw({0, 1}) + rest;
}

using Setup = std::function<void(TTrivialFTPServer&)>;

// Leaves OnReadFile and OnWriteFile as the fixture made them, that is unset, for the rows about a
// server with nobody to ask.
void NoHandlers(TTrivialFTPServer&)
{
}

// Would serve ten bytes to a read request that got as far as the handler. The rows using it expect
// the request to fail earlier, so a check that let one through would show up as a transfer instead
// of the expected ERROR.
void Grant(TTrivialFTPServer& server)
{
    server.OnReadFile = [](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        return TReadGrant{std::make_unique<TMemoryStream>(std::vector<uint8_t>(10, 1)), std::nullopt};
    };
}

// Here the failure leaves the handler as an exception, whereas Refusing hands it back as a value.
// Both lambdas capture raise by copy, because the handler runs long after this function has
// returned. The refusal after raise() gives the lambda its result on the path where raise returns.
Setup Raising(std::function<void()> raise)
{
    return [raise](TTrivialFTPServer& server) {
        server.OnReadFile = [raise](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
            raise();
            return TRequestRefusal{};
        };
    };
}

// The handler answers with a refusal whose reason is the failure raise raises.
Setup Refusing(std::function<void()> raise)
{
    return [raise](TTrivialFTPServer& server) {
        server.OnReadFile = [raise](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
            // Turns whatever raise throws into the refusal's reason, including things that are not
            // exceptions, such as the int 7 in the table. When raise returns normally, as the
            // empty lambda does, control reaches the refusal below, which carries no reason.
            try {
                raise();
            } catch (...) {
                return TRequestRefusal{std::current_exception()};
            }
            return TRequestRefusal{};
        };
    };
}

// One row: setup prepares the running server, datagram is sent as it stands, and code and text are
// what the ERROR must carry. The name also becomes part of the test's name, so two rows must still
// differ after their punctuation has been turned into underscores.
struct RequestCase {
    const char* name;
    Setup setup;
    std::string datagram;
    uint16_t code;
    // The expected text; "%peer" stands for the sender's address and port.
    std::string text;
};

class FailedRequest : public ServerTest, public ::testing::WithParamInterface<RequestCase> { };

// Runs a row against a server of its own, since the fixture builds a new one for each test. The
// ERROR must come first; the silence after it then rules out a second ERROR as well as a first
// data block, and the empty completions show that no transfer was begun and ended meanwhile.
TEST_P(FailedRequest, AnsweredOnceFromTheServerPort)
{
    const RequestCase& c = GetParam();
    c.setup(*server);
    TestPeer peer(port);
    peer.sendToServer(c.datagram);
    std::string text = c.text;
    if (const size_t at = text.find("%peer"); at != std::string::npos) {
        text.replace(at, 5, "127.0.0.1:" + std::to_string(peer.localPort()));
    }
    EXPECT_TRUE(peer.expectRequestError(c.code, text));
    EXPECT_TRUE(peer.expectSilence(300)) << "one ERROR only, and no transfer";
    EXPECT_TRUE(completions.empty());
}

// Requests with embedded zeros need the s suffix, as a plain literal would be cut at its first
// zero. "blksize\0" and "512\0\0" are separate literals because an octal escape takes up to three
// digits: joined, \0512 would be read as \051 followed by 2. Opcode 258 is the bytes 1 and 2, so a
// server looking at the low byte alone would mistake it for a write request. The row with both a
// bad mode and a bad option fixes which failure is reported: the mode's.
INSTANTIATE_TEST_SUITE_P(Table, FailedRequest,
    ::testing::Values(RequestCase{"one byte", NoHandlers, Raw({1}), 0, "Stream read error"},
        RequestCase{"opcode only", Grant, Raw({0, 1}), 4, "Unsupported transfer mode: \"\""},
        RequestCase{"opcode 0", Grant, Raw({0, 0}) + "x\0octet\0"s, 4, "Unexpected operation from %peer"},
        RequestCase{"opcode 3", Grant, Raw({0, 3, 0, 1}) + "data"s, 4, "Unexpected operation from %peer"},
        RequestCase{"opcode 4", Grant, Raw({0, 4, 0, 0}), 4, "Unexpected operation from %peer"},
        RequestCase{"opcode 5", Grant, Raw({0, 5, 0, 0}) + "e\0"s, 4, "Unexpected operation from %peer"},
        RequestCase{"opcode 6", Grant,
            Raw({0, 6})
                + "blksize\0"s
                  "512\0\0"s,
            4, "Unexpected operation from %peer"},
        RequestCase{"opcode 258", Grant, Raw({1, 2}) + "x\0octet\0"s, 4, "Unexpected operation from %peer"},
        RequestCase{"mail mode", Grant, Rrq("x.bin\0mail\0"s), 4, "Unsupported transfer mode: \"mail\""},
        RequestCase{"name to the end", Grant, Rrq("x.bin"), 4, "Unsupported transfer mode: \"\""},
        RequestCase{
            "bad mode before bad option", Grant, Rrq("x\0ascii\0blksize\0abc\0"s), 4, "Unsupported transfer mode: \"ascii\""},
        RequestCase{"option not a number", Grant, Rrq("x\0octet\0blksize\0abc\0"s), 0, "'abc' is not a valid integer value"},
        RequestCase{"option empty", Grant, Rrq("x\0octet\0blksize\0\0"s), 0, "'' is not a valid integer value"},
        RequestCase{"read without handler", NoHandlers, Rrq("x.bin\0octet\0"s), 2, "Access to x.bin denied"},
        RequestCase{"write without handler", NoHandlers, Raw({0, 2}) + "up.bin\0octet\0"s, 2, "Access to up.bin denied"},
        RequestCase{"refused without a reason", Refusing([] {}), Rrq("x.bin\0octet\0"s), 2, "Access to x.bin denied"},
        RequestCase{"refused as not found", Refusing([] { throw ETFTPFileNotFound("No image chosen"); }), Rrq("x\0octet\0"s), 1,
            "No image chosen"},
        RequestCase{"refused as access denied", Refusing([] { throw ETFTPAccessViolation("Test mode"); }), Rrq("x\0octet\0"s), 2,
            "Test mode"},
        RequestCase{"refused as allocation exceeded", Refusing([] { throw ETFTPAllocationExceeded("Full"); }), Rrq("x\0octet\0"s),
            3, "Full"},
        RequestCase{
            "refused for a failure of no TFTP class", Refusing([] { throw EConvertError("odd"); }), Rrq("x\0octet\0"s), 0, "odd"},
        RequestCase{"refused for a failure from outside", Refusing([] { throw std::runtime_error("outside"); }),
            Rrq("x\0octet\0"s), 0, "outside"},
        RequestCase{"refused for what is no failure at all", Refusing([] { throw 7; }), Rrq("x.bin\0octet\0"s), 2,
            "Access to x.bin denied"},
        RequestCase{"handler refuses with its own text", Raising([] { throw ETFTPAccessViolation("Not now"); }),
            Rrq("x\0octet\0"s), 2, "Not now"},
        RequestCase{"handler cannot open its file", Raising([] { throw EFOpenError("Cannot open file \"C:\\f.rom\". In use"); }),
            Rrq("x\0octet\0"s), 1, "Cannot open file \"C:\\f.rom\". In use"},
        RequestCase{"handler fails otherwise", Raising([] { throw EConvertError("odd"); }), Rrq("x\0octet\0"s), 0, "odd"},
        RequestCase{"handler raises a plain TFTP failure", Raising([] { throw ETFTPException("plain"); }), Rrq("x\0octet\0"s), 0,
            "plain"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // "opcode 258" becomes opcode_258.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char may hold.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Deletes what an earlier run left before creating the directory, so a test starts from an empty
// one and a file it expects to be absent really is. Tests that may run at the same time need
// different names, or one would delete the other's files.
std::filesystem::path ScratchDir(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("quarnel-tftp-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The handler grants and hands back no stream: the server opens the named file itself.
void GrantByName(TTrivialFTPServer& server)
{
    // A TReadGrant left at its defaults holds no stream. The same lambda serves both events, since
    // reading and writing share one handler signature and one kind of grant.
    auto grant = [](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer { return TReadGrant{}; };
    server.OnReadFile = grant;
    server.OnWriteFile = grant;
}

TEST_F(ServerTest, MissingFileIsFileNotFoundWithThePlatformText)
{
    const auto file = ScratchDir("missing") / "absent.bin";
    GrantByName(*server);
    TestPeer peer(port);
    peer.sendRrq(PathToUtf8(file));
    // Takes the raw datagram instead of using expectRequestError, because the end of the text is
    // the system's own wording and differs between platforms. What can be known beforehand is
    // compared as a prefix: opcode 5, code 1 and the message up to the reason.
    const auto reply = peer.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->fromPort, port);
    const std::string prefix
        = PackWord(5) + PackWord(1) + "Cannot open file \"" + PathToUtf8(std::filesystem::absolute(file)) + "\". ";
    EXPECT_EQ(reply->bytes.substr(0, prefix.size()), prefix);
    // The 1 accounts for the closing zero byte, so being strictly longer means at least one
    // character of reason stands between the prefix and that zero.
    EXPECT_GT(reply->bytes.size(), prefix.size() + 1) << "the system's reason follows";
    EXPECT_EQ(reply->bytes.back(), '\0');
}

TEST_F(ServerTest, UncreatableFileIsAllocationExceeded)
{
    // ScratchDir creates its own directory but not no-such-dir beneath it, so creating the file
    // must fail. The code expected is 3, where a file that cannot be opened for reading gives 1.
    const auto file = ScratchDir("uncreatable") / "no-such-dir" / "up.bin";
    GrantByName(*server);
    TestPeer peer(port);
    peer.sendWrq(PathToUtf8(file));
    const auto reply = peer.receive();
    ASSERT_TRUE(reply);
    const std::string prefix = PackWord(5) + PackWord(3) + "Cannot create file \"";
    EXPECT_EQ(reply->bytes.substr(0, prefix.size()), prefix);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ServerTest, OwnOpenServesTheFileAndReleasesIt)
{
    const auto file = ScratchDir("own-open") / "image.bin";
    // 700 bytes make one full block of 512 and a last one of 188, whose shortness ends the
    // transfer.
    const std::string payload = Pattern(700);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server is asked for it.
    std::ofstream(file, std::ios::binary) << payload;
    GrantByName(*server);
    TestPeer peer(port);
    // The mode in capitals shows that its case does not matter. The blocks expected below are the
    // file's own bytes, so netascii brings no translation of line ends, although the pattern
    // contains both CR and LF.
    peer.sendRrq(PathToUtf8(file), "NETASCII");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512)));
    peer.sendAck(2);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
    EXPECT_NO_THROW(TFileStream(file, fmOpenRead | fmShareExclusive)) << "the file is closed";
}

// The system refuses the transfer's thread. The peer hears why, and the transfer ends as
// a failed one does: its stream released, its completion reported, so that nothing the
// handler holds for it (the window's image file) stays held.
struct UnstartedCase {
    const char* name;
    bool write;
};

class UnstartedTransfer : public ServerTest, public ::testing::WithParamInterface<UnstartedCase> {
protected:
    void TearDown() override
    {
        // Cancels a refusal that was not used up, as when an assertion ends the test early;
        // otherwise it would hit a thread started by a later test. It comes before the fixture
        // takes the server down.
        RefuseThreadStartsForTesting(0);
        ServerTest::TearDown();
    }
};

TEST_P(UnstartedTransfer, PeerHearsWhyAndTheTransferEndsAsAFailedOne)
{
    const UnstartedCase& c = GetParam();
    // Shared with the stream, which sets it in its destructor on whichever thread that runs, hence
    // an atomic that both sides keep alive.
    auto released = std::make_shared<std::atomic<bool>>(false);
    bool releasedBeforeCompletion = false;
    const TAccessFileEvent handler = [&](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        return TReadGrant{std::make_unique<WatchedStream>("granted", released), std::nullopt};
    };
    (c.write ? server->OnWriteFile : server->OnReadFile) = handler;
    // The fixture's handler is kept and called from the new one, so completions still fills up.
    // The flag has to be read inside the handler: looked at after waitForCompletions, it would say
    // that the stream is gone but not that it went first.
    auto record = server->OnTransferComplete;
    server->OnTransferComplete = [&](TTrivialFTPServer& sender, bool success, const TPeerInfo& peer, bool write) {
        releasedBeforeCompletion = *released;
        record(sender, success, peer, write);
    };
    TestPeer peer(port);
    // Set once the server is listening, so the single refused start is the one for the transfer,
    // not one the server needed to begin listening. The second request further down finds the
    // count used up.
    RefuseThreadStartsForTesting(1);
    if (c.write) {
        peer.sendWrq("x.bin");
    } else {
        peer.sendRrq("x.bin");
    }
    // Built from the error code rather than written out, because the system's wording for it
    // varies by platform.
    const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    EXPECT_TRUE(peer.expectRequestError(0, "Thread creation error: " + reason));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_FALSE(completions[0].success);
    EXPECT_EQ(completions[0].writeOperation, c.write);
    EXPECT_EQ(completions[0].peer.PeerAddress, "127.0.0.1");
    EXPECT_EQ(completions[0].peer.PeerPortNumber, peer.localPort());
    EXPECT_TRUE(releasedBeforeCompletion) << "the transfer's stream goes before its completion";
    EXPECT_TRUE(peer.expectSilence(300)) << "one ERROR only, and no transfer";

    // Nothing is left behind: the next request starts its transfer.
    if (c.write) {
        // The second request comes from the same port as the refused one. Had the failed transfer
        // stayed registered for this peer, the request would be dropped as a repeat and no answer
        // would come. The two bytes sent as block 1 are fewer than 512, so that block ends the
        // write.
        peer.sendWrq("x.bin");
        EXPECT_TRUE(peer.expectAck(0));
        peer.sendData(1, "up");
        EXPECT_TRUE(peer.expectAck(1));
    } else {
        peer.sendRrq("x.bin");
        EXPECT_TRUE(peer.expectData(1, "granted"));
        peer.sendAck(1);
    }
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_TRUE(completions[1].success);
}

INSTANTIATE_TEST_SUITE_P(Table, UnstartedTransfer, ::testing::Values(UnstartedCase{"read", false}, UnstartedCase{"write", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, HandlerSeesTheRequestAsSent)
{
    std::string seenName;
    TPeerInfo seenPeer;
    server->OnReadFile = [&](TTrivialFTPServer&, const std::string& name, const TPeerInfo& peer) -> TRequestAnswer {
        seenName = name;
        seenPeer = peer;
        return TRequestRefusal{};
    };
    TestPeer peer(port);
    // A backslash, mixed case and Cyrillic letters in UTF-8 would each reveal a conversion on the
    // way. The name is checked twice: in the ERROR text the peer gets and in what the handler was
    // given.
    peer.sendRrq("Dir\\Файл.ROM", "octet");
    ASSERT_TRUE(peer.expectRequestError(2, "Access to Dir\\Файл.ROM denied"));
    EXPECT_EQ(seenName, "Dir\\Файл.ROM");
    EXPECT_EQ(seenPeer.PeerAddress, "127.0.0.1");
    EXPECT_EQ(seenPeer.PeerPortNumber, peer.localPort());
    EXPECT_EQ(seenPeer.HardwareAddress, "") << "no look-up is set";
}

// The sender's hardware address is asked for on the listener thread, once per request
// that the handler will hear of, and travels with the peer to every event of its transfer.
TEST_F(ServerTest, HardwareAddressIsLookedUpOffTheMainThreadAndTravelsWithThePeer)
{
    // The counters are atomic because the look-up raises them on another thread while the test
    // reads them on its own.
    std::atomic<int> lookUps{0};
    std::atomic<int> onMainThread{0};
    std::string askedFor;
    // The look-up is put in place while the server is stopped, so no listener thread can be using
    // the member as it is assigned. DefaultPort is 0, so starting again may bind a different port,
    // and port has to be read anew before a peer is made.
    server->SetActive(false);
    server->LookUpHardwareAddress = [&](const std::string& ipv4) {
        ++lookUps;
        onMainThread += MainThread::IsMainThread() ? 1 : 0;
        askedFor = ipv4;
        return std::string("02:00:5e:10:00:01");
    };
    server->SetActive(true);
    port = server->Bindings[0]->Port;
    const std::string payload = Pattern(700);
    serve(payload);
    std::vector<std::string> seen; // event: hardware address
    auto grant = server->OnReadFile;
    server->OnReadFile = [&](TTrivialFTPServer& sender, const std::string& name, const TPeerInfo& peer) {
        seen.push_back("read: " + peer.HardwareAddress);
        return grant(sender, name, peer);
    };
    server->OnTransferProgress = [&](TTrivialFTPServer&, const TPeerInfo& peer, int64_t, std::optional<int64_t>) {
        // Progress may be reported several times in one transfer. An entry equal to the last one
        // is skipped, so the list compared at the end does not depend on how many reports there
        // were, yet a report with a different address would still add a line.
        if (seen.empty() || seen.back() != "progress: " + peer.HardwareAddress)
            seen.push_back("progress: " + peer.HardwareAddress);
    };
    server->OnTransferFailure = [&](TTrivialFTPServer&, const TPeerInfo& peer, const std::exception_ptr&) {
        seen.push_back("failure: " + peer.HardwareAddress);
    };
    TestPeer peer(port);
    // Not a request the handler hears of: no look-up.
    peer.sendRrq("x.bin", "mail");
    ASSERT_TRUE(peer.expectRequestError(4, "Unsupported transfer mode: \"mail\""));
    EXPECT_EQ(lookUps, 0);

    peer.sendRrq("x.bin");
    ASSERT_TRUE(peer.expectData(1, payload.substr(0, 512)));
    // The same peer asking again while its transfer runs: nothing to ask about. Handled
    // before the transfer goes on, so that it is handled while the transfer runs.
    int datagrams = 0;
    // A dropped repeat draws no reply the peer could wait for, so arrival is counted on the
    // server's side. The loop below runs the main thread's queue itself and gives up after five
    // seconds. Block 1 is still unacknowledged at this point, which keeps the transfer from
    // finishing before the repeat is handled.
    server->OnUDPRead = [&datagrams](TUDPServer&, TStream&, TSocketHandle&) { ++datagrams; };
    peer.sendRrq("x.bin");
    const auto until = Clock::now() + 5s;
    while (datagrams == 0 && Clock::now() < until) {
        MainThread::CheckSynchronize(2);
    }
    ASSERT_EQ(datagrams, 1) << "the repeated request never reached the server";
    peer.sendAck(1);
    ASSERT_TRUE(peer.expectData(2, payload.substr(512)));
    // Ends the transfer by an ERROR from the peer, so that the failure event is raised too and its
    // address can be checked.
    peer.sendError(0, "enough");
    ASSERT_TRUE(waitForCompletions(1));
    // Three requests were sent but one look-up was made: the one in mail mode failed before it,
    // and the repeat belonged to a transfer already running.
    EXPECT_EQ(lookUps, 1);
    EXPECT_EQ(onMainThread, 0) << "the window's thread never waits for the look-up";
    EXPECT_EQ(askedFor, "127.0.0.1");
    EXPECT_EQ(seen, (std::vector<std::string>{"read: 02:00:5e:10:00:01", "progress: 02:00:5e:10:00:01",
                        "failure: 02:00:5e:10:00:01"}));
    EXPECT_EQ(completions[0].peer.HardwareAddress, "02:00:5e:10:00:01");
    EXPECT_EQ(completions[0].peer.PeerPortNumber, peer.localPort());
}

TEST_F(ServerTest, NothingStopsTheServerFromListening)
{
    serve("served");
    TestPeer peer(port);
    // Dropped without a reply: longer than the receive buffer, and a failure that is
    // not one of the system's own.
    peer.sendToServer(std::string(8193, 'x'));
    EXPECT_TRUE(peer.expectSilence(300));
    std::atomic<bool> refused{false};
    server->OnUDPRead = [&refused](TUDPServer&, TStream&, TSocketHandle&) {
        // Set before the throw, as this is the one sign the test has that the request arrived and
        // the failure was raised.
        refused = true;
        throw std::runtime_error("not ours");
    };
    peer.sendRrq("x");
    // The handler goes only once it has seen the request: on a slow machine the request
    // may still be on its way when a fixed wait is over, and would then be served.
    const auto until = Clock::now() + 5s;
    while (!refused && Clock::now() < until) {
        MainThread::CheckSynchronize(2);
    }
    ASSERT_TRUE(refused) << "the request never reached the handler";
    EXPECT_TRUE(peer.expectSilence(300));
    // With the throwing handler still in place, the bad requests below would be dropped instead of
    // answered.
    server->OnUDPRead = nullptr;
    // A datagram too short for an opcode, an unknown opcode and an option that is not a number
    // fail at different stages. Taking each ERROR off the socket here leaves the served block as
    // the next datagram the peer sees.
    for (const std::string& bad : {Raw({1}), Raw({0, 9}), Rrq("x\0octet\0blksize\0zz\0"s)}) {
        peer.sendToServer(bad);
        ASSERT_TRUE(peer.receive());
    }
    peer.sendRrq("x");
    EXPECT_TRUE(peer.expectData(1, "served"));
    peer.sendAck(1);
    EXPECT_TRUE(waitForCompletions(1));
}

// A player that repeats its request from the same port, because our first answer was
// slow, is already being answered: the repeat starts nothing and draws no ERROR, whether
// it comes before the first block is acknowledged or in the middle of the transfer.
struct RepeatCase {
    const char* name;
    // Option names and values as they stand in the request, each ended by a zero byte; empty for a
    // plain request with blocks of 512.
    std::string options;
    std::string oack; // empty: none expected
    // The repeat goes out when this block has arrived but before it is acknowledged, so the server
    // is then waiting for that ACK.
    int blocksBeforeRepeat;
};

class RepeatedRequest : public ServerTest, public ::testing::WithParamInterface<RepeatCase> { };

TEST_P(RepeatedRequest, FromTheSamePortIsDroppedSilently)
{
    const RepeatCase& c = GetParam();
    const std::string payload = Pattern(8000);
    serve(payload);
    int asked = 0;
    auto grant = server->OnReadFile;
    server->OnReadFile = [&asked, grant](TTrivialFTPServer& sender, const std::string& name, const TPeerInfo& peerInfo) {
        ++asked;
        return grant(sender, name, peerInfo);
    };
    TestPeer peer(port);
    peer.sendRrq("fw.bin", "octet", c.options);
    if (!c.oack.empty()) {
        ASSERT_TRUE(peer.expectOack(c.oack));
        // The first repeat, while the server waits for ACK 0. The silence asked for has to be
        // shorter than the server's first wait, or a resent OACK would break it; the same holds
        // for the repeat among the blocks.
        peer.sendRrq("fw.bin", "octet", c.options);
        ASSERT_TRUE(peer.expectSilence(300)) << "repeated while the OACK waits";
        peer.sendAck(0);
    }
    const size_t blockSize = c.oack.empty() ? 512 : std::stoul(c.oack);
    // The 1 is for the short block that ends a transfer. 8000 bytes in blocks of 512 give 15 full
    // ones and a sixteenth of 320; in blocks of 1024, 7 full ones and an eighth of 832. Were the
    // size an exact multiple, the last block would be empty, and substr at the very end of the
    // payload returns just that.
    const size_t blocks = payload.size() / blockSize + 1;
    for (size_t n = 1; n <= blocks; ++n) {
        ASSERT_TRUE(peer.expectData(static_cast<uint16_t>(n), payload.substr((n - 1) * blockSize, blockSize)));
        if (static_cast<int>(n) == c.blocksBeforeRepeat) {
            peer.sendRrq("fw.bin", "octet", c.options);
            ASSERT_TRUE(peer.expectSilence(300)) << "repeated after block " << n;
        }
        peer.sendAck(static_cast<uint16_t>(n));
    }
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
    // Silence towards the peer is not enough: a repeat must not reach the handler either, since
    // that could open the file a second time.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(peer.expectSilence(200));
}

// 14 blocks of 512 are the 7168 bytes of the second row. The row with an OACK repeats its request
// twice, before ACK 0 and again after block 3. Its option is split into two literals because
// \01024 would be read as the escape \010 followed by 24.
INSTANTIATE_TEST_SUITE_P(Table, RepeatedRequest,
    ::testing::Values(RepeatCase{"before the first ACK", "", "", 1}, RepeatCase{"after 7168 bytes", "", "", 14},
        RepeatCase{"while the OACK waits", "blksize\0"s "1024\0"s, "1024", 3}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// A player switched off and on, or one that gave up, asks again from a new port at
// once: it is served at once, beside the transfer it left, which ends on its own.
TEST_F(ServerTest, RequestAgainFromANewPortIsServedBesideTheAbandonedTransfer)
{
    const std::string payload = Pattern(1500);
    serve(payload);
    TestPeer abandoned(port);
    abandoned.sendRrq("fw.bin");
    ASSERT_TRUE(abandoned.expectData(1, payload.substr(0, 512)));

    TestPeer again(port);
    // The test rests on this: a request from the same port would count as a repeat and be dropped.
    ASSERT_NE(again.localPort(), abandoned.localPort());
    again.sendRrq("fw.bin");
    // 1500 bytes are two blocks of 512 and a last one of 476, so the third ACK completes the
    // transfer.
    for (uint16_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(again.expectData(n, payload.substr((n - 1) * 512u, 512)));
        again.sendAck(n);
    }
    EXPECT_NE(again.transferPort(), abandoned.transferPort());
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
    // The single completion is the new peer's. The abandoned transfer has had no ACK and has not
    // ended yet, so the block expected from it below can only be block 1 resent.
    EXPECT_EQ(completions[0].peer.PeerPortNumber, again.localPort());
    // The abandoned transfer is still there for its player, and still tries.
    EXPECT_TRUE(abandoned.expectData(1, payload.substr(0, 512)));
}

// Once a transfer is over, its peer's port is free again: a client that fetches twice
// from one port is served twice.
TEST_F(ServerTest, SamePortAfterTheTransferEndedIsANewRequest)
{
    serve("twice");
    TestPeer peer(port);
    for (int round = 1; round <= 2; ++round) {
        peer.sendRrq("x");
        const auto data = peer.receive();
        ASSERT_TRUE(data) << round;
        EXPECT_TRUE(SameBytes(PackWord(OpData) + PackWord(1) + "twice", data->bytes)) << round;
        // The block comes from the transfer's own port, not the server's, and the ACK has to go
        // back there. Each round takes the port from the datagram itself, since a new transfer has
        // a new one.
        EXPECT_NE(data->fromPort, port);
        peer.sendTo(data->fromPort, BuildAck(1));
        // Waiting here is what makes the next request a new one; sent while the transfer was still
        // registered, it would be dropped as a repeat.
        ASSERT_TRUE(waitForCompletions(static_cast<size_t>(round))) << round;
    }
}

TEST_F(ServerTest, NotifyTransferCompleteWithAndWithoutHandler)
{
    const TPeerInfo peer{"127.0.0.5", 4444, "02:00:00:00:00:05"};
    // Called directly, without a transfer. The handler runs within the call, so completions can be
    // checked at once without running the main thread's queue.
    server->NotifyTransferComplete(true, peer, true);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].success);
    EXPECT_EQ(completions[0].peer.PeerAddress, "127.0.0.5");
    EXPECT_EQ(completions[0].peer.PeerPortNumber, 4444);
    EXPECT_EQ(completions[0].peer.HardwareAddress, "02:00:00:00:00:05");
    EXPECT_TRUE(completions[0].writeOperation);

    server->OnTransferComplete = nullptr;
    server->NotifyTransferComplete(false, peer, false); // nobody to tell, nothing to do
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(ServerTest, SwitchingOnOrOffTwiceChangesNothing)
{
    server->SetActive(true);
    EXPECT_TRUE(server->Active());
    // The same port shows that switching on again did not bind a new socket; with DefaultPort 0 a
    // new binding would probably have got another number.
    EXPECT_EQ(server->Bindings[0]->Port, port);
    serve("on");
    TestPeer peer(port);
    peer.sendRrq("x");
    EXPECT_TRUE(peer.expectData(1, "on"));
    peer.sendAck(1);
    ASSERT_TRUE(waitForCompletions(1));
    server->SetActive(false);
    server->SetActive(false);
    EXPECT_FALSE(server->Active());
    peer.sendRrq("x");
    EXPECT_TRUE(peer.expectSilence(300));
}

TEST(ServerDefaults, PortSixtyNineAndTheInheritedDefaults)
{
    // A plain server without the fixture, which sets DefaultPort to 0 and switches the server on.
    // This one stays off, so its bindings are still empty.
    TTrivialFTPServer server;
    EXPECT_EQ(server.DefaultPort, 69);
    EXPECT_EQ(server.BufferSize, 8192);
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(server.ThreadedEvent);
    EXPECT_FALSE(server.BroadcastEnabled);
    EXPECT_TRUE(server.Bindings.empty());
}

} // namespace

namespace {

TEST_F(ServerTest, ClientErrorPacketsGoToTheClientsHostAndPortFromItsOwnSocket)
{
    TestPeer peer(port);
    peer.sendRrq("x"); // gives the peer its local port
    ASSERT_TRUE(peer.expectRequestError(2, "Access to x denied"));
    TUDPClient client;
    client.Host = "127.0.0.1";
    client.Port = peer.localPort();
    // Here the code and the text are given outright; SendExceptionError below derives both from
    // the exception, with ETFTPIllegalOperation becoming code 4. Comparing the first packet's
    // sender with the client's LocalPort shows that it left through the client's socket and not
    // the server's.
    SendErrorPacket(client, 3, "Unable to complete write request, progress halted at 7 bytes");
    auto first = peer.receive();
    ASSERT_TRUE(first);
    EXPECT_TRUE(SameBytes(BuildErrorPacket(3, "Unable to complete write request, progress halted at 7 bytes"), first->bytes));
    EXPECT_EQ(first->fromPort, client.LocalPort());
    SendExceptionError(client, ETFTPIllegalOperation("Timeout"));
    auto second = peer.receive();
    ASSERT_TRUE(second);
    EXPECT_TRUE(SameBytes(BuildErrorPacket(4, "Timeout"), second->bytes));
}

} // namespace
