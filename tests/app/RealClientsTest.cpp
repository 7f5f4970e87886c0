// Debian's TFTP clients as the players, fetching through the loader's behaviour on
// loopback: a damaged image is never sent, in whole or in part.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "FormHarness.h"
#include "TftpClients.h"
#include "app/Form1.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "platform/Udp.h"

namespace quarnel::test {
namespace {

using namespace std::chrono_literals;

struct DamageCase {
    const char* name;
    bool afterTheCheck; // false: damaged when chosen
};

// Each client fetches once; what it wrote and whether it claimed success come back.
struct ClientFetch {
    interop::ChildOutcome outcome;
    uintmax_t bytesWritten = 0;
};

ClientFetch FetchWith(const interop::TftpClient& client, TFormHarness& harness, int port, std::chrono::milliseconds limit)
{
    const std::string local = harness.PathOf("received-" + client.Name);
    ClientFetch fetch;
    {
        interop::ChildProcess child(client.Arguments(port, "fw.rom", local), local + ".log");
        fetch.outcome = child.Wait(limit, [&] {
            MainThread::CheckSynchronize(5);
            harness.View.RunDueWaits();
        });
    }
    std::error_code missing;
    const auto size = std::filesystem::file_size(local, missing);
    fetch.bytesWritten = missing ? 0 : size;
    return fetch;
}

TEST(RealClients, ADamagedImageReachesNoPlayer)
{
    for (const DamageCase& c : {DamageCase{"damaged when chosen", false}, DamageCase{"damaged after its check", true}}) {
        for (const auto& client : interop::AllClients()) {
            SCOPED_TRACE(std::string(c.name) + ", " + client.Name);
            if (interop::FindExecutable(client.Executable).empty()) {
                ADD_FAILURE() << client.Executable << " is not installed; scripts/setup.sh test installs it";
                continue;
            }
            TFormHarness harness;
            const std::string path = harness.PathOf("162-rus.rom");
            WriteRom(path, GoodHeader(), Payload(400000, 61));
            harness.Start();
            const int port = harness.ServerPort();
            ASSERT_GT(port, 0);
            // The same size, spoilt in its last third: a player would have most of it.
            auto bytes = ReadBytes(path);
            bytes[bytes.size() * 2 / 3] ^= 0x5A;
            bytes[bytes.size() * 2 / 3 + 1] ^= 0xA5;
            if (c.afterTheCheck) {
                WriteBytes(path, bytes);
                std::filesystem::last_write_time(
                    Utf8ToPath(path), std::filesystem::last_write_time(Utf8ToPath(path)) + std::chrono::seconds(5));
            } else {
                WriteBytes(harness.PathOf("damaged.rom"), bytes);
                harness.ChooseFirmware(harness.PathOf("damaged.rom"));
                ASSERT_FALSE(harness.ServerActive());
            }
            // The port the loader let go is held, silent, for as long as the client asks:
            // any other program's server on the machine could otherwise be given it by
            // the system and answer the client with an image of its own.
            TUDPServer silentHolder;
            if (!c.afterTheCheck) {
                silentHolder.DefaultPort = port;
                ASSERT_NO_THROW(silentHolder.SetActive(true)) << "port " << port << " taken up by another program";
            }
            // With the server off nobody answers: a few seconds of the client's retries show it.
            const ClientFetch fetch = FetchWith(client, harness, port, c.afterTheCheck ? 30s : 6s);
            // tftp-hpa's client exits with 0 after an ERROR too; the others report it.
            if (client.Name != "tftp_hpa") {
                EXPECT_FALSE(fetch.outcome.Succeeded()) << "the client took the transfer for whole";
            }
            EXPECT_EQ(fetch.bytesWritten, 0u) << "a player received part of a damaged image";
        }
    }
}

} // namespace
} // namespace quarnel::test
