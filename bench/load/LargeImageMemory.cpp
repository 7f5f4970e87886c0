// Serving a large packed image must cost no more memory than a small one, either way the
// window serves it: checked at its choice, the payload kept on disk as the check inflates
// it and read from there block by block; or, without room for that copy, checked again
// by the transfer and inflated a bounded ring ahead of it. The image is generated and
// packed on the fly in a child process, streaming to a file, so that building it takes
// nothing from the figures of the process that serves it.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "../firmware/PayloadGenerator.h"
#include "Fetch.h"
#include "LoadSections.h"
#include "ProcessFigures.h"
#include "RawTftpClient.h"
#include "ServedImage.h"
#include "firmware/RomHeader.h"
#include "firmware/RomPacker.h"
#include "platform/Stream.h"

namespace quarnel::load {

namespace {

constexpr uint32_t Seed = 1;

// Packs the image in a child process, so that the memory packing takes is never part of
// the loader's figures. Returns the payload's CRC-32, 0 when packing failed.
uint32_t PackInChildProcess(const std::string& image, int64_t size)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return 0;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        uint32_t crc = 0;
        try {
            bench::PayloadGenerator payload(size, Seed);
            TFileStream out(Utf8ToPath(image), fmCreate);
            RomHeader header;
            header.PackerVersion = RomPackerVersion;
            header.FirmwareVersion = "load-run";
            PackRomImage(payload, out, header, 1);
            crc = payload.Crc32();
        } catch (...) {
            crc = 0;
        }
        const ssize_t written = ::write(channel[1], &crc, sizeof crc);
        ::_exit(written == sizeof crc ? 0 : 1);
    }
    ::close(channel[1]);
    uint32_t crc = 0;
    if (child < 0 || ::read(channel[0], &crc, sizeof crc) != sizeof crc) {
        crc = 0;
    }
    ::close(channel[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return crc;
}

std::string MiB(int64_t kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024.0);
    return text;
}

} // namespace

void LargeImageMemory(int sizeMiB, int blockSize, LargeImageRoad road, Totals& totals, Report& report)
{
    using Clock = std::chrono::steady_clock;
    interop::ScratchFolder folder;
    const std::string image = folder.File("large.rom");
    const int64_t size = static_cast<int64_t>(sizeMiB) << 20;
    const auto packStart = Clock::now();
    const uint32_t expectedCrc = PackInChildProcess(image, size);
    const double packSeconds = std::chrono::duration<double>(Clock::now() - packStart).count();

    // Reset before the server starts: a checked image's check, and its copy, count too.
    const bool peakReset = ResetPeakResident();
    const int64_t restKiB = ResidentKiB();
    const int64_t restPeakKiB = PeakResidentKiB();
    const bool checked = road == LargeImageRoad::FromTheCopy;
    interop::ImageServer server(image, checked ? interop::ImageKind::Window : interop::ImageKind::Unchecked);
    server.Pump(50);

    FetchRequest request;
    request.serverPort = server.Port();
    request.blockSize = blockSize;
    request.limit = std::chrono::minutes(20);
    const auto start = Clock::now();
    auto fetch = std::async(std::launch::async, [request] { return Fetch(request); });
    const auto deadline = start + std::chrono::minutes(20);
    while (fetch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && Clock::now() < deadline) {
        server.Pump(10);
    }
    const bool finished = fetch.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    const FetchResult result = finished ? fetch.get() : FetchResult{};
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    server.WaitForTransfers(std::chrono::seconds(10));
    const int64_t servingPeakKiB = PeakResidentKiB();

    const bool intact = expectedCrc != 0 && result.completed && result.bytes == size && result.crc32 == expectedCrc;
    totals.transfers += intact ? 1 : 0;
    totals.bytesVerified += intact ? size : 0;
    const std::string how = checked ? "checked, from its copy" : "checked by the transfer, read ahead";
    report.Row(
        "packed image of " + std::to_string(sizeMiB) + " MiB served, " + how + " (blksize " + std::to_string(blockSize) + ")",
        std::string(intact ? "CRC-32 and length match" : "CORRUPT OR INCOMPLETE: " + result.failure) + ", packed in "
            + std::to_string(packSeconds).substr(0, 5) + " s, served in " + std::to_string(seconds).substr(0, 5) + " s",
        intact);
    const int64_t growthKiB = servingPeakKiB - std::max(restKiB, restPeakKiB);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back in a quarantine of its own and adds shadow
    // memory, so the figure says nothing about the loader; it is shown, not judged.
    const bool judged = false;
#else
    const bool judged = true;
#endif
    // "A few MiB": the transfer's buffers, the inflater's window and input buffer, a thread.
    report.Row(std::string("resident memory: at rest / peak while ") + (checked ? "checking and serving" : "serving"),
        "VmRSS " + MiB(restKiB) + " / VmHWM " + MiB(servingPeakKiB) + " (+" + MiB(growthKiB) + ")"
            + (peakReset ? "" : " [peak could not be reset: includes packing]")
            + (judged ? "" : " [not judged under AddressSanitizer]"),
        !judged || growthKiB <= 8 * 1024);
    std::printf("memory (%s): at rest VmRSS %lld KiB, peak VmHWM %lld KiB\n", how.c_str(), static_cast<long long>(restKiB),
        static_cast<long long>(servingPeakKiB));
}

} // namespace quarnel::load
