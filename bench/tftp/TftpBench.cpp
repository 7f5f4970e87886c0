// Serves the same 64 MiB from our TFTP server and from tftpd-hpa on loopback, fetched by
// busybox's client (which puts "blksize" first), at four block sizes, with client and
// server on one CPU and on two; prints throughput, the ratio ours/peer, the server's CPU
// time and its turnaround per block, and what serving a packed image of the same payload
// costs. Every fetched file is compared with the payload; a wrong byte fails the run.
//   quarnel_bench_tftp --server <quarnel_bench_tftp_server> --shim <libquarnel_turnaround.so>
//                      --work <empty folder> [--mib 64] [--runs 3] [--blksizes 512,1468,...] [--cpus one|two|both]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "Payloads.h"
#include "TurnaroundFile.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarnel::interop::ChildProcess;
using namespace quarnel::bench;

namespace {

// These defaults are assigned in the constructor body because the fields belong to the base class,
// which a derived initializer list cannot set. Parse then overwrites those given on the command
// line, so an omitted option keeps the value set here.
struct Options : BenchOptions {
    std::string Shim;
    Options()
    {
        Mib = 64;
        Runs = 3;
        BlockSizes = {512, 1468, 8192, 65464};
    }
};

// One fetch's results, filled in two steps: FetchOnce sets the throughput and the server's CPU
// time, then TurnaroundSamples::Summarise adds the turnaround figures and more CPU time.
// MedianFigures later uses the same type for the summary of several runs, and the spread gets its
// value there.
struct Figures {
    double MBps = 0;
    // Sum of two sources: the change in the server's /proc times across the fetch, and the forked
    // processes' time read from the turnaround record.
    double CpuSeconds = 0;
    double MedianUs = 0;
    double P99Us = 0;
    uint64_t Samples = 0;
    double SpreadPercent = 0; // (fastest - slowest) / median throughput over the runs
};

// User and system time of the process and of the children it has waited for.
double CpuSecondsOf(pid_t pid)
{
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The second field of the stat line is the program name in parentheses, which may itself hold
    // spaces or a ')'. Searching for the last ')' finds the true end of the name, so the fields
    // after it can be split on spaces.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Skipping ") " makes values[0] the third field of the line, the process state. The indexes
    // below are therefore the field number less three: 11 and 12 are fields 14 and 15 (own user
    // and system time), 13 and 14 are fields 16 and 17 (the same for reaped children).
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (values.size() < 15) {
        return 0;
    }
    // The kernel reports these times in clock ticks: at 100 ticks per second, 30 + 12 + 0 + 8
    // ticks give 0.5 seconds.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(values[11]) + std::stod(values[12]) + std::stod(values[13]) + std::stod(values[14])) / ticks;
}

// tftpd-hpa serves each transfer from a forked child; its time counts once it is reaped.
void WaitForNoChildren(pid_t pid)
{
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    // At most 500 waits of 10 ms, about five seconds. If a child is still there after that, the
    // function returns without an error and the caller goes on.
    for (int i = 0; i < 500; ++i) {
        std::ifstream list(children);
        std::string first;
        // No word can be read when the list is empty, and equally when the file cannot be opened,
        // for example because the process has gone. Both end the wait.
        if (!(list >> first)) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string ReadAll(const std::string& path)
{
    return quarnel::interop::ReadTextFile(path);
}

// Owns the file through which a server's preloaded recorder hands over its samples. The file must
// exist at full size before the server starts, and Summarise is meant for after the server has
// stopped; the destructor deletes the file.
class TurnaroundSamples {
public:
    explicit TurnaroundSamples(const std::string& path)
        : path_(path)
    {
        // Truncating to nothing and then extending to the record's size leaves a file of zero
        // bytes, so no count or sample of an earlier fetch survives in it.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ftruncate(fd, sizeof(quarnel::bench::TurnaroundRecord)) != 0) {
            throw std::runtime_error("cannot make " + path);
        }
        close(fd);
    }
    ~TurnaroundSamples() { fs::remove(path_); }

    // Median and 99th percentile in microseconds, and the sample count.
    void Summarise(Figures& figures) const
    {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        void* mapped = mmap(nullptr, sizeof(quarnel::bench::TurnaroundRecord), PROT_READ, MAP_SHARED, fd, 0);
        // The mapping stays valid after its descriptor is closed. A failed open is caught here
        // too: mmap refuses the bad descriptor, and the figures stay as FetchOnce left them.
        close(fd);
        if (mapped == MAP_FAILED) {
            return;
        }
        const auto* record = static_cast<const quarnel::bench::TurnaroundRecord*>(mapped);
        // Bounds the copy below to the record's sample array, even if the stored count is larger.
        const uint64_t count = std::min<uint64_t>(record->Count.load(), quarnel::bench::TurnaroundCapacity);
        std::vector<uint32_t> samples(count);
        std::memcpy(samples.data(), record->SamplesNs, count * sizeof(uint32_t));
        figures.Samples = count;
        // Added rather than assigned, because FetchOnce has already stored the /proc part of the
        // CPU time in this field.
        figures.CpuSeconds += static_cast<double>(record->ForkedCpuNs.load()) / 1e9;
        munmap(mapped, sizeof(quarnel::bench::TurnaroundRecord));
        // Without samples there is no element to index, so the median and the percentile stay
        // zero.
        if (samples.empty()) {
            return;
        }
        std::sort(samples.begin(), samples.end());
        // For an even count this takes the upper of the two middle samples: of four, the one at
        // index 2. Samples are in nanoseconds, hence the division by 1000.
        figures.MedianUs = samples[samples.size() / 2] / 1000.0;
        // With 200 samples this reads index 198; with a single one it reads index 0, so that
        // sample is both the median and the percentile.
        figures.P99Us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] / 1000.0;
    }

private:
    std::string path_;
};

Server StartOursRecorded(const Options& options, const Pinning& pin, const std::string& image, const std::string& kind,
    const std::string& samples, const std::string& log)
{
    // The dynamic loader brings the shim into the server process through LD_PRELOAD, and the
    // second variable names the file made by TurnaroundSamples. StartPeerRecorded passes the same
    // pair, so both servers are measured by the same recorder.
    return StartOurs(
        options.ServerExe, pin.ServerCpu, image, kind, log, {"LD_PRELOAD=" + options.Shim, "QUARNEL_TURNAROUND_FILE=" + samples});
}

Server StartPeerRecorded(
    const Options& options, const Pinning& pin, const std::string& root, const std::string& samples, const std::string& log)
{
    return StartPeer(pin.ServerCpu, root, log, {"LD_PRELOAD=" + options.Shim, "QUARNEL_TURNAROUND_FILE=" + samples});
}

// One fetch of the whole payload; raises when the client fails or the bytes differ.
Figures FetchOnce(const Options& options, const Pinning& pin, Server& server, int blockSize, const std::vector<uint8_t>& payload)
{
    const std::string out = options.Work + "/fetched";
    const std::string log = options.Work + "/client.log";
    // An old output file must not remain, or its bytes could pass the comparison below in place of
    // this fetch's.
    fs::remove(out);
    fs::remove(log);
    const pid_t serverPid = (*server.Process)->Pid();
    // Read before the client starts, so that the CPU time the server spent earlier, such as on
    // starting up, is subtracted below.
    const double cpuBefore = CpuSecondsOf(serverPid);
    const auto started = std::chrono::steady_clock::now();
    quarnel::interop::ChildOutcome outcome;
    {
        Tracked client(std::make_unique<ChildProcess>(
            std::vector<std::string>{"taskset", "-c", pin.ClientCpu, "busybox", "tftp", "-b", std::to_string(blockSize), "-g",
                "-r", "image.bin", "-l", out, "127.0.0.1", std::to_string(server.Port)},
            log));
        outcome = client->Wait(600s);
    }
    // The clock stops as soon as the client has exited, before the waits and the comparison below,
    // so none of those lowers the throughput. The client's own start-up is included.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!outcome.Succeeded()) {
        // Whether the server was still there tells a dead server from a protocol fault.
        const bool serverAlive = (*server.Process)->Running();
        throw std::runtime_error("the client failed at block size " + std::to_string(blockSize) + ": " + ReadAll(log)
            + (serverAlive ? "(the server was still running)" : "(the server had died)"));
    }
    // Must come before the second CPU reading: a child's time appears in the parent's figures once
    // the parent has reaped it.
    WaitForNoChildren(serverPid);
    std::this_thread::sleep_for(100ms);
    Figures figures;
    figures.CpuSeconds = CpuSecondsOf(serverPid) - cpuBefore;
    // Megabytes here are millions of bytes: 64 MiB is 67,108,864 bytes, so a fetch of 0.5 seconds
    // gives about 134.2 MB/s.
    figures.MBps = static_cast<double>(payload.size()) / 1e6 / seconds;
    const std::string difference = quarnel::interop::DescribeDifference(payload, quarnel::interop::ReadFile(out));
    // The bytes have been read by now, so the file can go before a mismatch raises.
    fs::remove(out);
    if (!difference.empty()) {
        throw std::runtime_error("WRONG BYTES at block size " + std::to_string(blockSize) + ": " + difference);
    }
    return figures;
}

using StartServer = std::function<Server(const std::string& samplesPath)>;

// One fetch from a fresh server, so that its recorder holds this fetch's blocks only.
Figures MeasureOnce(const std::string& label, const Options& options, const Pinning& pin, int blockSize,
    const std::vector<uint8_t>& payload, const StartServer& start)
try {
    const std::string samplesPath = options.Work + "/turnaround.dat";
    // Declared before the server, so the sample file exists when the server starts and is removed
    // after the server object is destroyed, also when an exception leaves this function.
    TurnaroundSamples samples(samplesPath);
    Server server = start(samplesPath);
    Figures figures = FetchOnce(options, pin, server, blockSize, payload);
    (*server.Process)->Stop(SIGTERM, 5s);
    // Read after the stop, so that samples and forked CPU time recorded up to the server's end are
    // counted.
    samples.Summarise(figures);
    if (UdpPortListening(server.Port)) {
        throw std::runtime_error("a stopped server still listens on port " + std::to_string(server.Port));
    }
    return figures;
} catch (const std::exception& failure) {
    // The handler covers the whole function body and puts the contender, block size and CPU
    // placement in front of the message, which tells which cell failed.
    throw std::runtime_error(label + ", blksize " + std::to_string(blockSize) + ", cpus " + pin.Name + ": " + failure.what());
}

// Each figure's own median over the runs, and how far throughput spread.
Figures MedianFigures(const std::vector<Figures>& runs)
{
    auto pick = [&runs](double Figures::*field) { return MedianOf(runs, field); };
    // Starts as a copy of the first run, so the sample count, which is not replaced below, is that
    // run's. The list must not be empty.
    Figures median = runs.front();
    median.MBps = pick(&Figures::MBps);
    median.CpuSeconds = pick(&Figures::CpuSeconds);
    median.MedianUs = pick(&Figures::MedianUs);
    median.P99Us = pick(&Figures::P99Us);
    const auto [low, high]
        = std::minmax_element(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.MBps < b.MBps; });
    // Runs of 95, 100 and 110 MB/s have a median of 100 and a spread of 15 percent.
    median.SpreadPercent = median.MBps > 0 ? (high->MBps - low->MBps) / median.MBps * 100 : 0;
    return median;
}

Options Parse(int argc, char** argv)
{
    Options options;
    ParseBenchOptions(argc, argv, options, [&options](const std::string& name, const std::string& value) {
        if (name != "--shim") {
            return false;
        }
        // Made absolute so that the path does not depend on the working directory, and because the
        // loader searches its library path for a preload name without a slash.
        options.Shim = fs::absolute(value).string();
        return true;
    });
    if (options.ServerExe.empty() || options.Shim.empty() || options.Work.empty()) {
        throw std::runtime_error("usage: quarnel_bench_tftp --server EXE --shim SO --work DIR [--mib 64] [--runs 3] [--blksizes "
                                 "512,1468,...] [--cpus one|two|both]");
    }
    return options;
}

void PrintRow(const std::string& server, const std::string& kind, int blockSize, const std::string& pinning, const Figures& f,
    const std::string& ratio)
{
    // A width applies to the next item alone, while left and right stay in force until changed.
    // The percent sign is joined to its number first, so that both share one column.
    std::cout << std::left << std::setw(10) << server << std::setw(7) << kind << std::right << std::setw(6) << blockSize << "  "
              << std::left << std::setw(9) << pinning << std::right << std::setw(9) << Fixed(f.MBps, 2) << std::setw(10) << ratio
              << std::setw(9) << Fixed(f.CpuSeconds, 2) << std::setw(11) << Fixed(f.MedianUs, 1) << std::setw(11)
              << Fixed(f.P99Us, 1) << std::setw(9) << f.Samples << std::setw(8) << Fixed(f.SpreadPercent, 0) + "%" << std::endl;
}

// The three contenders of every cell, measured in this order in each round.
enum Contender : size_t { OursPlain, PeerPlain, OursPacked, ContenderCount };

// Returns a function that starts a new server each time it is called. It holds the options by
// reference, so they must outlive it; the placement, paths and log name are copied.
StartServer StarterFor(const Options& options, const Pinning& pin, const BenchImages& images, size_t contender)
{
    const std::string log = options.Work + "/server.log";
    switch (contender) {
    case OursPlain:
        return [&options, pin, image = images.Plain, log](const std::string& samples) {
            return StartOursRecorded(options, pin, image, "plain", samples, log);
        };
    case PeerPlain:
        return [&options, pin, root = images.Root, log](const std::string& samples) {
            return StartPeerRecorded(options, pin, root, samples, log);
        };
    default:
        return [&options, pin, image = images.Packed, log](const std::string& samples) {
            return StartOursRecorded(options, pin, image, "packed", samples, log);
        };
    }
}

int Run(const Options& options)
{
    const size_t size = options.Mib * 1024 * 1024;
    const BenchImages images = PrepareImages(options.Work, size);

    std::cout << "load average at the start: " << LoadAverage() << "\n";
    std::cout << "payload: " << size << " bytes of this machine's libraries; packed image " << fs::file_size(images.Packed)
              << " bytes; client: busybox tftp -b <blksize>; " << options.Runs
              << " run(s) per cell, interleaved, median of each figure\n"
              << "MB/s: payload / client wall time; cpu_s: server user+system seconds for the transfer; turn_*: microseconds\n"
              << "turnaround: ACK handed over by a receive call -> next DATA given to a send call, in the server process\n\n";
    std::cout << std::left << std::setw(10) << "server" << std::setw(7) << "image" << std::right << std::setw(6) << "blksz"
              << "  " << std::left << std::setw(9) << "cpus" << std::right << std::setw(9) << "MB/s" << std::setw(10)
              << "ours/peer" << std::setw(9) << "cpu_s" << std::setw(11) << "turn_med" << std::setw(11) << "turn_p99"
              << std::setw(9) << "blocks" << std::setw(8) << "spread"
              << "\n";
    std::cout << std::string(99, '-') << std::endl;

    const std::vector<std::string> labels{"quarnel plain", "tftpd-hpa plain", "quarnel packed"};
    int cells = 0;
    int cellsMet = 0;
    std::vector<std::string> packedNotes;
    // Every fetch from a fresh server, so that its recorder holds that fetch's blocks only.
    const auto place = [&](const Pinning& pin) -> MeasureContender<Figures> {
        // The placement is copied because the returned function outlives this call's parameter;
        // what it takes by reference lives until Run returns.
        return [&, pin](int blockSize, size_t contender) {
            return MeasureOnce(
                labels[contender], options, pin, blockSize, images.Payload, StarterFor(options, pin, images, contender));
        };
    };
    const auto report = [&](const Pinning& pin, int blockSize, const std::vector<std::vector<Figures>>& runs) {
        const Figures ours = MedianFigures(runs[OursPlain]);
        const Figures peer = MedianFigures(runs[PeerPlain]);
        const Figures inflating = MedianFigures(runs[OursPacked]);
        // Compares the two plain contenders, which serve the same raw payload. A peer throughput
        // of zero gives a ratio of 0, and the cell counts as not met.
        const double ratio = peer.MBps > 0 ? ours.MBps / peer.MBps : 0;
        ++cells;
        cellsMet += ratio >= 1.0 ? 1 : 0;
        PrintRow("quarnel", "plain", blockSize, pin.Name, ours, Fixed(ratio, 2));
        PrintRow("tftpd-hpa", "plain", blockSize, pin.Name, peer, "");
        PrintRow("quarnel", "packed", blockSize, pin.Name, inflating, "");
        if (blockSize == 512 || blockSize == 1468) {
            // Extra turnaround of the packed image relative to the plain one: medians of 43 and 40
            // microseconds give +7.5%, which meets the target. Without a plain median the result
            // is 0.
            const double extra = ours.MedianUs > 0 ? (inflating.MedianUs / ours.MedianUs - 1) * 100 : 0;
            packedNotes.push_back("packed vs plain turnaround (median) at " + std::to_string(blockSize) + ", cpus " + pin.Name
                + ": " + (extra >= 0 ? "+" : "") + Fixed(extra, 1) + "%"
                + (extra < 10 ? " (target < 10%: met)" : " (target < 10%: MISSED)"));
        }
    };
    // The report function tallies the cells and collects the notes during this call, so the
    // summary below must follow it.
    RunAlternatingRounds<Figures>(PinningsFor(options.Cpus), options.BlockSizes, options.Runs, ContenderCount, place, report);

    PrintLoadAtTheEnd();
    std::cout << "ratio ours/peer >= 1.0 in " << cellsMet << " of " << cells << " cells\n";
    for (const auto& note : packedNotes) {
        std::cout << note << "\n";
    }
    // A missed target does not change the result: the ratios are printed for the reader, while a
    // failed fetch or wrong bytes leave Run as an exception.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Parsing happens inside the function handed over, so a usage error is raised within
    // RunBenchmark, just as a failure of the run is.
    return RunBenchmark([&] { return Run(Parse(argc, argv)); });
}
