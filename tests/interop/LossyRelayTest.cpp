// Real clients fetch through a relay that drops, duplicates and delays datagrams: what
// arrives is the payload, or the client says it failed and holds only a front part of
// it; never different bytes.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Fetch.h"
#include "Payloads.h"
#include "ServedImage.h"
#include "TftpClients.h"
#include "UdpRelay.h"

namespace quarnel::interop {
namespace {

struct LossCase {
    std::string Client;
    uint32_t Seed;
    bool LoseLastBlock = false; // instead of random harm, lose only the end of the file
};

void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.Client << (c.LoseLastBlock ? " losing the last block" : " seed " + std::to_string(c.Seed));
}

std::string NameOf(const testing::TestParamInfo<LossCase>& info)
{
    return info.param.Client + (info.param.LoseLastBlock ? "_last_block_lost" : "_seed" + std::to_string(info.param.Seed));
}

std::vector<LossCase> EveryClientWithSeveralSeeds()
{
    std::vector<LossCase> cases;
    for (const auto& client : AllClients()) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            cases.push_back({client.Name, seed});
        }
    }
    return cases;
}

std::vector<LossCase> EveryClientLosingTheLastBlock()
{
    std::vector<LossCase> cases;
    for (const auto& client : AllClients()) {
        cases.push_back({client.Name, 4, true});
    }
    return cases;
}

// Rates high enough that every run meets several faults among its few hundred datagrams,
// with so few drops that a run costs at most a few resend waits of 1.5 s.
RelayFaults FaultsFor(const LossCase& c)
{
    RelayFaults faults;
    faults.Seed = c.Seed;
    if (c.LoseLastBlock) {
        faults.DropLastBlockOnce = true;
        return faults;
    }
    faults.DropRate = 0.02;
    faults.MaxDrops = 3;
    faults.DuplicateRate = 0.03;
    faults.MaxDuplicates = 8;
    faults.DelayRate = 0.03;
    faults.MaxDelays = 8;
    faults.MaxDelayMs = 40;
    return faults;
}

class LossyRelayFetch : public testing::TestWithParam<LossCase> { };

TEST_P(LossyRelayFetch, ArrivesIdenticalOrFailsCleanly)
{
    const LossCase& c = GetParam();
    const TftpClient& client = ClientNamed(c.Client);
    if (FindExecutable(client.Executable).empty()) {
        GTEST_SKIP() << client.Executable << " is not installed; scripts/setup.sh test installs it";
    }
    ScratchFolder folder;
    // Odd seeds serve a packed image, even seeds a plain file.
    const ImageKind kind = c.Seed % 2 == 1 ? ImageKind::Packed : ImageKind::Plain;
    const std::vector<uint8_t> payload = MakePayload(160 * 1024 + 77, c.Seed);
    const std::string image = folder.File(kind == ImageKind::Plain ? "image.bin" : "image.rom");
    if (kind == ImageKind::Plain) {
        WriteFile(image, payload);
    } else {
        WritePackedImage(image, payload);
    }
    ImageServer server(image, kind);
    UdpRelay relay(server.Port(), FaultsFor(c));

    const std::string local = folder.File("fetched");
    const FetchResult fetched
        = FetchWith(client, relay.Address(), relay.Port(), "firmware.rom", local, server, std::chrono::seconds(90));
    const std::vector<uint8_t> arrived = ReadFile(local);
    const RelayObservation seen = relay.Observation();
    const std::string faults = "drops " + std::to_string(seen.Drops) + ", duplicates " + std::to_string(seen.Duplicates)
        + ", delays " + std::to_string(seen.Delays);

    EXPECT_GT(seen.Drops + seen.Duplicates + seen.Delays, 0) << "the relay did no harm: the case proves nothing";
    ASSERT_FALSE(fetched.Outcome.TimedOut) << faults << "\n" << fetched.ClientOutput;
    if (fetched.Outcome.Succeeded()) {
        EXPECT_EQ(DescribeDifference(payload, arrived), "") << faults;
    } else {
        EXPECT_TRUE(IsPrefixOf(arrived, payload))
            << "a failed fetch left wrong bytes: " << DescribeDifference(payload, arrived) << "\n"
            << faults;
    }
    // A few resends through loss are routine for real clients: the fetch must get there.
    EXPECT_TRUE(fetched.Outcome.Succeeded()) << faults << "\n" << fetched.ClientOutput;
    EXPECT_TRUE(server.WaitForTransfers(std::chrono::seconds(15)));
}

INSTANTIATE_TEST_SUITE_P(EveryClient, LossyRelayFetch, testing::ValuesIn(EveryClientWithSeveralSeeds()), NameOf);
INSTANTIATE_TEST_SUITE_P(EndOfFileLost, LossyRelayFetch, testing::ValuesIn(EveryClientLosingTheLastBlock()), NameOf);

} // namespace
} // namespace quarnel::interop
