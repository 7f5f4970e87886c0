// The payload of an image no check vouches for yet: a whole image is served from its
// first payload byte to its last, a broken one not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ZlibFixtures.h"
#include "firmware/RomPacker.h"
#include "firmware/SelfCheckingPayloadStream.h"

namespace quarnel {
namespace {

using testing::Bytes;

// 700000 bytes is more than the largest read below, so even reads of 65536 take ten full ones
// (655360 bytes) and a short one of 44640.
const Bytes kPayload = testing::SamplePayload(700000, 3);

class SelfCheckingPayload : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        // The random number keeps test processes running at once off each other's file.
        path_ = std::filesystem::temp_directory_path() / ("quarnel-selfcheck-" + std::to_string(seed()) + ".rom");
        TMemoryStream payload(kPayload);
        TFileStream out(path_, fmCreate);
        PackRomImage(payload, out, testing::SampleHeader(), 6);
    }
    void TearDown() override
    {
        // With an error code, removing a file that is already gone raises nothing. That happens
        // after the broken-image test, whose loop calls TearDown itself before the framework does.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    // The file as a request holds it: opened, with the header already read past.
    std::unique_ptr<TFileStream> OpenAfterTheHeader()
    {
        auto file = std::make_unique<TFileStream>(path_, fmOpenRead | fmShareDenyWrite);
        // Any position past the start serves here: the stream under test must find the payload
        // itself, wherever the file stands.
        file->SetPosition(1000);
        return file;
    }

    // Changes one byte at a fraction of the file's length. The fraction must stay below 1, or
    // there is no byte to read. In a file of 250000 bytes, 0.99999 gives offset 249997, the third
    // byte from the end.
    void Damage(double at)
    {
        TFileStream file(path_, fmOpenReadWrite | fmShareExclusive);
        const int64_t where = static_cast<int64_t>(static_cast<double>(file.Size()) * at);
        file.SetPosition(where);
        uint8_t byte = 0;
        file.ReadBuffer(&byte, 1);
        // XOR with a mask that isn't zero changes the byte whatever its value was.
        byte ^= 0x5A;
        // The read moved the position on by one, so it is set back before writing.
        file.SetPosition(where);
        file.WriteBuffer(&byte, 1);
    }

    std::filesystem::path path_;
};

Bytes ReadAll(TStream& stream, int32_t piece)
{
    Bytes bytes;
    Bytes block(static_cast<size_t>(piece));
    // The bound turns a stream that never ends into a failed comparison instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
        const int32_t got = stream.Read(block.data(), piece);
        bytes.insert(bytes.end(), block.begin(), block.begin() + got);
        if (got < piece)
            break;
    }
    return bytes;
}

TEST_F(SelfCheckingPayload, AWholeImageIsServedFromItsFirstPayloadByte)
{
    for (const int32_t piece : {512, 1468, 65536}) {
        SCOPED_TRACE(piece);
        TSelfCheckingPayloadStream stream(OpenAfterTheHeader());
        EXPECT_EQ(stream.Position(), RomHeaderSize);
        EXPECT_EQ(ReadAll(stream, piece), kPayload);
    }
}

TEST_F(SelfCheckingPayload, ABrokenImageDeliversNoByteAtAll)
{
    struct Case {
        const char* name;
        std::function<void()> breakIt;
    };
    const Case cases[] = {
        {"damaged at 70 %", [&] { Damage(0.7); }},
        {"damaged in its check value", [&] { Damage(0.99999); }},
        {"cut short at 70 %", [&] { std::filesystem::resize_file(path_, std::filesystem::file_size(path_) * 7 / 10); }},
        {"cut by one byte", [&] { std::filesystem::resize_file(path_, std::filesystem::file_size(path_) - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Packs a fresh image, so that no case inherits the damage of the one before.
        SetUp();
        c.breakIt();
        TSelfCheckingPayloadStream stream(OpenAfterTheHeader());
        uint8_t block[512];
        EXPECT_THROW(stream.Read(block, sizeof block), EImageDamaged);
        // The failure has to last: a second read must not deliver what the first refused.
        EXPECT_THROW(stream.Read(block, sizeof block), EImageDamaged);
        TearDown();
    }
}

} // namespace
} // namespace quarnel
