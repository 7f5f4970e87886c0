// Serves one image from our TFTP server on a loopback port until stopped with SIGTERM or
// SIGINT, for the benchmark to fetch from. Prints "port N" once listening.
//   quarnel_bench_tftp_server <image> plain|packed
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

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
    if (argc != 3 || (std::strcmp(argv[2], "plain") != 0 && std::strcmp(argv[2], "packed") != 0)) {
        std::cerr << "usage: " << argv[0] << " <image> plain|packed\n";
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    try {
        using quarnel::interop::ImageKind;
        quarnel::interop::ImageServer server(argv[1], std::strcmp(argv[2], "plain") == 0 ? ImageKind::Plain : ImageKind::Packed);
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
