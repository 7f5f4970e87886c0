/*
 * Starts and tracks the servers a TFTP benchmark measures, prepares the payload they serve, and
 * reads options and prints results. RunBenchmark installs the signal handlers before the benchmark
 * body runs, so that Tracked can enter each child's pid in livePids, the list the handler kills
 * from. A server counts as started once its port is known: StartAnnouncing reads it from the
 * child's log, while StartPeer picks one and watches the kernel's UDP table for it. PrepareImages
 * writes the same bytes raw and packed, so the contenders serve equal content.
 */
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Payloads.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace quarnel::bench {

namespace {

// Children that must not outlive the benchmark, even when it is interrupted.
std::vector<pid_t> livePids;

// Runs as a signal handler, so it keeps to kill and _exit, which POSIX allows there. _exit runs no
// destructors, which is why the children are killed here by pid. The status follows the shell's
// convention: SIGINT, 2, gives 130.
void KillChildrenAndLeave(int signal)
{
    for (pid_t pid : livePids) {
        kill(pid, SIGKILL);
    }
    _exit(128 + signal);
}

// tftpd-hpa's own in.tftpd: scripts/bench-tftp.sh names it, since another TFTP daemon
// (atftpd) may ship a program of that name that takes none of tftpd-hpa's options.
std::string PeerServerExecutable()
{
    // A variable that is set but empty counts as unset.
    if (const char* named = std::getenv("QUARNEL_TFTPD_HPA"); named && *named) {
        return named;
    }
    for (const char* candidate : {"/usr/sbin/in.tftpd", "/usr/bin/in.tftpd"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return interop::FindExecutable("in.tftpd");
}

} // namespace

std::vector<std::string> Pinned(const std::string& cpu)
{
    if (cpu.empty()) {
        return {};
    }
    return {"taskset", "-c", cpu};
}

std::vector<Pinning> PinningsFor(const std::string& cpus)
{
    std::vector<Pinning> pinnings;
    // Two separate tests rather than a choice: "one" drops the second placement, "two" drops the
    // first, and any other text, "both" included, keeps both.
    if (cpus != "two") {
        pinnings.push_back({"1 (0/0)", "0", "0"});
    }
    if (cpus != "one") {
        pinnings.push_back({"2 (0/1)", "0", "1"});
    }
    return pinnings;
}

void KillChildrenOnInterrupt()
{
    std::signal(SIGINT, KillChildrenAndLeave);
    std::signal(SIGTERM, KillChildrenAndLeave);
}

Tracked::Tracked(std::unique_ptr<interop::ChildProcess> child)
    : child_(std::move(child))
{
    livePids.push_back(child_->Pid());
}

Tracked::~Tracked()
{
    // The pid leaves the list before child_ is destroyed, since members go after this body; the
    // handler then holds no pid whose owner is gone.
    livePids.erase(std::remove(livePids.begin(), livePids.end(), child_->Pid()), livePids.end());
}

Server StartAnnouncing(const std::vector<std::string>& argv, const std::string& cpu, const std::string& log,
    const std::vector<std::string>& environment)
{
    Server server;
    fs::remove(log); // it is appended to, and an old "port" line would mislead
    std::vector<std::string> pinned = Pinned(cpu);
    pinned.insert(pinned.end(), argv.begin(), argv.end());
    server.Process = std::make_unique<Tracked>(std::make_unique<interop::ChildProcess>(pinned, log, environment));
    // Waits about 5 seconds at most (500 sleeps of 10 ms) and stops early if the child exits. The
    // log is read afresh each time, and "port" has to be its first word; until a number follows
    // it, Port stays 0 and the loop goes on.
    for (int i = 0; i < 500 && server.Port == 0 && (*server.Process)->Running(); ++i) {
        std::istringstream text(interop::ReadTextFile(log));
        std::string word;
        if (text >> word && word == "port") {
            text >> server.Port;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (server.Port == 0) {
        // argv is still the unpinned command here, so the message names the server and not
        // taskset.
        throw std::runtime_error(argv.front() + " did not start: " + interop::ReadTextFile(log));
    }
    return server;
}

Server StartOurs(const std::string& serverExe, const std::string& cpu, const std::string& image, const std::string& kind,
    const std::string& log, const std::vector<std::string>& environment)
{
    return StartAnnouncing({serverExe, image, kind}, cpu, log, environment);
}

Server StartPeer(
    const std::string& cpu, const std::string& root, const std::string& log, const std::vector<std::string>& environment)
{
    Server server;
    // The port is chosen beforehand because it has to be on the command line; this server is not
    // expected to announce one.
    server.Port = FreeLoopbackUdpPort();
    std::vector<std::string> argv = Pinned(cpu);
    // --foreground keeps the server in the process that was started. If it forked into the
    // background, the tracked pid would no longer be the server's.
    argv.insert(argv.end(),
        {PeerServerExecutable(), "--foreground", "--address", "127.0.0.1:" + std::to_string(server.Port), "--secure"});
    // Only root can switch to another user, so the option is left out otherwise.
    if (geteuid() == 0) {
        argv.insert(argv.end(), {"--user", "nobody"});
    }
    argv.push_back(root);
    server.Process = std::make_unique<Tracked>(std::make_unique<interop::ChildProcess>(argv, log, environment));
    for (int i = 0; i < 500 && !UdpPortListening(server.Port) && (*server.Process)->Running(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Asked again because the loop also ends on a timeout or a dead child.
    if (!UdpPortListening(server.Port)) {
        throw std::runtime_error("tftpd-hpa did not start: " + interop::ReadTextFile(log));
    }
    return server;
}

// Binding with port 0 lets the kernel choose, and getsockname tells what it chose. The socket is
// closed so that the server can bind the number itself.
int FreeLoopbackUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool UdpPortListening(int port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        const auto colon = local.find(':');
        // The local address reads like 0100007F:0045, with the port in hexadecimal: 0045 is 69.
        // The address part is ignored, so a socket on any IPv4 address matches.
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> LibrariesUpTo(size_t size)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
        if (entry.is_regular_file() && entry.path().string().find(".so") != std::string::npos) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting gives the same payload on every run while the
    // libraries stay the same.
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> payload;
    payload.reserve(size);
    // The files are repeated up to four times if they are too short together. The last one is cut
    // to fit: with 100 bytes left, a 300-byte file gives its first 100.
    for (size_t pass = 0; pass < 4 && payload.size() < size; ++pass) {
        for (const auto& file : files) {
            if (payload.size() >= size) {
                break;
            }
            const std::vector<uint8_t> bytes = interop::ReadFile(file.string());
            payload.insert(
                payload.end(), bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), size - payload.size())));
        }
    }
    if (payload.size() < size) {
        payload.resize(size, 0x5a);
    }
    return payload;
}

BenchImages PrepareImages(const std::string& work, size_t size)
{
    BenchImages images;
    images.Root = work + "/root";
    fs::create_directories(images.Root);
    // Permissions are set explicitly because the umask limits what create_directories grants, and
    // a server running as another user has to pass through work to reach Root.
    fs::permissions(work, fs::perms::all, fs::perm_options::replace);
    fs::permissions(images.Root,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    images.Payload = LibrariesUpTo(size);
    images.Plain = images.Root + "/image.bin";
    images.Packed = work + "/image.rom";
    interop::WriteFile(images.Plain, images.Payload);
    fs::permissions(
        images.Plain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // As firmware images come: packed as tightly as zlib packs, the costliest to inflate.
    interop::WritePackedImage(images.Packed, images.Payload, 9);
    return images;
}

// Empty text gives an empty list; an item that does not start with a number makes std::stoi throw.
std::vector<int> ParseNumberList(const std::string& text)
{
    std::vector<int> numbers;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        numbers.push_back(std::stoi(item));
    }
    return numbers;
}

void ParseBenchOptions(int argc, char** argv, BenchOptions& options,
    const std::function<bool(const std::string& name, const std::string& value)>& own)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--server") {
            options.ServerExe = fs::absolute(value).string();
        } else if (name == "--work") {
            options.Work = fs::absolute(value).string();
        } else if (name == "--mib") {
            options.Mib = std::stoul(value);
        } else if (name == "--runs") {
            // At least one run, because MedianOf indexes into its values and needs one to be
            // there.
            options.Runs = std::max(1, std::stoi(value));
        } else if (name == "--blksizes") {
            options.BlockSizes = ParseNumberList(value);
        } else if (name == "--cpus") {
            options.Cpus = value;
        } else if (!own(name, value)) {
            throw std::runtime_error("unknown option " + name);
        }
    }
}

std::string LoadAverage()
{
    std::string text = interop::ReadTextFile("/proc/loadavg");
    return text.substr(0, text.find('\n'));
}

void PrintLoadAtTheEnd()
{
    std::cout << "\nload average at the end (other work on this machine skews every figure): " << LoadAverage() << "\n";
}

// Returns 0 whatever the verdicts say: a missed target is reported but does not fail the program.
int PrintLoadAndVerdicts(const std::vector<std::string>& verdicts)
{
    PrintLoadAtTheEnd();
    for (const std::string& verdict : verdicts) {
        std::cout << verdict << "\n";
    }
    return 0;
}

int RunBenchmark(const std::function<int()>& run)
{
    KillChildrenOnInterrupt();
    try {
        // Catching here also guarantees unwinding, so Tracked objects inside run are destroyed
        // before the message is printed.
        return run();
    } catch (const std::exception& failure) {
        std::cerr << "benchmark failed: " << failure.what() << "\n";
        return 1;
    }
}

std::string Fixed(double value, int decimals)
{
    // A stream of its own leaves std::cout's formatting untouched. Fixed(1.0456, 2) gives "1.05".
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

} // namespace quarnel::bench
