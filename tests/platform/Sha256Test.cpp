// SHA-256 against the published vectors, and the same digest whatever the pieces it is
// fed in: an image's digest is fed in pieces of whatever size its reading hands over.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Sha256.h"

namespace quarnel {
namespace {

// The length comes from size(), so an empty text is an update of zero bytes followed by Finish.
std::string DigestOf(const std::string& text)
{
    TSha256 sha;
    sha.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return HexOf(sha.Finish());
}

struct TVector {
    const char* name;
    std::string message;
    const char* digest;
};

class Sha256Vectors : public testing::TestWithParam<TVector> {};

TEST_P(Sha256Vectors, GivesThePublishedDigest)
{
    EXPECT_EQ(DigestOf(GetParam().message), GetParam().digest);
}

// The lengths try the padding, which takes at least 9 bytes in blocks of 64. The 56 bytes of
// twoBlocks448 would need 65, so they spill into a second block; the 112 of twoBlocks896 need 121
// and fit in two. A million bytes fill exactly 15625 blocks, so the padding gets a block of its
// own.
INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Vectors,
    testing::Values(TVector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        TVector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TVector{"twoBlocks448", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        TVector{"twoBlocks896",
            "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        TVector{"millionA", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const testing::TestParamInfo<TVector>& info) { return std::string(info.param.name); });

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    // The fixed seed gives the same bytes and the same cuts on each run, so a failing round can be
    // repeated.
    std::mt19937 random(38);
    std::vector<uint8_t> bytes(200000);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    TSha256 whole;
    whole.Update(bytes.data(), bytes.size());
    const auto expected = whole.Finish();
    for (int round = 0; round < 20; ++round) {
        TSha256 pieces;
        size_t at = 0;
        while (at < bytes.size()) {
            // Pieces run from 0 to 199 bytes: empty ones, ones that leave a 64-byte block part
            // full and ones that span several. An empty piece leaves at where it was and the loop
            // draws again.
            const size_t count = std::min<size_t>(bytes.size() - at, random() % 200);
            pieces.Update(bytes.data() + at, count);
            at += count;
        }
        ASSERT_EQ(HexOf(pieces.Finish()), HexOf(expected)) << "round " << round;
    }
}

TEST(Sha256, StartsAfreshAfterFinish)
{
    TSha256 sha;
    const std::string abc = "abc";
    sha.Update(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    // This digest is dropped, as the call matters only for the reset. If the first abc stayed in
    // the state, the second digest would not be that of abc alone.
    sha.Finish();
    sha.Update(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(HexOf(sha.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace quarnel
