// Turnaround against the floor: how long a server takes from a client's ACK to the next
// DATA, as the client sees it, for three servers on loopback:
//   quarnel    our server serving a packed image (level 9) as the window serves a checked
//              one, inflated ahead of the transfer (--kind inline: through the inflating
//              stream alone, read by the transfer itself);
//   floor      a bare peer that blocks in recvfrom and answers from memory: about the
//              least any server can do per block on this machine;
//   tftpd-hpa  serving the same payload raw.
// One lock-step client for all three, the same CPU placement for each (client and server
// on one CPU, then on one each), rounds alternating between the three so that the drift
// of a shared machine falls on all alike. Every fetched byte is checked by the client.
//   quarnel_bench_floor --server <quarnel_bench_tftp_server> --floor <quarnel_floor_peer>
//                       --client <quarnel_lockstep_client> --work <empty folder>
//                       [--mib 8] [--runs 5] [--blksizes 512,1468] [--cpus one|two|both]
//                       [--kind window|inline]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "Payloads.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quarnel::bench;
using quarnel::interop::ChildProcess;

namespace {

// Targets, judged with client and server on one CPU, where every cycle a server spends
// per block lies between the ACK and the next DATA.
constexpr double MaxOursToFloor = 1.05;
constexpr double MinPeerToOurs = 1.35;

struct Options : BenchOptions {
    std::string FloorExe;
    std::string ClientExe;
    std::string Kind = "window";
    Options()
    {
        Mib = 8;
        Runs = 5;
        BlockSizes = {512, 1468};
    }
};

struct Fetched {
    double MedianUs = 0;
    double P99Us = 0;
    long Blocks = 0;
};

enum class Contender { Ours, Floor, Peer };
const std::vector<Contender> Contenders{Contender::Ours, Contender::Floor, Contender::Peer};

std::string NameOf(Contender contender)
{
    switch (contender) {
    case Contender::Ours:
        return "quarnel";
    case Contender::Floor:
        return "floor";
    case Contender::Peer:
        return "tftpd-hpa";
    }
    return "?";
}

Options Parse(int argc, char** argv)
{
    Options options;
    ParseBenchOptions(argc, argv, options, [&options](const std::string& name, const std::string& value) {
        if (name == "--floor") {
            options.FloorExe = fs::absolute(value).string();
        } else if (name == "--client") {
            options.ClientExe = fs::absolute(value).string();
        } else if (name == "--kind") {
            options.Kind = value;
        } else {
            return false;
        }
        return true;
    });
    if (options.ServerExe.empty() || options.FloorExe.empty() || options.ClientExe.empty() || options.Work.empty()) {
        throw std::runtime_error("usage: quarnel_bench_floor --server EXE --floor EXE --client EXE --work DIR [--mib 8] "
                                 "[--runs 5] [--blksizes 512,1468] [--cpus one|two|both] [--kind window|inline]");
    }
    return options;
}

// The three servers of one CPU placement, each serving until the placement is done.
class PlacedServers {
public:
    PlacedServers(const Options& options, const Pinning& pin, const BenchImages& images)
    {
        servers_[Contender::Ours]
            = StartOurs(options.ServerExe, pin.ServerCpu, images.Packed, options.Kind, options.Work + "/ours.log");
        servers_[Contender::Floor]
            = StartAnnouncing({options.FloorExe, images.Plain}, pin.ServerCpu, options.Work + "/floor.log");
        servers_[Contender::Peer] = StartPeer(pin.ServerCpu, images.Root, options.Work + "/peer.log");
    }
    ~PlacedServers()
    {
        for (auto& [contender, server] : servers_) {
            (*server.Process)->Stop(SIGTERM, 5s);
        }
    }
    PlacedServers(const PlacedServers&) = delete;
    PlacedServers& operator=(const PlacedServers&) = delete;

    Server& operator[](Contender contender) { return servers_.at(contender); }

private:
    std::map<Contender, Server> servers_;
};

Fetched FetchOnce(
    const Options& options, const Pinning& pin, Contender contender, Server& server, int blockSize, const std::string& expected)
{
    const std::string log = options.Work + "/client.log";
    fs::remove(log);
    quarnel::interop::ChildOutcome outcome;
    {
        Tracked client(std::make_unique<ChildProcess>(std::vector<std::string>{"taskset", "-c", pin.ClientCpu, options.ClientExe,
                                                          std::to_string(server.Port), std::to_string(blockSize), expected},
            log));
        outcome = client->Wait(300s);
    }
    const std::string said = quarnel::interop::ReadTextFile(log);
    if (!outcome.Succeeded()) {
        throw std::runtime_error(NameOf(contender) + ", blksize " + std::to_string(blockSize) + ", cpus " + pin.Name
            + ": the client failed: " + said
            + ((*server.Process)->Running() ? "(the server was still running)" : "(the server had died)"));
    }
    std::istringstream words(said);
    std::string word;
    Fetched fetched;
    uint64_t medianNs = 0;
    uint64_t p99Ns = 0;
    words >> word >> fetched.Blocks >> word >> medianNs >> word >> p99Ns;
    fetched.MedianUs = static_cast<double>(medianNs) / 1000.0;
    fetched.P99Us = static_cast<double>(p99Ns) / 1000.0;
    return fetched;
}

Fetched MedianFetched(const std::vector<Fetched>& runs)
{
    Fetched median = runs.front();
    median.MedianUs = MedianOf(runs, &Fetched::MedianUs);
    median.P99Us = MedianOf(runs, &Fetched::P99Us);
    return median;
}

void PrintHeader()
{
    std::cout << std::left << std::setw(7) << "blksz" << std::setw(10) << "cpus" << std::setw(11) << "server" << std::right
              << std::setw(10) << "turn_med" << std::setw(10) << "turn_p99" << std::setw(10) << "vs_floor" << std::setw(11)
              << "peer/ours" << std::setw(9) << "blocks"
              << "\n"
              << std::string(78, '-') << "\n";
}

void PrintRow(int blockSize, const Pinning& pin, Contender contender, const Fetched& figures, double floorUs, double oursUs)
{
    const std::string peerToOurs = contender == Contender::Peer ? Fixed(figures.MedianUs / oursUs, 2) : "";
    std::cout << std::left << std::setw(7) << blockSize << std::setw(10) << pin.Name << std::setw(11) << NameOf(contender)
              << std::right << std::setw(10) << Fixed(figures.MedianUs, 2) << std::setw(10) << Fixed(figures.P99Us, 2)
              << std::setw(10) << Fixed(figures.MedianUs / floorUs, 3) << std::setw(11) << peerToOurs << std::setw(9)
              << figures.Blocks << std::endl;
}

std::string Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

int Run(const Options& options)
{
    const size_t size = options.Mib * 1024 * 1024;
    const BenchImages images = PrepareImages(options.Work, size);

    std::cout << "load average at the start: " << LoadAverage() << "\n"
              << "payload: " << size << " bytes of this machine's libraries; quarnel serves them packed at level 9 ("
              << fs::file_size(images.Packed) << " bytes, "
              << (options.Kind == "window" ? "inflated ahead of the transfer" : "inflated by the transfer as it goes")
              << "), the floor peer and tftpd-hpa raw\n"
              << "turnaround: client time from handing its ACK to the system to getting the next DATA back, in microseconds;\n"
              << options.Runs << " round(s) per cell, alternating quarnel, floor, tftpd-hpa; median of the rounds' medians\n\n";
    PrintHeader();

    std::vector<std::string> verdicts;
    // The three servers serve a whole placement; they stop when its last cell is done.
    const auto place = [&](const Pinning& pin) -> MeasureContender<Fetched> {
        auto servers = std::make_shared<PlacedServers>(options, pin, images);
        return [&options, &images, pin, servers](int blockSize, size_t index) {
            const Contender contender = Contenders[index];
            return FetchOnce(options, pin, contender, (*servers)[contender], blockSize, images.Plain);
        };
    };
    const auto report = [&](const Pinning& pin, int blockSize, const std::vector<std::vector<Fetched>>& runs) {
        std::map<Contender, Fetched> medians;
        for (size_t index = 0; index < Contenders.size(); ++index) {
            medians[Contenders[index]] = MedianFetched(runs[index]);
        }
        const double floorUs = medians[Contender::Floor].MedianUs;
        const double oursUs = medians[Contender::Ours].MedianUs;
        for (Contender contender : Contenders) {
            PrintRow(blockSize, pin, contender, medians[contender], floorUs, oursUs);
        }
        if (pin.ServerCpu == pin.ClientCpu) {
            const double oursToFloor = oursUs / floorUs;
            const double peerToOurs = medians[Contender::Peer].MedianUs / oursUs;
            verdicts.push_back("blksize " + std::to_string(blockSize) + ", cpus " + pin.Name + ": quarnel/floor "
                + Fixed(oursToFloor, 3) + " (target <= " + Fixed(MaxOursToFloor, 2) + ": "
                + Verdict(oursToFloor <= MaxOursToFloor) + "), tftpd-hpa/quarnel " + Fixed(peerToOurs, 2)
                + " (target >= " + Fixed(MinPeerToOurs, 2) + ": " + Verdict(peerToOurs >= MinPeerToOurs) + ")");
        }
    };
    RunAlternatingRounds<Fetched>(PinningsFor(options.Cpus), options.BlockSizes, options.Runs, Contenders.size(), place, report);

    return PrintLoadAndVerdicts(verdicts);
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmark([&] { return Run(Parse(argc, argv)); });
}
