// Serves one image from our TFTP server on a loopback port until stopped with SIGTERM or
// SIGINT, for the benchmark to fetch from. Prints "port N" once listening.
//   quarnel_bench_tftp_server <image> plain|packed|window|inline|unchecked
// packed: inflated ahead of the transfer; window: as the window serves an image checked at
// its choice, from the copy the check kept, its size known; unchecked: as the window
// serves an image no check vouches for (or one without room on disk for its copy),
// checked whole by each transfer and then inflated ahead of it; inline: inflated by the
// transfer itself as it goes, as before the inflation moved ahead.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>

#include "ServedImage.h"
#include "platform/Exceptions.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 3 ? argv[2] : "";
    if (kind != "plain" && kind != "packed" && kind != "window" && kind != "inline" && kind != "unchecked") {
        std::cerr << "usage: " << argv[0] << " <image> plain|packed|window|inline|unchecked\n";
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    try {
        using quarnel::interop::ImageKind;
        const ImageKind imageKind = kind == "plain" ? ImageKind::Plain
            : kind == "packed"                      ? ImageKind::Packed
            : kind == "window"                      ? ImageKind::Window
            : kind == "unchecked"                   ? ImageKind::Unchecked
                                                    : ImageKind::Inline;
        std::optional<std::filesystem::path> journal;
        if (imageKind == ImageKind::Window)
            journal = std::filesystem::path(argv[1]).parent_path() / "journal";
        quarnel::interop::ImageServer server(argv[1], imageKind, journal);
        std::cout << "port " << server.Port() << std::endl;
        while (stopRequested == 0) {
            server.Pump(50);
        }
        for (const auto& refusal : server.Refusals()) {
            std::cerr << "refused: " << refusal << "\n";
        }
    } catch (const quarnel::Exception& failure) {
        std::cerr << "server failed: " << failure.Message() << "\n";
        return 1;
    }
    return 0;
}
