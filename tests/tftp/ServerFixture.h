// A server on an ephemeral loopback-reachable port with recording handlers, and the
// streams that tests hand it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestPeer.h"
#include "platform/MainThread.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::testing {

inline std::string Pattern(size_t size, unsigned seed = 11)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + seed + i / 509) & 0xFF);
    }
    return bytes;
}

// A memory stream that tells a shared flag when it is released (on whichever thread releases it).
class WatchedStream : public TMemoryStream {
public:
    WatchedStream(const std::string& bytes, std::shared_ptr<std::atomic<bool>> released)
        : TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()))
        , released_(std::move(released))
    {
    }
    ~WatchedStream() override { *released_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> released_;
};

// A stream written to through the one it wraps, whose bytes are kept where the test can
// read them once the transfer has released it.
class KeptOnRelease : public TStream {
public:
    KeptOnRelease(std::unique_ptr<TMemoryStream> inner, std::shared_ptr<std::string> kept)
        : inner_(std::move(inner))
        , kept_(std::move(kept))
    {
    }
    ~KeptOnRelease() override { kept_->assign(inner_->Bytes().begin(), inner_->Bytes().end()); }
    int32_t Read(void* buffer, int32_t count) override { return inner_->Read(buffer, count); }
    int32_t Write(const void* buffer, int32_t count) override { return inner_->Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }

private:
    std::unique_ptr<TMemoryStream> inner_;
    std::shared_ptr<std::string> kept_;
};

struct Completion {
    bool success = false;
    TPeerInfo peer;
    // What the last written stream held when the transfer released it, before its end.
    std::string streamBytes;
    bool writeOperation = false;
    // Whether the served stream had gone when the end was reported.
    bool servedReleased = false;
};

class ServerTest : public ::testing::Test {
protected:
    // Waits that never grow: three sends 1.5 s apart, given up 4.5 s after the first.
    // The scripted exchanges that time silences are written against it; the growing
    // waits of the real schedule have tests of their own.
    void useFlatSchedule()
    {
        server->RetransmitSchedule = {.FirstWaitMs = 1500, .LongestWaitMs = 1500, .GiveUpAfterMs = 4500};
    }

    void SetUp() override
    {
        MainThread::SetMainThread();
        server = std::make_unique<TTrivialFTPServer>();
        server->DefaultPort = 0;
        server->OnTransferComplete = [this](TTrivialFTPServer&, bool success, const TPeerInfo& peer, bool writeOperation) {
            completions.push_back(Completion{success, peer, *written, writeOperation, *served});
        };
        server->SetActive(true);
        ASSERT_EQ(server->Bindings.size(), 1u);
        port = server->Bindings[0]->Port;
        ASSERT_NE(port, 0);
    }

    void TearDown() override { server.reset(); }

    // What a peer that keeps repeating an old ACK meets.
    struct StaleAckRun {
        std::optional<PeerDatagram> other; // the first datagram that was not the block resent
        int resends = 0;
    };
    // Whenever intervalMs pass in silence, the peer sends ACK 1 again, and each time takes
    // the block resent at once; until something else arrives, at most rounds times. A
    // block that comes in the silence is the server's own resend, its wait having run out
    // first because this peer was late (a loaded machine): not counted, and not the end.
    static StaleAckRun RepeatAckOne(TestPeer& peer, const std::string& block2, int intervalMs, int rounds)
    {
        StaleAckRun run;
        for (int round = 0; round < rounds && !run.other; ++round) {
            run.other = peer.receive(intervalMs);
            if (run.other && run.other->bytes == block2) {
                run.other.reset();
                continue;
            }
            if (!run.other) {
                peer.sendAck(1);
                auto answer = peer.receive();
                if (answer && answer->bytes == block2) {
                    ++run.resends;
                } else {
                    run.other = std::move(answer);
                }
            }
        }
        return run;
    }

    // Every read request gets these bytes; served tells when the stream is gone.
    void serve(const std::string& bytes)
    {
        served = std::make_shared<std::atomic<bool>>(false);
        server->OnReadFile = [this, bytes](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
            return TReadGrant{std::make_unique<WatchedStream>(bytes, served), std::nullopt};
        };
    }

    // Every write request is written to a fresh memory stream, whose bytes are kept in
    // written when the transfer releases it.
    void accept(std::function<std::unique_ptr<TMemoryStream>()> makeStream = [] { return std::make_unique<TMemoryStream>(); })
    {
        server->OnWriteFile = [this, makeStream](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
            return TReadGrant{std::make_unique<KeptOnRelease>(makeStream(), written), std::nullopt};
        };
    }

    ::testing::AssertionResult waitForCompletions(size_t count, int ms = 4000)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (completions.size() < count && Clock::now() < until) {
            MainThread::CheckSynchronize(2);
        }
        if (completions.size() != count) {
            return ::testing::AssertionFailure() << completions.size() << " completions, expected " << count;
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TTrivialFTPServer> server;
    int port = 0;
    std::vector<Completion> completions;
    std::shared_ptr<std::atomic<bool>> served = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::string> written = std::make_shared<std::string>();
};

} // namespace quarnel::testing
