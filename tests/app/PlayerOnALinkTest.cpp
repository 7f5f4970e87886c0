// A player on a real link: the loader's behaviour with the system's own neighbour table,
// in a private network namespace of the test's own, where a player in a namespace of its
// own, behind a veth pair with a known hardware address, fetches with tftp-hpa. The log
// shows that address beside the player's, and the journal's row holds it. Nothing of
// this machine's own network is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FormHarness.h"
#include "tests/hostaddr/PrivateNetwork.h"
#include "app/FlashJournalFollower.h"
#include "hostaddr/NeighbourTable.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"

namespace quarnel::test {
namespace {

// The loader's side, in the near end: the log, then the journal.
std::string LoaderServesThePlayer(const std::string& farPid)
{
    MainThread::SetMainThread();
    std::string said;
    TFormHarness harness;
    const auto journalFolder = Utf8ToPath(harness.PathOf("data"));
    harness.JournalFolder = std::optional<std::filesystem::path>(journalFolder);
    harness.LookUpHardwareAddress = HardwareAddressOf;
    WriteRom(harness.PathOf("162-rus.rom"), GoodHeader(), Payload(300000, 7));
    harness.Start();
    const std::string fetch = "nsenter -t " + farPid + " -n tftp -m binary 198.18.0.1 " + std::to_string(harness.ServerPort())
        + " -c get any.img /dev/null &";
    if (std::system(fetch.c_str()) != 0)
        return "the player could not be started\n";
    const auto finished = [&] {
        return std::find(harness.Log().begin(), harness.Log().end(), "Не выключайте плеер, пока он не запустится.")
            != harness.Log().end();
    };
    PumpUntil(harness.View, finished, 20000);
    harness.Form().Journal()->WaitUntilWritten(std::chrono::seconds(10));
    for (const auto& line : harness.Log())
        said += line + "\n";
    said += "--journal--\n";
    for (const auto& entry : std::filesystem::directory_iterator(journalFolder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        said += std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return said;
}

TEST(PlayerOnALink, TheLogAndTheJournalNameThePlayersHardwareAddress)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    const auto run
        = quarnel::testing::RunInPrivateNetwork("qloader", "02:00:00:00:00:2a", LoaderServesThePlayer, std::chrono::seconds(60));
    if (run.Status == quarnel::testing::CannotMakeNamespace)
        GTEST_SKIP() << "this system refuses a new network namespace (unshare)";
    ASSERT_EQ(run.Status, 0) << run.Said;
    const std::string& said = run.Said;
    EXPECT_NE(said.find("\nАдрес плеера: 198.18.0.2 (MAC 02:00:00:00:00:2a)\n"), std::string::npos) << said;
    const std::string journal = said.substr(said.find("--journal--"));
    EXPECT_NE(journal.find(";198.18.0.2;02:00:00:00:00:2a;qloader;any.img;"), std::string::npos) << journal;
    EXPECT_NE(journal.find(";300000;300000;целиком;"), std::string::npos) << journal;
}

} // namespace
} // namespace quarnel::test
