// Building blocks for tests of ROM images: zlib streams of chosen content and a
// source stream that counts what is asked of it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/RomHeader.h"
#include "platform/Stream.h"

namespace quarnel::testing {

using Bytes = std::vector<uint8_t>;

// One complete zlib stream of content, made by zlib's one-shot compressor.
inline Bytes Deflate(const Bytes& content, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

// Content that compresses but not to nothing: runs of a few patterns mixed with
// pseudo-random bytes, the same for the same seed.
inline Bytes SamplePayload(size_t size, uint32_t seed = 1)
{
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 24;
        bytes[i] = r < 96 ? static_cast<uint8_t>(r) : static_cast<uint8_t>("firmware"[i % 8]);
    }
    return bytes;
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline RomHeader SampleHeader()
{
    RomHeader header;
    header.PackerVersion = "1.0";
    header.FirmwareVersion = "2.17";
    header.PlayerModel = "Velmora M3";
    header.BuildDate = 45000.5;
    header.Description = "line one\r\nline two";
    return header;
}

// A memory stream that counts the reads made of it and the bytes they delivered.
class CountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int32_t Read(void* buffer, int32_t count) override
    {
        ++Reads;
        const int32_t got = TMemoryStream::Read(buffer, count);
        BytesDelivered += got;
        return got;
    }
    int Reads = 0;
    int64_t BytesDelivered = 0;
};

} // namespace quarnel::testing
