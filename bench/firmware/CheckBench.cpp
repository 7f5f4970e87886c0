// The whole-image check at choice against a plain zlib inflate of the same file,
// measured alternately in one run, with the peak memory before and after (it must stay
// flat whatever the image's size).
//
//   bench_image_check [payload MiB, default 256] [rounds, default 3]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "PayloadGenerator.h"
#include "PeakMemory.h"
#include "firmware/ImageCheck.h"
#include "firmware/RomPacker.h"
#include "platform/Stream.h"

namespace quarnel::bench {
namespace {

// Processor time: the machine is shared, and waiting for a core says nothing of the code.
double CpuSecondsSince(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Returns the inflated size only for a verdict of Whole. Any other verdict gives -1, which can
// never equal the size Run expects, so a failed check ends the benchmark instead of being timed.
int64_t CheckImage(const std::filesystem::path& image)
{
    TFileStream file(image, fmOpenRead | fmShareDenyWrite);
    const TImageCheckOutcome outcome = InflateToEnd(file, nullptr);
    return outcome.Verdict == TImageCheckVerdict::Whole ? outcome.InflatedBytes : -1;
}

// The textbook loop: 64 KiB of input at a time into 256 KiB of output, the same output
// room the check uses.
int64_t InflatePlain(const std::filesystem::path& image)
{
    TFileStream file(image, fmOpenRead | fmShareDenyWrite);
    // Zeroed because inflateInit reads the allocator fields and the input fields, and null
    // allocators select zlib's own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return -1;
    std::vector<Bytef> in(65536), out(262144);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.avail_in = static_cast<uInt>(file.Read(in.data(), static_cast<int32_t>(in.size())));
        // Input that ends early leaves the loop with result still short of Z_STREAM_END, so the
        // last line turns it into -1.
        if (z.avail_in == 0)
            break;
        z.next_in = in.data();
        // A full output buffer may mean that zlib holds more output for the same input, so inflate
        // runs again before the next read. The output is overwritten on each pass, as only the
        // count matters.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR is not fatal: it comes up when the previous pass filled the output
            // exactly and used up the input, leaving nothing to do until more is read.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                inflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0 && result != Z_STREAM_END);
    }
    const auto total = static_cast<int64_t>(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? total : -1;
}

// Packs one generated image into the temporary folder, then times both ways of inflating it, round
// by round. It returns 1 as soon as either size is wrong and 0 after the summary, removing the
// image on both ways out.
int Run(int64_t payloadMiB, int rounds)
{
    // The header is compressed along with the payload, so both sizes must include it: 1 MiB of
    // payload gives 1048576 bytes plus RomHeaderSize.
    const int64_t contentSize = (payloadMiB << 20) + RomHeaderSize;
    const auto image = std::filesystem::temp_directory_path() / ("quarnel-bench-check-" + std::to_string(payloadMiB) + ".rom");
    {
        // The scope closes the output file, so its size is final and it can be opened again for
        // reading with writers denied.
        PayloadGenerator payload(payloadMiB << 20, 2026);
        RomHeader header;
        header.PackerVersion = "1.0";
        header.FirmwareVersion = "bench";
        TFileStream out(image, fmCreate);
        PackRomImage(payload, out, header, 6);
    }
    // Taken after packing, so memory used by the generator and the packer is already in the peak
    // and any growth comes from the rounds below.
    const long long peakBefore = PeakResidentKiB();
    std::printf("image: %lld MiB payload, %lld bytes packed; peak memory before checking %lld KiB\n",
        static_cast<long long>(payloadMiB), static_cast<long long>(std::filesystem::file_size(image)), peakBefore);

    // Larger than any real time, so the first round always replaces it.
    double bestCheck = 1e300, bestPlain = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::clock_t start = std::clock();
        const int64_t checked = CheckImage(image);
        const double check = CpuSecondsSince(start);
        start = std::clock();
        const int64_t plain = InflatePlain(image);
        const double plainSeconds = CpuSecondsSince(start);
        // The sizes are compared before the times count, so a run that stopped early cannot pass
        // for a fast one.
        if (checked != contentSize || plain != contentSize) {
            std::printf("inflated %lld (check) and %lld (plain) bytes, expected %lld\n", static_cast<long long>(checked),
                static_cast<long long>(plain), static_cast<long long>(contentSize));
            std::filesystem::remove(image);
            return 1;
        }
        std::printf("round %d: check %7.1f MB/s   plain zlib %7.1f MB/s\n", round + 1,
            static_cast<double>(contentSize) / check / 1e6, static_cast<double>(contentSize) / plainSeconds / 1e6);
        bestCheck = std::min(bestCheck, check);
        bestPlain = std::min(bestPlain, plainSeconds);
    }
    std::printf("\nbest of %d, MB = 10^6 inflated bytes per processor second\n", rounds);
    std::printf("  whole-image check  %7.1f MB/s\n", static_cast<double>(contentSize) / bestCheck / 1e6);
    std::printf("  plain zlib inflate %7.1f MB/s\n", static_cast<double>(contentSize) / bestPlain / 1e6);
    // Both inflate the same number of bytes, so the speed ratio is the inverted time ratio: 1.0 s
    // plain against 1.25 s checked prints 0.800.
    std::printf("  check speed / plain zlib speed: %.3f\n", bestPlain / bestCheck);
    const long long peakAfter = PeakResidentKiB();
    std::printf("peak memory after checking %lld KiB (grew by %lld KiB)\n", peakAfter, peakAfter - peakBefore);
    std::filesystem::remove(image);
    return 0;
}

} // namespace
} // namespace quarnel::bench

int main(int argc, char** argv)
{
    // Text that is not a number becomes 0 and so ends in the usage message with exit code 2; a
    // wrong size or an exception exits with 1.
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_image_check [payload MiB > 0] [rounds > 0]\n");
        return 2;
    }
    try {
        return quarnel::bench::Run(mib, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_image_check: %s\n", error.what());
        return 1;
    }
}
