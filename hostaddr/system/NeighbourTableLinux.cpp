// The kernel's neighbour table through an rtnetlink dump of its IPv4 entries; where
// netlink cannot be had (a sandbox that forbids the socket), /proc/net/arp, which tells
// less (no "reachable" from "stale") but the same hardware addresses.
#include "hostaddr/NeighbourRows.h"
#include "hostaddr/NeighbourTable.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace quarnel {

namespace {

// A dump of a bench's table is one or two batches; a table of thousands is a few dozen.
constexpr int MaxBatches = 4096;
constexpr int ReceiveWaitMs = 1000;

class TNetlinkSocket {
public:
    TNetlinkSocket()
        : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
    }
    ~TNetlinkSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TNetlinkSocket(const TNetlinkSocket&) = delete;
    TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Empty when the kernel could not be asked; the rows otherwise, possibly none.
std::optional<std::vector<TNeighbourRow>> DumpNeighbours()
{
    TNetlinkSocket netlink;
    if (netlink.Fd() < 0)
        return std::nullopt;
    timeval wait{ReceiveWaitMs / 1000, (ReceiveWaitMs % 1000) * 1000};
    setsockopt(netlink.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    struct {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ndm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.Fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    std::vector<TNeighbourRow> rows;
    // Large enough for any batch the kernel sends at once (it fills up to a page or 32 KiB).
    std::vector<uint8_t> buffer(64 * 1024);
    for (int batch = 0; batch < MaxBatches; ++batch) {
        const ssize_t got = recv(netlink.Fd(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        TNeighbourDumpBatch parsed = ParseNeighbourDump(buffer.data(), static_cast<size_t>(got));
        if (parsed.Failed)
            return std::nullopt;
        rows.insert(rows.end(), std::make_move_iterator(parsed.Rows.begin()), std::make_move_iterator(parsed.Rows.end()));
        if (parsed.Done)
            return rows;
    }
    return std::nullopt;
}

std::optional<std::vector<TNeighbourRow>> ProcNetArpRows()
{
    std::ifstream file("/proc/net/arp");
    if (!file)
        return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return ParseProcNetArp(text);
}

std::string InterfaceNameOf(int32_t index)
{
    std::array<char, IF_NAMESIZE> name{};
    if (index <= 0 || !if_indextoname(static_cast<unsigned>(index), name.data()))
        return {};
    return name.data();
}

} // namespace

std::optional<TNeighbour> NeighbourOf(const std::string& ipv4)
{
    auto rows = DumpNeighbours();
    if (!rows)
        rows = ProcNetArpRows();
    if (!rows)
        return std::nullopt;
    const auto row = TrustworthyRowFor(*rows, ipv4);
    if (!row)
        return std::nullopt;
    return TNeighbour{HardwareAddressText(row->Hardware), row->Interface.empty() ? InterfaceNameOf(row->InterfaceIndex) : row->Interface};
}

} // namespace quarnel
