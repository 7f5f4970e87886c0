// "tsize": a read request that asks for it learns, in the OACK, exactly how many bytes
// will follow, and only when the stream knows that without reading; "blksize" keeps its
// place first. A ".bin" knows its size; a ".rom" payload only once its image was checked.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

#include "PackedBytes.h"
#include "ServerFixture.h"
#include "firmware/OwningDecompressionStream.h"

using namespace quarnel;
using namespace quarnel::testing;
using namespace std::literals;

namespace {

namespace fs = std::filesystem;

std::string SafeName(std::string name)
{
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class ScratchFile {
public:
    ScratchFile(const std::string& name, const std::string& bytes)
        : dir_(fs::temp_directory_path() / ("quarnel-tsize-" + std::to_string(std::random_device{}())))
    {
        fs::create_directories(dir_);
        path_ = dir_ / name;
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path dir_;
    fs::path path_;
};

// Takes a transfer from its request to its end the way a client that asked these
// options does, checking the OACK (or its absence) and every DATA byte for byte.
void FetchAndCheck(TestPeer& peer, const std::string& options, const std::string& oackFields, size_t blockSize,
    const std::string& payload, const std::string& name = "fw")
{
    peer.sendRrq(name, "octet", options);
    if (!oackFields.empty()) {
        ASSERT_TRUE(peer.expectOackWith(oackFields));
        peer.sendAck(0);
    }
    const size_t blocks = payload.size() / blockSize + 1;
    for (size_t n = 1; n <= blocks; ++n) {
        ASSERT_TRUE(peer.expectData(static_cast<uint16_t>(n), payload.substr((n - 1) * blockSize, blockSize))) << n;
        peer.sendAck(static_cast<uint16_t>(n));
    }
}

struct SizeCase {
    const char* name;
    std::string options;
    std::string oackFields; // the OACK after its opcode; empty: plain DATA 1, no OACK
    size_t blockSize;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

// For a stream that knows it holds 3000 bytes. A request that starts with "blksize" gets
// the OACK's closing zero byte as it always has; every other one the plain RFC 2347 layout.
const SizeCase knownSizeCases[] = {
    {"tsize alone", "tsize\0"s "0\0"s, "tsize\0"s "3000\0"s, 512},
    {"iPXE: blksize then tsize", "blksize\0"s "1432\0tsize\0"s "0\0"s, "blksize\0"s "1432\0tsize\0"s "3000\0\0"s, 1432},
    {"curl: tsize then blksize", "tsize\0"s "0\0blksize\0"s "1024\0timeout\0"s "6\0"s,
        "blksize\0"s "1024\0tsize\0"s "3000\0"s, 1024},
    {"U-Boot: timeout then blksize", "timeout\0"s "5\0blksize\0"s "1468\0"s, "blksize\0"s "1468\0"s, 1468},
    {"upper and mixed case", "TSize\0"s "0\0BLKSIZE\0"s "1024\0"s, "blksize\0"s "1024\0tsize\0"s "3000\0"s, 1024},
    {"blksize 100 is not acknowledged, tsize is", "blksize\0"s "100\0tsize\0"s "0\0"s, "tsize\0"s "3000\0\0"s, 512},
    {"timeout and windowsize never acknowledged", "timeout\0"s "5\0windowsize\0"s "8\0"s, "", 512},
    {"a value of its own is not echoed", "tsize\0"s "123\0"s, "tsize\0"s "3000\0"s, 512},
};

class KnownSize : public ServerTest, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(KnownSize, MemoryStreamAnnouncesItsExactSize)
{
    const SizeCase& c = GetParam();
    const std::string payload = Pattern(3000);
    serve(payload);
    TestPeer peer(port);
    FetchAndCheck(peer, c.options, c.oackFields, c.blockSize, payload);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

INSTANTIATE_TEST_SUITE_P(Table, KnownSize, ::testing::ValuesIn(knownSizeCases),
    [](const auto& info) { return SafeName(info.param.name); });

// A ".bin" served by the server's own open of the file: its size on disk.
TEST_F(ServerTest, BinFileAnnouncesItsSizeOnDisk)
{
    const std::string payload = Pattern(70000, 3);
    const ScratchFile file("fw.bin", payload);
    const std::string name = PathToUtf8(file.Path());
    server->OnReadFile = [](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer { return TReadGrant{}; };
    TestPeer peer(port);
    FetchAndCheck(peer,
        "blksize\0"s
        "1432\0tsize\0"s
        "0\0"s,
        "blksize\0"s
        "1432\0tsize\0"s
        "70000\0\0"s,
        1432, payload, name);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

// The header the loader has read off the front of an inflated ".rom" before serving it.
constexpr size_t HeaderSize = 5144;

struct RomCase {
    const char* name;
    bool checked; // the whole image was inflated beforehand and its payload counted
    std::string oackFields; // the OACK after its opcode
};

class RomPayload : public ServerTest, public ::testing::WithParamInterface<RomCase> { };

TEST_P(RomPayload, AnnouncesTheSizeOnlyWhenTheImageWasChecked)
{
    const RomCase& c = GetParam();
    const std::string header = Pattern(HeaderSize, 9);
    const std::string payload = Pattern(5000, 5);
    const ScratchFile file("fw.rom", Deflate(header + payload));
    const fs::path path = file.Path();
    const bool checked = c.checked;
    server->OnReadFile = [path, checked](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        auto image = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite));
        image->Seek(HeaderSize, TSeekOrigin::soBeginning);
        if (checked) {
            image->SetKnownRemainingSize(5000);
        }
        return TReadGrant{std::move(image), std::nullopt};
    };
    TestPeer peer(port);
    FetchAndCheck(peer, "blksize\0"s "1432\0tsize\0"s "0\0"s, c.oackFields, 1432, payload);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

INSTANTIATE_TEST_SUITE_P(Table, RomPayload,
    ::testing::Values(RomCase{"checked", true, "blksize\0"s "1432\0tsize\0"s "5000\0\0"s},
        RomCase{"not checked", false, "blksize\0"s "1432\0\0"s}),
    [](const auto& info) { return SafeName(info.param.name); });

// An unknown size with tsize the only option: no OACK at all, as without options.
TEST_F(ServerTest, UnknownSizeAndTsizeAloneGivesPlainData)
{
    const std::string header = Pattern(HeaderSize, 9);
    const std::string payload = Pattern(700, 5);
    const ScratchFile file("fw.rom", Deflate(header + payload));
    const fs::path path = file.Path();
    server->OnReadFile = [path](TTrivialFTPServer&, const std::string&, const TPeerInfo&) -> TRequestAnswer {
        auto image = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite));
        image->Seek(HeaderSize, TSeekOrigin::soBeginning);
        return TReadGrant{std::move(image), std::nullopt};
    };
    TestPeer peer(port);
    FetchAndCheck(peer, "tsize\0"s "0\0"s, "", 512, payload);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
}

// An empty image is not announced as "tsize 0", which is how clients ask and which curl
// refuses as an answer; its empty first block says it all.
TEST_F(ServerTest, EmptyImageIsNotAnnouncedAsSizeZero)
{
    serve("");
    TestPeer peer(port);
    FetchAndCheck(peer, "tsize\0"s "0\0"s, "", 512, "");
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(completions[0].success);
    TestPeer withBlockSize(port);
    FetchAndCheck(withBlockSize, "blksize\0"s "1024\0tsize\0"s "0\0"s, "blksize\0"s "1024\0\0"s, 1024, "");
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_TRUE(completions[1].success);
}

// The size given to a ".rom" payload counts from where the stream stood then, and goes
// down by what is read afterwards, however it is read.
TEST(OwningDecompressionStream, KnownRemainingSizeGoesDownAsItIsRead)
{
    const std::string header = Pattern(HeaderSize, 9);
    const std::string payload = Pattern(5000, 5);
    const ScratchFile file("fw.rom", Deflate(header + payload));
    TOwningDecompressionStream image(std::make_unique<TFileStream>(file.Path(), fmOpenRead | fmShareDenyWrite));
    EXPECT_EQ(image.KnownRemainingSize(), std::nullopt);
    image.Seek(HeaderSize, TSeekOrigin::soBeginning);
    EXPECT_EQ(image.KnownRemainingSize(), std::nullopt) << "not known until told";
    image.SetKnownRemainingSize(5000);
    EXPECT_EQ(image.KnownRemainingSize(), 5000);
    char buffer[1000];
    ASSERT_EQ(image.Read(buffer, 1000), 1000);
    EXPECT_EQ(image.KnownRemainingSize(), 4000);
    image.Seek(500, TSeekOrigin::soCurrent);
    EXPECT_EQ(image.KnownRemainingSize(), 3500);
    image.SetKnownRemainingSize(std::nullopt);
    EXPECT_EQ(image.KnownRemainingSize(), std::nullopt);
    image.SetKnownRemainingSize(3500);
    ASSERT_EQ(image.Read(buffer, 1000), 1000);
    EXPECT_EQ(image.KnownRemainingSize(), 2500);
}

} // namespace
