// The payload a check keeps while it inflates an image, and the stream that serves it: the
// copy is the payload alone, exactly, whatever pieces the inflater hands over, and a copy
// of another size is no copy; the stream gives the payload whole in any block size,
// counts its known size down, and lets the last bytes go only while the image is still
// the one checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "ZlibFixtures.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/PayloadCopy.h"
#include "firmware/RomHeader.h"
#include "platform/Exceptions.h"

namespace quarnel {
namespace {

using testing::Bytes;

// Inflated image bytes as a check would see them: the header, then the payload.
std::shared_ptr<const TScratchFile> CopyOf(
    const Bytes& payload, size_t pieceSize, int64_t claimedPayload, int64_t maxBytes = TPayloadCopy::DefaultMaxBytes)
{
    // The header's filler is 0x21 throughout, so a header byte that slipped into the copy would
    // shift the payload and show in the comparison.
    const Bytes image = testing::Concat(Bytes(RomHeaderSize, 0x21), payload);
    TPayloadCopy copy(maxBytes);
    // The last piece is cut to what is left. pieceSize must not be 0, or the loop would never
    // advance.
    for (size_t at = 0; at < image.size(); at += pieceSize)
        copy.Take(image.data() + at, static_cast<int32_t>(std::min(pieceSize, image.size() - at)));
    return copy.Whole(claimedPayload);
}

// Reads the whole file in one call from offset 0. The count is compared with the size, so a short
// read fails here and isn't mistaken for wrong content.
Bytes ReadBack(const TScratchFile& scratch)
{
    Bytes bytes(static_cast<size_t>(scratch.Size()));
    EXPECT_EQ(scratch.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size())), scratch.Size());
    return bytes;
}

TEST(PayloadCopy, KeepsThePayloadAloneWhateverThePieces)
{
    const Bytes payload = testing::SamplePayload(100000, 4);
    // The sizes move the border between header and payload around: split over many pieces, exactly
    // at the end of the first piece, and one byte before its end, so that one piece carries both.
    for (const size_t piece : {size_t{1}, size_t{1000}, size_t{RomHeaderSize}, size_t{RomHeaderSize + 1}, size_t{262144}}) {
        SCOPED_TRACE(piece);
        const auto copy = CopyOf(payload, piece, static_cast<int64_t>(payload.size()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ReadBack(*copy), payload);
    }
    // Claimed are 100001 bytes where 100000 were taken.
    EXPECT_EQ(CopyOf(payload, 4096, static_cast<int64_t>(payload.size()) + 1), nullptr) << "a copy of another size is none";
    // The limit is inclusive and counts the payload without its header: 100000 bytes fit a limit
    // of 100000, and 99999 is one too few.
    EXPECT_NE(CopyOf(payload, 4096, static_cast<int64_t>(payload.size()), 100000), nullptr) << "as large as allowed";
    EXPECT_EQ(CopyOf(payload, 4096, static_cast<int64_t>(payload.size()), 99999), nullptr) << "larger than allowed";
    // An empty payload still gives a copy, of size 0. Null is kept for "no copy", so callers must
    // tell the two apart.
    const auto empty = CopyOf({}, 4096, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Size(), 0);
}

// A transfer's own opening of an image, standing at its payload, as the window hands it.
struct OwnOpening {
    explicit OwnOpening(const Bytes& payload)
        : path(std::filesystem::temp_directory_path() / ("quarnel-copied-" + std::to_string(std::random_device{}()) + ".rom"))
    {
        // The same header filler and payload that CopyOf feeds to the copy, so file and copy
        // agree.
        const Bytes packed = testing::Deflate(testing::Concat(Bytes(RomHeaderSize, 0x21), payload));
        // The temporary stream is gone at the end of this statement, so the file is written and
        // closed before Open reads it.
        TFileStream(path, fmCreate).WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
    }
    ~OwnOpening()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::unique_ptr<TOwningDecompressionStream> Open(int64_t payloadSize) const
    {
        auto own
            = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite));
        Bytes header(RomHeaderSize);
        // Inflating exactly the header leaves the stream at the payload's first byte.
        own->ReadBuffer(header.data(), RomHeaderSize);
        own->SetKnownRemainingSize(payloadSize);
        return own;
    }
    const std::filesystem::path path;
};

TEST(CopiedPayloadStream, ServesThePayloadWholeInAnyBlockSize)
{
    // Three whole pieces and 1000 bytes more, so the last piece is a partial one.
    const Bytes payload = testing::SamplePayload(3 * TCopiedPayloadStream::PieceSize + 1000, 5);
    const auto copy = CopyOf(payload, 262144, static_cast<int64_t>(payload.size()));
    ASSERT_NE(copy, nullptr);
    // Declared before the streams and so destroyed after them: the file is removed once nobody
    // holds it open.
    const OwnOpening image(payload);
    // PieceSize keeps reads in step with the pieces, while PieceSize + 3 makes a read cross from
    // one piece into the next.
    for (const int32_t block : {1, 512, 1468, TCopiedPayloadStream::PieceSize, TCopiedPayloadStream::PieceSize + 3, 65464}) {
        SCOPED_TRACE(block);
        int asked = 0;
        TCopiedPayloadStream stream(copy, image.Open(static_cast<int64_t>(payload.size())), [&asked] {
            ++asked;
            return true;
        });
        EXPECT_EQ(stream.Position(), RomHeaderSize);
        Bytes received;
        Bytes buffer(static_cast<size_t>(block));
        // A block of 1 never comes up short until the payload is used up, so that case needs one
        // read more than there are bytes.
        for (int guard = 0; guard < 1000000; ++guard) {
            const int32_t got = stream.Read(buffer.data(), block);
            received.insert(received.end(), buffer.begin(), buffer.begin() + got);
            // The remaining size must follow each read, not only the last one.
            EXPECT_EQ(
                stream.KnownRemainingSize(), std::optional<int64_t>(static_cast<int64_t>(payload.size() - received.size())));
            if (got < block)
                break;
        }
        EXPECT_EQ(received, payload);
        EXPECT_EQ(stream.KnownRemainingSize(), std::optional<int64_t>(0));
        // In blocks of 1 the last byte arrives in a full read, and an empty read follows it. The
        // question belongs to the former and must not be repeated by the latter.
        EXPECT_EQ(asked, 1) << "asked once, at the read that reaches the end";
        EXPECT_EQ(stream.Read(buffer.data(), block), 0);
    }
}

TEST(CopiedPayloadStream, ForAChangedImageTheReadThatReachesTheEndFails)
{
    const Bytes payload = testing::SamplePayload(5000, 6);
    const auto copy = CopyOf(payload, 4096, static_cast<int64_t>(payload.size()));
    ASSERT_NE(copy, nullptr);
    const OwnOpening image(payload);
    // The callback answers that the image is no longer the one checked.
    TCopiedPayloadStream stream(copy, image.Open(5000), [] { return false; });
    Bytes block(1468);
    // Three reads deliver 4404 of the 5000 bytes. The fourth would take the remaining 596 and
    // reach the end, so it is the one that must fail.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stream.Read(block.data(), 1468), 1468);
    try {
        stream.Read(block.data(), 1468);
        ADD_FAILURE() << "the last bytes went out";
    } catch (const EReadError& failure) {
        // The message has to name the file, so that the user knows which one changed.
        EXPECT_NE(failure.Message().find(image.path.filename().string()), std::string::npos) << failure.Message();
        EXPECT_NE(failure.Message().find("The file was changed while it was being read."), std::string::npos);
    }
}

} // namespace
} // namespace quarnel
