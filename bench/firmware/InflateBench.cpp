// Inflates one large ROM image through TDecompressionStream (512- and 65536-byte
// reads, as a TFTP transfer and a bulk reader would) and with a plain zlib inflate
// loop, and prints the throughput, the ratio to plain zlib and the peak memory.
//
//   bench_inflate [payload MiB, default 256] [deflate level, default 6] [rounds, default 3]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PayloadGenerator.h"
#include "PeakMemory.h"
#include "firmware/DecompressionStream.h"
#include "firmware/RomPacker.h"
#include "firmware/RomReader.h"
#include "platform/Stream.h"

namespace quarnel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time, not wall time: the machine is shared, and waiting for a core says
// nothing about the code.
double CpuSecondsSince(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

RomHeader BenchHeader()
{
    RomHeader header;
    header.PackerVersion = "1.0";
    header.FirmwareVersion = "bench";
    header.PlayerModel = "Velmora";
    header.BuildDate = 45000;
    return header;
}

// The whole inflated content (header and payload) through the loader's stream.
int64_t InflateThroughStream(const std::filesystem::path& image, int32_t readSize, uint32_t* crc)
{
    TFileStream file(image, fmOpenRead | fmShareExclusive);
    TDecompressionStream stream(file);
    RomHeader header;
    int64_t total = ReadRomHeader(stream, header);
    std::vector<uint8_t> buffer(static_cast<size_t>(readSize));
    for (;;) {
        const int32_t got = stream.Read(buffer.data(), readSize);
        if (got == 0) {
            break;
        }
        if (crc) {
            *crc = static_cast<uint32_t>(crc32(*crc, buffer.data(), static_cast<uInt>(got)));
        }
        total += got;
    }
    return stream.AtEndOfCompressedStream() ? total : -1;
}

// The textbook loop: 64 KiB of input at a time, inflated into an output area of outSize;
// each filled area goes to use(bytes, count). Returns the inflated size, or -1.
template <typename UseOutput>
int64_t InflateWithZlib(const std::filesystem::path& image, size_t outSize, UseOutput use)
{
    TFileStream file(image, fmOpenRead | fmShareExclusive);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return -1;
    }
    std::vector<Bytef> in(65536), out(outSize);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.avail_in = static_cast<uInt>(file.Read(in.data(), static_cast<int32_t>(in.size())));
        if (z.avail_in == 0) {
            break;
        }
        z.next_in = in.data();
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this pass had nothing to do; more input follows.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                inflateEnd(&z);
                return -1;
            }
            use(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0 && result != Z_STREAM_END);
    }
    const auto total = static_cast<int64_t>(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? total : -1;
}

int64_t InflatePlain(const std::filesystem::path& image, int32_t outSize)
{
    return InflateWithZlib(image, static_cast<size_t>(outSize), [](const Bytef*, size_t) { });
}

// The floor for an output buffer of one's own: 64 KiB inflated at a time, handed out in
// pieces of readSize by copying, as the loader's stream serves small reads (its snapshot
// of zlib's state per fill is the difference).
int64_t InflatePlainCopiedOut(const std::filesystem::path& image, int32_t readSize)
{
    std::vector<Bytef> piece(static_cast<size_t>(readSize));
    int64_t handedOut = 0;
    const int64_t total = InflateWithZlib(image, 65536, [&](const Bytef* made, size_t count) {
        for (size_t at = 0; at < count; at += piece.size()) {
            const size_t n = std::min(piece.size(), count - at);
            std::memcpy(piece.data(), made + at, n);
            handedOut += static_cast<int64_t>(n);
        }
    });
    return total == handedOut ? total : -1;
}

struct Method {
    const char* name;
    std::function<int64_t()> run;
    double bestSeconds = 1e300;
    double bestWallSeconds = 1e300;
};

int Run(int64_t payloadMiB, int level, int rounds)
{
    const int64_t payloadSize = payloadMiB << 20;
    const int64_t contentSize = payloadSize + RomHeaderSize;
    const auto image = std::filesystem::temp_directory_path() / ("quarnel-bench-inflate-" + std::to_string(payloadMiB) + ".rom");
    std::printf("peak memory at start:           %8lld KiB\n", static_cast<long long>(PeakResidentKiB()));

    PayloadGenerator payload(payloadSize, 2026);
    auto start = Clock::now();
    {
        TFileStream out(image, fmCreate);
        PackRomImage(payload, out, BenchHeader(), level);
    }
    const auto packedSize = static_cast<long long>(std::filesystem::file_size(image));
    std::printf("packed %lld MiB payload at level %d in %.1f s: %lld bytes (%.2f : 1)\n", static_cast<long long>(payloadMiB),
        level, SecondsSince(start), packedSize, static_cast<double>(contentSize) / static_cast<double>(packedSize));
    std::printf("peak memory after packing:      %8lld KiB\n", static_cast<long long>(PeakResidentKiB()));

    uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    const int64_t verified = InflateThroughStream(image, 512, &crc);
    const bool same = verified == contentSize && crc == payload.Crc32();
    std::printf("payload through the stream in 512-byte reads: %s (CRC-32 %08x)\n", same ? "identical" : "DIFFERENT",
        static_cast<unsigned>(crc));
    if (!same) {
        std::filesystem::remove(image);
        return 1;
    }

    std::vector<Method> methods = {
        {"plain zlib loop, 64 KiB out", [&] { return InflatePlain(image, 65536); }},
        {"TDecompressionStream, 65536-byte reads", [&] { return InflateThroughStream(image, 65536, nullptr); }},
        {"TDecompressionStream, 512-byte reads", [&] { return InflateThroughStream(image, 512, nullptr); }},
        {"plain zlib loop, 512 B out (reference)", [&] { return InflatePlain(image, 512); }},
        {"64 KiB out, copied out by 512 B (ref.)", [&] { return InflatePlainCopiedOut(image, 512); }},
    };
    for (int round = 0; round < rounds; ++round) {
        for (auto& method : methods) {
            start = Clock::now();
            const std::clock_t cpuStart = std::clock();
            const int64_t total = method.run();
            const double seconds = CpuSecondsSince(cpuStart);
            method.bestWallSeconds = std::min(method.bestWallSeconds, SecondsSince(start));
            if (total != contentSize) {
                std::printf("%s: inflated %lld bytes, expected %lld\n", method.name, static_cast<long long>(total),
                    static_cast<long long>(contentSize));
                std::filesystem::remove(image);
                return 1;
            }
            method.bestSeconds = std::min(method.bestSeconds, seconds);
        }
    }

    const double plain = methods[0].bestSeconds;
    std::printf("\nbest of %d rounds over %lld MiB of inflated content; MB = 10^6 bytes per processor second"
                " (wall clock in brackets: the machine is shared)\n",
        rounds, static_cast<long long>(payloadMiB));
    for (const auto& method : methods) {
        std::printf("  %-40s %7.1f MB/s (%7.1f)   ratio to plain zlib %.3f\n", method.name,
            static_cast<double>(contentSize) / method.bestSeconds / 1e6,
            static_cast<double>(contentSize) / method.bestWallSeconds / 1e6, plain / method.bestSeconds);
    }
    std::printf("512-byte reads against plain zlib with the same 512-byte output: %.3f\n",
        methods[3].bestSeconds / methods[2].bestSeconds);
    std::printf("\npeak memory after inflating:    %8lld KiB\n", static_cast<long long>(PeakResidentKiB()));
    std::filesystem::remove(image);
    return 0;
}

} // namespace
} // namespace quarnel::bench

int main(int argc, char** argv)
{
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const int level = argc > 2 ? std::atoi(argv[2]) : 6;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (mib <= 0 || level < 0 || level > 9 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_inflate [payload MiB > 0] [level 0-9] [rounds > 0]\n");
        return 2;
    }
    try {
        return quarnel::bench::Run(mib, level, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_inflate: %s\n", error.what());
        return 1;
    }
}
