// Strangers that cannot keep the player out: the window's serving path (TForm1 through
// the recording view of its tests, its own server on a loopback port) takes a flood of
// read requests, each from a new source port that goes silent at once, while a player
// fetches the image; then the next player fetches it. Prints the loader's peak resident
// memory over its memory at rest, its most threads and descriptors during the flood, and
// the players' times against a player's time on the idle loader. Loopback only.
//   quarnel_silent_flood [--requests 100000] [--rate 15000] [--payload-kib 4096] [--rounds 3] [--look-up]
// --rate: requests a second (0: as fast as this machine sends them); the default is the
// pace at which one host on the office network was seen to send them. --look-up: the
// server asks for every request's hardware address through the loader's own look-up in
// the system's neighbour table, on its listener thread, to show what that costs under a flood.
// Run it as well under `ulimit -n 1024`, a desktop's usual limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FormHarness.h"
#include "ProcessFigures.h"
#include "RawTftpClient.h"
#include "app/Form1.h"
#include "hostaddr/NeighbourTable.h"
#include "platform/MainThread.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::load {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int64_t requests = 100000;
    int64_t rate = 15000;
    int payloadKiB = 4096;
    int rounds = 3;
    bool lookUp = false;
};

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoll(argv[++i]) : 0; };
        if (arg == "--requests") {
            options.requests = std::clamp<long long>(next(), 1, 10000000);
        } else if (arg == "--rate") {
            options.rate = std::clamp<long long>(next(), 0, 10000000);
        } else if (arg == "--payload-kib") {
            options.payloadKiB = static_cast<int>(std::clamp<long long>(next(), 1, 262144));
        } else if (arg == "--look-up") {
            options.lookUp = true;
        } else if (arg == "--rounds") {
            options.rounds = static_cast<int>(std::clamp<long long>(next(), 1, 50));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return options;
}

int ThreadCount()
{
    int threads = 0;
    std::error_code failure;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", failure);
         !failure && it != std::filesystem::directory_iterator(); it.increment(failure)) {
        ++threads;
    }
    return threads;
}

// Sends count read requests to port, each from a socket of its own that is closed at
// once: a new source port every time, and nobody there to answer.
void SendSilentRequests(int port, int64_t count, int64_t rate, std::atomic<int64_t>& sent)
{
    const auto start = Clock::now();
    const std::vector<uint8_t> request = ReadRequest("pxelinux.0", "octet");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    for (int64_t i = 0; i < count; ++i) {
        if (rate > 0) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / rate));
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
            ++sent;
        }
        ::close(fd);
    }
}

struct Figures {
    int threads = 0;
    int descriptors = 0;
    void Take()
    {
        threads = std::max(threads, ThreadCount());
        descriptors = std::max(descriptors, OpenDescriptorCount());
    }
};

class Bench {
public:
    explicit Bench(const Options& options)
        : options_(options)
        , payload_(test::Payload(static_cast<size_t>(options.payloadKiB) * 1024 + 123, 7))
    {
        harness_.Port = 0;
        harness_.Start();
        image_ = harness_.PathOf("fw.rom");
        test::WriteRom(image_, test::GoodHeader(), payload_);
        harness_.ChooseFirmware(image_);
        auto& server = *harness_.Form().TrivialFTPServer1;
        server.OnUDPRead = [this](TUDPServer&, TStream&, TSocketHandle&) {
            ++received_;
        };
        if (options.lookUp) {
            // Set while the server is off, as its listener reads it.
            server.SetActive(false);
            server.LookUpHardwareAddress = [this](const std::string& ipv4) {
                ++lookUps_;
                return HardwareAddressOf(ipv4);
            };
            server.SetActive(true);
        }
    }

    // One player's whole fetch, while the main thread serves the window; its time in
    // milliseconds, or a negative figure when it was not served whole.
    double Player(Figures* figures = nullptr)
    {
        FetchRequest request;
        request.serverPort = harness_.ServerPort();
        request.expected = &payload_;
        request.limit = std::chrono::seconds(60);
        auto fetch = std::async(std::launch::async, [request] {
            const auto start = Clock::now();
            const FetchResult result = Fetch(request);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return result.verified ? ms : -1.0;
        });
        Pump([&] { return fetch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, figures);
        return fetch.get();
    }

    double MedianPlayer()
    {
        std::vector<double> times;
        for (int i = 0; i < options_.rounds; ++i) {
            times.push_back(Player());
        }
        std::sort(times.begin(), times.end());
        std::printf("  idle player's rounds: %.1f .. %.1f ms\n", times.front(), times.back());
        return times[times.size() / 2];
    }

    int Run()
    {
        for (int i = 0; i < 50; ++i) {
            Pump([] { return false; }, nullptr, std::chrono::milliseconds(10));
        }
        const double idleMs = MedianPlayer();
        const int64_t idleKiB = ResidentKiB();
        const int idleThreads = ThreadCount();
        const int idleDescriptors = OpenDescriptorCount();
        ResetPeakResident();

        Figures during;
        received_ = 0;
        std::atomic<int64_t> sent{0};
        const auto floodStart = Clock::now();
        auto flood = std::async(std::launch::async,
            [port = harness_.ServerPort(), count = options_.requests, rate = options_.rate, &sent] {
                SendSilentRequests(port, count, rate, sent);
            });
        // A player asks while the flood runs, once a tenth of it has gone out.
        Pump([&] { return sent.load() >= options_.requests / 10; }, &during);
        const double amidMs = Player(&during);
        Pump([&] { return flood.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, &during);
        const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
        // What the listener still holds is handled before the next player asks.
        Pump([] { return false; }, &during, std::chrono::milliseconds(300));
        const double afterMs = Player(&during);
        const int64_t peakKiB = PeakResidentKiB();
        // And once the strangers' transfers left in the table have had a few seconds.
        Pump([] { return false; }, nullptr, std::chrono::milliseconds(3000));
        const double laterMs = Player();

        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const auto& log = harness_.Log();
        const auto summaries
            = std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("Поток запросов:", 0) == 0; });
        std::printf("silent flood: %lld read requests from new source ports on loopback, each port closed at once; descriptor "
                    "limit %llu\n",
            static_cast<long long>(sent.load()), static_cast<unsigned long long>(limit.rlim_cur));
        std::printf("  sent in %.1f s; %lld of them (and the players' requests) reached the server's request handling, the "
                    "rest the system dropped at the full request port; table of %d transfers\n",
            floodSeconds, static_cast<long long>(received_.load()), harness_.Form().TrivialFTPServer1->MaxTransfers);
        if (options_.lookUp) {
            const auto start = Clock::now();
            for (int i = 0; i < 1000; ++i) {
                HardwareAddressOf("127.0.0.1");
            }
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 1000;
            std::printf("  hardware address looked up %lld times on the listener thread, %.1f us each\n",
                static_cast<long long>(lookUps_.load()), us);
        }
        std::printf("  resident memory: at rest %.1f MiB, peak %.1f MiB (+%.1f MiB)\n", idleKiB / 1024.0, peakKiB / 1024.0,
            (peakKiB - idleKiB) / 1024.0);
        std::printf("  threads: at rest %d, most during the flood %d\n", idleThreads, during.threads);
        std::printf("  descriptors: at rest %d, most during the flood %d\n", idleDescriptors, during.descriptors);
        std::printf("  log: %zu lines, %lld of them the flood's lines a second\n", log.size(), static_cast<long long>(summaries));
        std::printf("  player (%.1f MiB): idle %.1f ms; amid the flood %s; right after it %s; 3 s later %s\n",
            payload_.size() / 1048576.0, idleMs, Times(amidMs, idleMs).c_str(), Times(afterMs, idleMs).c_str(),
            Times(laterMs, idleMs).c_str());
        const bool held = idleMs > 0 && amidMs > 0 && afterMs > 0 && afterMs <= 2 * idleMs && peakKiB - idleKiB <= 64 * 1024;
        std::printf("  %s: both players served whole; after the flood at most twice the idle time, memory +64 MiB at most\n",
            held ? "met" : "MISSED");
        return held ? 0 : 1;
    }

private:
    static std::string Times(double ms, double idleMs)
    {
        if (ms < 0) {
            return "NOT SERVED WHOLE";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.1f ms (x%.2f)", ms, ms / idleMs);
        return text;
    }

    // Serves the window as its event loop would (the hand-over, the view's and the
    // form's waits on the real clock) until done() or the time is up.
    template <typename Done>
    void Pump(Done done, Figures* figures, std::chrono::milliseconds span = std::chrono::milliseconds(120000))
    {
        const auto until = Clock::now() + span;
        auto lastLook = Clock::now();
        while (!done() && Clock::now() < until) {
            MainThread::CheckSynchronize(2);
            harness_.View.RunDueWaits();
            const auto now = Clock::now();
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastLook).count();
            if (passed >= 20) {
                harness_.PassTime(static_cast<int>(passed));
                lastLook = now;
                if (figures) {
                    figures->Take();
                }
            }
        }
    }

    Options options_;
    std::vector<uint8_t> payload_;
    std::atomic<int64_t> received_{0}; // datagrams the server's request handling saw
    std::atomic<int64_t> lookUps_{0};
    test::TFormHarness harness_;
    std::string image_;
};

} // namespace
} // namespace quarnel::load

int main(int argc, char** argv)
{
    quarnel::load::Bench bench(quarnel::load::Parse(argc, argv));
    return bench.Run();
}
