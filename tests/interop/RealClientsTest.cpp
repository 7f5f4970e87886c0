// Real TFTP clients, the players' stand-ins, fetch images of every kind and of the sizes
// where block arithmetic goes wrong; every byte that arrives is compared.
#include <gtest/gtest.h>

#include <algorithm>

#include "ChildProcess.h"
#include "Fetch.h"
#include "Payloads.h"
#include "ServedImage.h"
#include "TftpClients.h"
#include "UdpRelay.h"

namespace quarnel::interop {
namespace {

struct FetchCase {
    std::string Client;
    ImageKind Kind;
    size_t Size;
};

void PrintTo(const FetchCase& c, std::ostream* out)
{
    *out << c.Client << (c.Kind == ImageKind::Plain ? " plain " : " packed ") << c.Size << " bytes";
}

std::string NameOf(const testing::TestParamInfo<FetchCase>& info)
{
    return info.param.Client + (info.param.Kind == ImageKind::Plain ? "_plain_" : "_packed_") + std::to_string(info.param.Size);
}

// 182784 is a whole number of blocks at both 512 and 1428 bytes, so the transfer ends
// with a DATA that carries nothing.
constexpr size_t Sizes[] = {0, 300, 182784, 3 * 1024 * 1024 + 123};
// Past 65535 blocks of 512 bytes: the block number goes 65535, 0, 1.
constexpr size_t WrappingSize = 65536 * 512 + 700;

std::vector<FetchCase> EveryClientKindAndSize()
{
    std::vector<FetchCase> cases;
    for (const auto& client : AllClients()) {
        for (ImageKind kind : {ImageKind::Plain, ImageKind::Packed}) {
            for (size_t size : Sizes) {
                cases.push_back({client.Name, kind, size});
            }
        }
    }
    return cases;
}

std::string PrepareImage(const ScratchFolder& folder, ImageKind kind, const std::vector<uint8_t>& payload)
{
    const std::string path = folder.File(kind == ImageKind::Plain ? "image.bin" : "image.rom");
    if (kind == ImageKind::Plain) {
        WriteFile(path, payload);
    } else {
        WritePackedImage(path, payload);
    }
    return path;
}

class RealClientFetch : public testing::TestWithParam<FetchCase> { };

TEST_P(RealClientFetch, ArrivesByteForByteInBlocksOfTheNegotiatedSize)
{
    const FetchCase& c = GetParam();
    const TftpClient& client = ClientNamed(c.Client);
    if (FindExecutable(client.Executable).empty()) {
        GTEST_SKIP() << client.Executable << " is not installed; scripts/setup.sh test installs it";
    }
    ScratchFolder folder;
    const std::vector<uint8_t> payload = MakePayload(c.Size, static_cast<uint32_t>(c.Size) + 7);
    ImageServer server(PrepareImage(folder, c.Kind, payload), c.Kind);
    UdpRelay watcher(server.Port(), RelayFaults{});

    const std::string local = folder.File("fetched");
    const auto limit = std::chrono::seconds(c.Size > 8 * 1024 * 1024 ? 240 : 60);
    const FetchResult fetched = FetchWith(client, watcher.Address(), watcher.Port(), "firmware.rom", local, server, limit);

    ASSERT_TRUE(fetched.Outcome.Succeeded()) << "exit " << fetched.Outcome.ExitCode << ", signal " << fetched.Outcome.TermSignal
                                             << (fetched.Outcome.TimedOut ? ", killed at the time limit" : "") << "\n"
                                             << fetched.ClientOutput;
    EXPECT_EQ(DescribeDifference(payload, ReadFile(local)), "");

    // A client that hears nothing soon enough repeats its request, and every request
    // starts a transfer of its own; on a busy machine that happens.
    const RelayObservation seen = watcher.Observation();
    ASSERT_TRUE(server.WaitForTransfers(std::chrono::seconds(10)));
    EXPECT_TRUE(server.Refusals().empty());
    ASSERT_EQ(server.Completed().size(), static_cast<size_t>(seen.Requests));
    EXPECT_TRUE(std::any_of(server.Completed().begin(), server.Completed().end(), [](const auto& t) { return t.Success; }));

    const int blockSize = EffectiveBlockSize(client);
    // A plain image's size is on disk; this server's packed payload is not checked beforehand.
    const std::string oack = ExpectedOack(client, c.Size, c.Kind == ImageKind::Plain);
    if (!oack.empty()) {
        EXPECT_EQ(seen.FirstReplyOpcode, 6);
        EXPECT_EQ(seen.FirstOack, oack);
    } else {
        EXPECT_EQ(seen.FirstReplyOpcode, 3) << "the first reply must be DATA 1, not an OACK";
        EXPECT_EQ(seen.OackCount, 0);
    }
    EXPECT_EQ(seen.LargestDataBlock, std::min<size_t>(c.Size, static_cast<size_t>(blockSize)));
    // Every block once; a resend or two is tolerated on a busy machine, a storm is not.
    const uint64_t blocks = c.Size / static_cast<size_t>(blockSize) + 1;
    EXPECT_GE(seen.DataPackets, blocks);
    if (seen.Requests == 1) {
        EXPECT_LE(seen.DataPackets, blocks + 4);
    }
    EXPECT_EQ(seen.SentBlockZero, blocks > 65535) << "block numbers go 65535, 0, 1 and never start at 0";
}

INSTANTIATE_TEST_SUITE_P(EveryClient, RealClientFetch, testing::ValuesIn(EveryClientKindAndSize()), NameOf);

// Only two clients take the long road, to keep the run short.
// (The clients that ask options where U-Boot and iPXE put them are in the table above.)
INSTANTIATE_TEST_SUITE_P(BlockNumberWraps, RealClientFetch,
    testing::Values(FetchCase{"tftp_hpa", ImageKind::Plain, WrappingSize}, FetchCase{"atftp", ImageKind::Packed, WrappingSize}),
    NameOf);

} // namespace
} // namespace quarnel::interop
