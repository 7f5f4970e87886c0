// The Linux bench: the kernel's news of links and IPv4 addresses (rtnetlink), the
// interfaces from /sys/class/net and getifaddrs, and NetworkManager through nmcli, all on
// the watcher's thread.
#include "hostaddr/BenchWatch.h"

#include "hostaddr/ChildProcess.h"
#include "hostaddr/LinuxNetworkParser.h"
#include "hostaddr/LinuxNetworkReader.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/ProgramLauncher.h"
#include "platform/Handles.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace quarnel {

namespace {

// A NETLINK_ROUTE socket that hears of every link and IPv4 address change; none when
// there is none, and then only the rereading tells.
TDescriptor OpenRouteNews()
{
    TDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!socket)
        return socket;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        socket.Reset();
    return socket;
}

// Every datagram waiting is read and dropped: the news only says that the picture is to
// be drawn again, and a lost one (ENOBUFS) says as much.
void DrainRouteNews(int socket)
{
    std::vector<unsigned char> buffer(32 * 1024);
    for (int datagram = 0; datagram < 1024; ++datagram) {
        const ssize_t received = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == ENOBUFS)
            continue;
        if (received <= 0)
            return;
    }
}

class TRouteNotice : public TBenchNotice {
public:
    TRouteNotice()
        : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , news_(OpenRouteNews())
    {
    }

    bool Wait(int milliseconds) override
    {
        pollfd waits[2] = {{wake_.Get(), POLLIN, 0}, {news_.Get(), POLLIN, 0}};
        int ready;
        do {
            ready = poll(waits, news_ ? 2 : 1, milliseconds);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
        if (waits[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_.Get(), &count, sizeof count);
        }
        if (news_ && waits[1].revents)
            DrainRouteNews(news_.Get());
        return true;
    }

    void Wake() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
    }

private:
    TDescriptor wake_;
    TDescriptor news_;
};

// Asks through the system's launcher until the watch is being stopped; from then on every
// question goes unanswered at once, as if NetworkManager were not running, so that the
// reading under way ends within the question it is in.
class TStoppableLauncher : public TProgramLauncher {
public:
    TStoppableLauncher()
        : launcher_(MakeSystemLauncher())
    {
    }
    void Stop() { stopped_ = true; }

    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override { launcher_->LaunchInOrder(programs); }
    std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs) override
    {
        if (stopped_)
            return std::nullopt;
        return launcher_->AskForOutput(program, timeoutMs);
    }

private:
    std::unique_ptr<TProgramLauncher> launcher_;
    std::atomic<bool> stopped_{false};
};

// Each look: the kernel's interfaces first, handed over early so that the address line
// need not wait for NetworkManager; then nmcli, each question 5 s at most.
TBenchSnapshot ReadLinuxBench(TProgramLauncher& launcher, const std::function<void(const TBenchSnapshot&)>& early)
{
    // No Windows firewall to speak of: nothing claimed, nothing said.
    const TFirewallVerdict firewall = UnreadFirewallVerdict(false);
    const std::vector<TNetworkInterface> interfaces = ListNetworkInterfaces();
    const std::vector<std::string> hostAddresses = LookUpHostAddresses();
    early(DrawBench(LinuxBenchAdapters(interfaces, {}), hostAddresses, firewall, false, {}));

    const TNmcliAnswers answers = AskNetworkManager(launcher);
    std::vector<TAdapterRecord> records = LinuxAdapterRecords(interfaces, answers);
    // NetworkManager's word on every port; the picture takes its chosen port's.
    TBenchSystem system;
    system.LinuxPorts = LinuxPortFacts(records, interfaces, answers);
    system.ConnectionEditorInstalled = ProgramIsInstalled("nm-connection-editor");
    system.RootTools = SystemRootTools();
    // Beside the wired ports, the others, where a stray address may sit.
    const std::vector<TAdapterRecord> others = LinuxOtherAdapterRecords(interfaces);
    records.insert(records.end(), others.begin(), others.end());
    return DrawBench(std::move(records), hostAddresses, firewall, true, std::move(system));
}

} // namespace

std::unique_ptr<TBenchWatch> WatchThisBench(TBenchHandler handler)
{
    TBenchReading reading;
    auto launcher = std::make_shared<TStoppableLauncher>();
    reading.Read
        = [launcher](const std::function<void(const TBenchSnapshot&)>& early) { return ReadLinuxBench(*launcher, early); };
    reading.Stopping = [launcher] { launcher->Stop(); };
    reading.Notice = std::make_unique<TRouteNotice>();
    return StartBenchWatch(std::move(reading), std::move(handler));
}

} // namespace quarnel
