// Several players at once: the whole-transfer time of 1, 4 and 8 lock-step players
// fetching together, from our server serving a packed image as the window serves it
// (level 9, from the copy its check kept), and from tftpd-hpa serving the same payload
// raw. Nothing is pinned: servers and players share the machine's CPUs as the system
// places them. Rounds alternate between the two servers, so that the drift of a shared
// machine falls on both alike; every fetched byte is checked by its player.
//   quarnel_bench_players --server <quarnel_bench_tftp_server> --client <quarnel_lockstep_client>
//                         --work <empty folder> [--mib 8] [--runs 7] [--blksizes 1468]
//                         [--players 1,4,8] [--kind window[,inline][,plain][,packed][,unchecked]]
// --kind window,inline adds our server serving the image inflated by the transfer itself,
// as before the inflation moved ahead, to the same alternating rounds; plain adds it
// serving the raw payload as tftpd-hpa does, the most the server can do with nothing to
// inflate; packed, the image inflated ahead of each transfer; unchecked, as the window
// serves an image with no copy on disk (each transfer checks it whole first).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ChildProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quarnel::bench;
using quarnel::interop::ChildProcess;

namespace {

// The window's whole-transfer time over tftpd-hpa's, at most.
constexpr double MaxOursToPeer = 1.0;
// Time for every player to be started and ready before the common start.
constexpr auto ReadyTime = 400ms;

struct Options : BenchOptions {
    std::string ClientExe;
    std::vector<int> Players{1, 4, 8};
    std::vector<std::string> Kinds{"window"};
    Options()
    {
        Mib = 8;
        Runs = 7;
        BlockSizes = {1468};
    }
};

struct Round {
    double Seconds = 0; // first request sent to the last player's last ACK
    double TurnaroundUs = 0; // the players' median turnaround, their median
};

Options Parse(int argc, char** argv)
{
    Options options;
    ParseBenchOptions(argc, argv, options, [&options](const std::string& name, const std::string& value) {
        if (name == "--client") {
            options.ClientExe = fs::absolute(value).string();
        } else if (name == "--players") {
            options.Players = ParseNumberList(value);
        } else if (name == "--kind") {
            options.Kinds.clear();
            std::istringstream list(value);
            for (std::string kind; std::getline(list, kind, ',');) {
                options.Kinds.push_back(kind);
            }
        } else {
            return false;
        }
        return true;
    });
    if (options.ServerExe.empty() || options.ClientExe.empty() || options.Work.empty()) {
        throw std::runtime_error("usage: quarnel_bench_players --server EXE --client EXE --work DIR [--mib 8] [--runs 7] "
                                 "[--blksizes 1468] [--players 1,4,8] [--kind window[,inline][,plain][,packed][,unchecked]]");
    }
    return options;
}

int64_t MonotonicNs(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// All players of a round, started together; each checks every byte it gets.
Round FetchTogether(
    const Options& options, const std::string& name, Server& server, int players, int blockSize, const std::string& expected)
{
    const std::string start = std::to_string(MonotonicNs(std::chrono::steady_clock::now() + ReadyTime));
    std::vector<std::string> logs;
    std::vector<std::unique_ptr<Tracked>> clients;
    for (int i = 0; i < players; ++i) {
        logs.push_back(options.Work + "/player" + std::to_string(i) + ".log");
        fs::remove(logs.back());
        clients.push_back(std::make_unique<Tracked>(std::make_unique<ChildProcess>(
            std::vector<std::string>{options.ClientExe, std::to_string(server.Port), std::to_string(blockSize), expected, start},
            logs.back())));
    }
    int64_t firstStart = INT64_MAX;
    int64_t lastEnd = 0;
    std::vector<double> turnarounds;
    for (int i = 0; i < players; ++i) {
        const quarnel::interop::ChildOutcome outcome = (**clients[static_cast<size_t>(i)]).Wait(300s);
        const std::string said = quarnel::interop::ReadTextFile(logs[static_cast<size_t>(i)]);
        if (!outcome.Succeeded()) {
            throw std::runtime_error(name + ", " + std::to_string(players) + " players: player " + std::to_string(i) + " failed: "
                + said + ((*server.Process)->Running() ? "(the server was still running)" : "(the server had died)"));
        }
        std::istringstream words(said);
        std::string word;
        long blocks = 0;
        uint64_t medianNs = 0;
        uint64_t p99Ns = 0;
        int64_t startNs = 0;
        int64_t endNs = 0;
        words >> word >> blocks >> word >> medianNs >> word >> p99Ns >> word >> startNs >> word >> endNs;
        if (!words) {
            throw std::runtime_error(name + ": a player said " + said);
        }
        firstStart = std::min(firstStart, startNs);
        lastEnd = std::max(lastEnd, endNs);
        turnarounds.push_back(static_cast<double>(medianNs) / 1000.0);
    }
    std::sort(turnarounds.begin(), turnarounds.end());
    return Round{static_cast<double>(lastEnd - firstStart) / 1e9, turnarounds[turnarounds.size() / 2]};
}

void PrintHeader()
{
    std::cout << std::left << std::setw(9) << "players" << std::setw(7) << "blksz" << std::setw(16) << "server" << std::right
              << std::setw(10) << "time_s" << std::setw(10) << "min_s" << std::setw(10) << "max_s" << std::setw(10) << "MB/s"
              << std::setw(10) << "turn_us" << std::setw(9) << "vs_hpa"
              << "\n"
              << std::string(91, '-') << "\n";
}

int Run(const Options& options)
{
    const size_t size = options.Mib * 1024 * 1024;
    const BenchImages images = PrepareImages(options.Work, size);
    // Our server once per kind asked for, then tftpd-hpa, which every ratio is taken to.
    std::vector<std::string> names;
    std::vector<Server> servers;
    for (const std::string& kind : options.Kinds) {
        names.push_back(kind == "window" ? "quarnel" : "quarnel-" + kind);
        servers.push_back(StartOurs(options.ServerExe, "", kind == "plain" ? images.Plain : images.Packed, kind,
            options.Work + "/ours-" + kind + ".log"));
    }
    names.push_back("tftpd-hpa");
    servers.push_back(StartPeer("", images.Root, options.Work + "/peer.log"));
    const size_t peer = servers.size() - 1;

    std::cout << "load average at the start: " << LoadAverage() << "\n"
              << "payload: " << size << " bytes of this machine's libraries; quarnel serves them packed at level 9 ("
              << fs::file_size(images.Packed) << " bytes) as the window serves a checked image (from the copy "
              << "its check kept), quarnel-inline inflated by the transfer itself as before; tftpd-hpa raw\n"
              << "unpinned; time_s: from the first player's request to the last player's last ACK, median of " << options.Runs
              << " round(s) alternating between the servers (min_s, max_s: the fastest and slowest round);\n"
              << "MB/s: all players' payload over time_s; turn_us: the players' median turnaround per block; "
              << "vs_hpa: the ratio of the time_s medians\n\n";
    PrintHeader();

    std::vector<std::string> verdicts;
    for (int blockSize : options.BlockSizes) {
        for (int players : options.Players) {
            std::vector<std::vector<Round>> runs(servers.size());
            for (int round = 0; round < options.Runs; ++round) {
                for (size_t contender = 0; contender < servers.size(); ++contender) {
                    runs[contender].push_back(
                        FetchTogether(options, names[contender], servers[contender], players, blockSize, images.Plain));
                }
            }
            const double peerSeconds = MedianOf(runs[peer], &Round::Seconds);
            for (size_t contender = 0; contender < servers.size(); ++contender) {
                std::vector<double> seconds;
                for (const Round& run : runs[contender]) {
                    seconds.push_back(run.Seconds);
                }
                std::sort(seconds.begin(), seconds.end());
                const double median = MedianOf(runs[contender], &Round::Seconds);
                std::cout << std::left << std::setw(9) << players << std::setw(7) << blockSize << std::setw(16)
                          << names[contender] << std::right << std::setw(10) << Fixed(median, 4) << std::setw(10)
                          << Fixed(seconds.front(), 4) << std::setw(10) << Fixed(seconds.back(), 4) << std::setw(10)
                          << Fixed(static_cast<double>(size) * players / median / 1e6, 1) << std::setw(10)
                          << Fixed(MedianOf(runs[contender], &Round::TurnaroundUs), 2) << std::setw(9)
                          << (contender != peer ? Fixed(median / peerSeconds, 3) : "") << std::endl;
                if (contender != peer) {
                    const double ratio = median / peerSeconds;
                    verdicts.push_back(std::to_string(players) + " player(s), blksize " + std::to_string(blockSize) + ": "
                        + names[contender] + "/tftpd-hpa " + Fixed(ratio, 3)
                        + (options.Kinds[contender] != "window" ? ""
                                                                : " (target <= " + Fixed(MaxOursToPeer, 2) + ": "
                                    + (ratio <= MaxOursToPeer ? "met" : "MISSED") + ")"));
                }
            }
        }
    }
    for (Server& server : servers) {
        (*server.Process)->Stop(SIGTERM, 5s);
    }
    return PrintLoadAndVerdicts(verdicts);
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmark([&] { return Run(Parse(argc, argv)); });
}
