/*
 * Makes repeatable test bytes, stores them plain or as a zlib-packed image, and compares what came
 * back with what was expected. WritePackedImage feeds header and payload through one z_stream,
 * with DeflateInto draining the output after each piece. The comparison functions work on whole
 * files held in memory.
 */
#include "Payloads.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarnel::interop {

std::vector<uint8_t> MakePayload(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // Seed 0 starts the state at 1; from 0 the shifts below would yield nothing but zeros.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // The state advances for pattern bytes too. Byte 64 lies in the second stretch and becomes
        // 64 % 7 + 0 = 1; byte 4160 becomes 2 + 1 = 3, as the second term grows every 4096 bytes.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Every other 64-byte stretch is a short repeating pattern: some structure for
        // the deflater to find, and every block still different from its neighbours.
        bytes[i] = (i / 64) % 2 == 0 ? static_cast<uint8_t>(state) : static_cast<uint8_t>((i % 7) + (i >> 12));
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A missing file and an empty one both give an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Text fields start at offsets 0, 6 and 20; all other bytes stay zero.
std::vector<uint8_t> ValidHeader()
{
    std::vector<uint8_t> header(RomHeaderBytes, 0);
    std::memcpy(header.data(), "1.0", 3);
    std::memcpy(header.data() + 6, "interop", 7);
    std::memcpy(header.data() + 20, "loopback player", 15);
    return header;
}

void DeflateInto(z_stream& stream, std::ofstream& out, const uint8_t* data, size_t size, int flush)
{
    std::vector<uint8_t> chunk(1 << 16);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    do {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        const int result = deflate(&stream, flush);
        // Z_BUF_ERROR is let through: it only says that no progress was possible, as when the
        // previous round filled the chunk exactly.
        if (result == Z_STREAM_ERROR) {
            throw std::runtime_error("deflate failed");
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() - stream.avail_out));
    } while (stream.avail_out == 0 || stream.avail_in > 0);
}

} // namespace

void WritePackedImage(const std::string& path, const std::vector<uint8_t>& payload, int level)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK) {
        throw std::runtime_error("deflateInit failed");
    }
    const std::vector<uint8_t> header = ValidHeader();
    DeflateInto(stream, out, header.data(), header.size(), Z_NO_FLUSH);
    // In pieces: avail_in is 32 bits wide and the wrapping payload is large.
    constexpr size_t piece = 1 << 20;
    // A payload of 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    for (size_t offset = 0; offset < payload.size(); offset += piece) {
        DeflateInto(stream, out, payload.data() + offset, std::min(piece, payload.size() - offset), Z_NO_FLUSH);
    }
    // Z_FINISH brings out what zlib still holds back, and the stream's checksum.
    DeflateInto(stream, out, nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string DescribeDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual)
{
    // Stops at the end of the shorter vector, so a truncated copy differs at its own length.
    // Offset 512 is reported as block 2.
    const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (e == expected.end() && a == actual.end()) {
        return {};
    }
    const size_t offset = static_cast<size_t>(e - expected.begin());
    std::ostringstream text;
    text << "first difference at offset " << offset << " (block " << offset / 512 + 1 << " at 512 bytes)"
         << "; expected " << expected.size() << " bytes, got " << actual.size();
    // When one side has ended there is no pair of bytes to show, only the two sizes.
    if (e != expected.end() && a != actual.end()) {
        text << "; byte there expected 0x" << std::hex << int(*e) << ", got 0x" << int(*a);
    }
    return text.str();
}

bool IsPrefixOf(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
    // The size test must come first, as std::equal reads as many bytes of expected as actual has.
    // An empty actual counts as a prefix.
    return actual.size() <= expected.size() && std::equal(actual.begin(), actual.end(), expected.begin());
}

} // namespace quarnel::interop
