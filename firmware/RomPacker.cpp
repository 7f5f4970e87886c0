/*
 * Runs header and payload through one deflate state. PackRomImage encodes the header before
 * anything else, feeds it and then the payload's chunks with Z_NO_FLUSH, and closes with Z_FINISH;
 * DeflateInto writes out what each step yields. Input that deflate holds back comes out in a later
 * step, at the latest in the last.
 */
#include "firmware/RomPacker.h"

#include <zlib.h>

#include <array>
#include <memory>

#include "platform/Exceptions.h"

namespace quarnel {

namespace {

constexpr int32_t ChunkSize = 65536;

struct DeflateEnd {
    void operator()(z_stream* stream) const { deflateEnd(stream); }
};
using DeflateGuard = std::unique_ptr<z_stream, DeflateEnd>;

void StartDeflate(z_stream& stream, int level)
{
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) {
        throw Exception("Compression level " + std::to_string(level) + " is outside 0..9");
    }
    if (deflateInit(&stream, level) != Z_OK) {
        throw Exception("Cannot start compression");
    }
}

// Feeds one piece of input (or, with Z_FINISH, the end) and writes whatever deflate makes.
void DeflateInto(z_stream& stream, const Bytef* data, int32_t size, int flush, TStream& out)
{
    std::array<Bytef, ChunkSize> buffer;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // A full buffer may mean that more output is pending, so deflate is called again; if nothing
    // was left, that call returns Z_BUF_ERROR, which is harmless here, and 0 bytes are written.
    // Z_FINISH has to be repeated until Z_STREAM_END, or the stream would lack its end.
    do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR) {
            throw Exception("Compression failed");
        }
        out.WriteBuffer(buffer.data(), static_cast<int32_t>(buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

} // namespace

void PackRomImage(TStream& payload, TStream& out, const RomHeader& header, int level)
{
    const auto headerBytes = EncodeRomHeader(header);
    z_stream stream{};
    StartDeflate(stream, level);
    // Made only once StartDeflate has succeeded; it frees zlib's state on an exception as well.
    const DeflateGuard guard(&stream);

    DeflateInto(stream, headerBytes.data(), static_cast<int32_t>(headerBytes.size()), Z_NO_FLUSH, out);
    auto chunk = std::make_unique<std::array<Bytef, ChunkSize>>();
    for (;;) {
        const int32_t got = payload.Read(chunk->data(), ChunkSize);
        if (got <= 0) {
            break;
        }
        DeflateInto(stream, chunk->data(), got, Z_NO_FLUSH, out);
    }
    DeflateInto(stream, nullptr, 0, Z_FINISH, out);
}

} // namespace quarnel
