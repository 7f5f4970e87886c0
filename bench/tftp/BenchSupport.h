// What the loopback TFTP benchmarks share: child processes that die with the benchmark,
// our server and tftpd-hpa started on a given CPU, free loopback ports, and the payload.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
// tftpd-hpa serving the files under root on a free loopback port, on cpu.
Server StartPeer(
    const std::string& cpu, const std::string& root, const std::string& log, const std::vector<std::string>& environment = {});
// A program that prints "port N" once it listens, started on cpu.
Server StartAnnouncing(const std::vector<std::string>& argv, const std::string& cpu, const std::string& log,
    const std::vector<std::string>& environment = {});

int FreeLoopbackUdpPort();
bool UdpPortListening(int port);

// size bytes of this machine's shared libraries: real code, which compresses as firmware does.
std::vector<uint8_t> LibrariesUpTo(size_t size);

std::string LoadAverage();
std::string Fixed(double value, int decimals);

} // namespace quarnel::bench
