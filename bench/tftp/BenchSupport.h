// What the loopback TFTP benchmarks share: child processes that die with the benchmark,
// our server and tftpd-hpa started on a given CPU, free loopback ports, and the payload.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace quarnel::bench {

// Where the server and the client run: the CPU numbers given to taskset.
struct Pinning {
    std::string Name;
    std::string ServerCpu;
    std::string ClientCpu;
};

// The start of a command line that runs a program on cpu; empty for an empty cpu (the
// system places it).
std::vector<std::string> Pinned(const std::string& cpu);

// One CPU for both, then one each: the two placements every table shows.
std::vector<Pinning> PinningsFor(const std::string& cpus); // "one", "two" or "both"

// Kills every tracked child when the benchmark is interrupted (SIGINT, SIGTERM).
void KillChildrenOnInterrupt();

// A child that is killed with the benchmark, even when that is interrupted.
class Tracked {
public:
    explicit Tracked(std::unique_ptr<interop::ChildProcess> child);
    ~Tracked();
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    interop::ChildProcess& operator*() { return *child_; }
    interop::ChildProcess* operator->() { return child_.get(); }

private:
    std::unique_ptr<interop::ChildProcess> child_;
};

struct Server {
    std::unique_ptr<Tracked> Process;
    int Port = 0;
};

// Our server (quarnel_bench_tftp_server) serving image as kind ("plain" or "packed") on
// cpu, with extra environment entries; waits until it says its port.
Server StartOurs(const std::string& serverExe, const std::string& cpu, const std::string& image, const std::string& kind,
    const std::string& log, const std::vector<std::string>& environment = {});
// tftpd-hpa serving the files under root on a free loopback port, on cpu: the in.tftpd
// named by QUARNEL_TFTPD_HPA, else the first found.
Server StartPeer(
    const std::string& cpu, const std::string& root, const std::string& log, const std::vector<std::string>& environment = {});
// A program that prints "port N" once it listens, started on cpu.
Server StartAnnouncing(const std::vector<std::string>& argv, const std::string& cpu, const std::string& log,
    const std::vector<std::string>& environment = {});

// What both loopback benchmarks are told: our server, an empty work folder, the payload's
// size, the rounds per cell, the block sizes and the CPU placements.
struct BenchOptions {
    std::string ServerExe;
    std::string Work;
    size_t Mib = 0;
    int Runs = 1;
    std::vector<int> BlockSizes;
    std::string Cpus = "both"; // "one", "two" or "both"
};

// Reads "--name value" pairs: the common ones into options, any other through own(name,
// value), which says whether it knew the name. Raises for a name neither knows.
void ParseBenchOptions(int argc, char** argv, BenchOptions& options,
    const std::function<bool(const std::string& name, const std::string& value)>& own);

// The payload as every contender serves it: raw in Root (readable by tftpd-hpa, which
// drops its privileges) and packed beside it.
struct BenchImages {
    std::string Root;
    std::string Plain; // Root/image.bin
    std::string Packed; // image.rom in the work folder, packed at zlib's level 9
    std::vector<uint8_t> Payload;
};
BenchImages PrepareImages(const std::string& work, size_t size);

// "512,1468" as numbers, for the --blksizes option.
std::vector<int> ParseNumberList(const std::string& text);

// One figure's median over the runs.
template <typename Figures>
double MedianOf(const std::vector<Figures>& runs, double Figures::*field)
{
    std::vector<double> values;
    for (const Figures& run : runs) {
        values.push_back(run.*field);
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Measures one fetch of a contender (its index) at a block size.
template <typename Figures>
using MeasureContender = std::function<Figures(int blockSize, size_t contender)>;

// For each CPU placement: place() readies it (it may start servers, which live as long as
// the measuring function it returns); then for each block size, rounds that alternate
// between the contenders, so that the drift of a shared machine falls on all alike; then
// report() gets the cell's runs, one list per contender.
template <typename Figures>
void RunAlternatingRounds(const std::vector<Pinning>& pinnings, const std::vector<int>& blockSizes, int rounds,
    size_t contenders, const std::function<MeasureContender<Figures>(const Pinning&)>& place,
    const std::function<void(const Pinning&, int blockSize, const std::vector<std::vector<Figures>>&)>& report)
{
    for (const Pinning& pin : pinnings) {
        const MeasureContender<Figures> measure = place(pin);
        for (int blockSize : blockSizes) {
            std::vector<std::vector<Figures>> runs(contenders);
            for (int round = 0; round < rounds; ++round) {
                for (size_t contender = 0; contender < contenders; ++contender) {
                    runs[contender].push_back(measure(blockSize, contender));
                }
            }
            report(pin, blockSize, runs);
        }
    }
}

int FreeLoopbackUdpPort();
bool UdpPortListening(int port);

// size bytes of this machine's shared libraries: real code, which compresses as firmware does.
std::vector<uint8_t> LibrariesUpTo(size_t size);

std::string LoadAverage();
// The closing line of every table: the machine's load, which skews every figure.
void PrintLoadAtTheEnd();
// The load, then the benchmark's verdicts a line each; the benchmark's exit code.
int PrintLoadAndVerdicts(const std::vector<std::string>& verdicts);

// A benchmark's main: children killed when it is interrupted, a failure said on stderr
// (exit code 1).
int RunBenchmark(const std::function<int()>& run);
std::string Fixed(double value, int decimals);

} // namespace quarnel::bench
