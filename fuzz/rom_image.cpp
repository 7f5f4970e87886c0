// Arbitrary files read as ROM images: the inflating stream in chunk sizes drawn from the
// input, the header decoded from whatever arrived. What the stream delivers is checked
// against zlib's own inflation of the same bytes, and the header fields against the
// raw bytes they come from.
//
// Input: bytes 0-3 seed the chunk sizes; the rest is the file.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "firmware/DecompressionStream.h"
#include "firmware/RomHeader.h"
#include "firmware/RomReader.h"
#include "platform/Stream.h"

namespace {

using namespace quarnel;

// A decompression bomb must not make a fuzz run slow; the first few MiB tell all.
constexpr size_t OutputLimit = size_t{4} << 20;

enum class Ending { StreamEnd, SourceExhausted, Damaged, OutputLimitReached };

struct Reference {
    std::vector<uint8_t> output;
    Ending ending = Ending::SourceExhausted;
    size_t consumed = 0; // compressed bytes up to the end of the stream
};

Reference InflateWithZlib(const uint8_t* data, size_t size)
{
    Reference reference;
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, MAX_WBITS) == Z_OK);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        const int result = inflate(&z, Z_NO_FLUSH);
        reference.output.insert(reference.output.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        if (result == Z_STREAM_END) {
            reference.ending = Ending::StreamEnd;
            reference.consumed = size - z.avail_in;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            reference.ending = Ending::Damaged;
            break;
        }
        if (reference.output.size() >= OutputLimit) {
            reference.ending = Ending::OutputLimitReached;
            break;
        }
        if (result == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0)) {
            reference.ending = Ending::SourceExhausted;
            break;
        }
    }
    inflateEnd(&z);
    return reference;
}

class ChunkSizes {
public:
    explicit ChunkSizes(uint32_t seed)
        : state_(seed | 1)
    {
    }
    int32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        switch (state_ % 4) {
        case 0:
            return static_cast<int32_t>(state_ >> 8) % 16; // tiny, 0 included
        case 1:
            return 512;
        default:
            return static_cast<int32_t>(state_ >> 8) % 70000;
        }
    }

private:
    uint32_t state_;
};

void CheckField(const std::string& value, const uint8_t* raw, int32_t width)
{
    const size_t length = std::find(raw, raw + width, 0) - raw;
    FUZZ_CHECK(value.size() == length);
    FUZZ_CHECK(std::memcmp(value.data(), raw, length) == 0);
}

void CheckHeader(const RomHeader& header, int32_t delivered, const std::vector<uint8_t>& inflated)
{
    using namespace RomHeaderLayout;
    std::vector<uint8_t> raw(RomHeaderSize, 0);
    std::copy_n(inflated.begin(), std::min<size_t>(inflated.size(), RomHeaderSize), raw.begin());
    CheckField(header.PackerVersion, raw.data() + PackerVersionOffset, PackerVersionWidth);
    CheckField(header.FirmwareVersion, raw.data() + FirmwareVersionOffset, FirmwareVersionWidth);
    CheckField(header.PlayerModel, raw.data() + PlayerModelOffset, PlayerModelWidth);
    CheckField(header.Description, raw.data() + DescriptionOffset, DescriptionWidth);
    uint64_t bits = 0;
    for (int i = BuildDateWidth - 1; i >= 0; --i) {
        bits = (bits << 8) | raw[BuildDateOffset + i];
    }
    FUZZ_CHECK(std::memcmp(&header.BuildDate, &bits, sizeof bits) == 0);
    const bool valid = delivered == RomHeaderSize && std::memcmp(raw.data(), "1.0\0", 4) == 0;
    FUZZ_CHECK(IsValidRomHeader(delivered, header) == valid);
}

struct StreamRun {
    std::vector<uint8_t> delivered;
    bool failed = false;
    bool reachedEnd = false;
};

StreamRun ReadThrough(TDecompressionStream& inflating, ChunkSizes& sizes)
{
    StreamRun run;
    std::vector<uint8_t> buffer;
    bool shortRead = false;
    try {
        while (run.delivered.size() < OutputLimit) {
            const int32_t want = sizes.Next();
            buffer.resize(static_cast<size_t>(std::max(want, 1)));
            const int32_t n = inflating.Read(buffer.data(), want);
            FUZZ_CHECK(n >= 0 && n <= want);
            FUZZ_CHECK(!shortRead || n == 0); // after a short read, only empty ones
            run.delivered.insert(run.delivered.end(), buffer.begin(), buffer.begin() + n);
            if (n < want) {
                shortRead = true;
                if (n == 0) {
                    run.reachedEnd = true;
                    break;
                }
            }
        }
    } catch (const EZlibError& failure) {
        FUZZ_CHECK(failure.Message() == "Error");
        run.failed = true;
    }
    return run;
}

void CheckHeaderRead(TStream& source, const Reference& reference)
{
    TDecompressionStream inflating(source);
    try {
        RomHeader header;
        const int32_t delivered = ReadRomHeader(inflating, header);
        FUZZ_CHECK(delivered >= 0 && delivered <= RomHeaderSize);
        CheckHeader(header, delivered, reference.output);
        FUZZ_CHECK(static_cast<size_t>(delivered) == std::min<size_t>(reference.output.size(), RomHeaderSize));
    } catch (const EZlibError& failure) {
        FUZZ_CHECK(failure.Message() == "Error");
        FUZZ_CHECK(reference.ending == Ending::Damaged || reference.ending == Ending::SourceExhausted);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    ChunkSizes sizes(static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3]);
    const uint8_t* file = data + 4;
    const size_t fileSize = size - 4;
    const Reference reference = InflateWithZlib(file, fileSize);

    TMemoryStream source(std::vector<uint8_t>(file, file + fileSize));
    CheckHeaderRead(source, reference);
    source.SetPosition(0);
    StreamRun run;
    {
        TDecompressionStream inflating(source);
        run = ReadThrough(inflating, sizes);
        // Never other bytes than zlib makes of the same file, never more of them.
        FUZZ_CHECK(run.delivered.size() <= reference.output.size() || reference.ending == Ending::OutputLimitReached);
        const size_t common = std::min(run.delivered.size(), reference.output.size());
        FUZZ_CHECK(std::equal(run.delivered.begin(), run.delivered.begin() + common, reference.output.begin()));
        // A file cut short may be reported as damaged, or end quietly: then only after
        // everything that could be inflated, however small the reads.
        FUZZ_CHECK(!run.failed || reference.ending == Ending::Damaged || reference.ending == Ending::SourceExhausted);
        if (run.reachedEnd) {
            FUZZ_CHECK(reference.ending != Ending::Damaged);
            FUZZ_CHECK(run.delivered == reference.output);
        }
    }
    // Released, the stream leaves its source right behind the last compressed byte used.
    if (run.reachedEnd && reference.ending == Ending::StreamEnd) {
        FUZZ_CHECK(source.Position() == static_cast<int64_t>(reference.consumed));
    }
    if (run.reachedEnd && reference.ending == Ending::SourceExhausted) {
        FUZZ_CHECK(source.Position() == static_cast<int64_t>(fileSize));
    }
    return 0;
}
