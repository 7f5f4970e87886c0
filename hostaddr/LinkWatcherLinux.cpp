/*
 * Watches one wired port's carrier on its own thread and posts the state to the handler at the
 * start and at every change it sees. Watch() chooses the port, opens the netlink socket, reads the
 * carrier once, then sleeps in poll until link news, a timeout or the stop signal. News passes
 * through DrainLinkNews and ParseLinkMessages; ReadCarrier takes over when news was lost or there
 * is no socket. The destructor must wake and join the thread before it closes the hand-over and
 * the eventfd.
 */
#include "hostaddr/LinkWatcherLinux.h"

#include "hostaddr/LinuxNetworkProbe.h"
#include "hostaddr/ProgramLauncher.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

namespace quarnel {

namespace {

// A burst of link messages (a dock with several ports plugged in) fits at once; a
// datagram cut short by it counts as lost news.
constexpr std::size_t ReceiveBufferBytes = 32 * 1024;

template <typename Record> Record ReadRecord(const unsigned char* at)
{
    // The datagram's bytes need not be aligned for the record.
    Record record;
    std::memcpy(&record, at, sizeof record);
    return record;
}

// The interface's name among the attributes of one link message.
std::string InterfaceName(const unsigned char* data, std::size_t first, std::size_t end)
{
    std::size_t at = first;
    while (at < end && end - at >= sizeof(rtattr)) {
        const auto attribute = ReadRecord<rtattr>(data + at);
        // A length of 0 would keep the loop in place forever, and one past the end would read
        // outside the message; either ends the search.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > end - at)
            break;
        if (attribute.rta_type == IFLA_IFNAME) {
            const auto* text = reinterpret_cast<const char*>(data + at + RTA_LENGTH(0));
            // A length of 9 is a 4-byte header and room for 5: "eth0" with its ending zero.
            // strnlen keeps the read inside that room even when the zero is missing.
            const std::size_t room = attribute.rta_len - RTA_LENGTH(0);
            return std::string(text, strnlen(text, room));
        }
        at += RTA_ALIGN(attribute.rta_len);
    }
    return {};
}

// A NETLINK_ROUTE socket that hears of every link change; -1 when there is none.
int OpenLinkNews()
{
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// News leaves the drained state usable as it stands; Lost and Broken both send Watch() to
// ReadCarrier, and Broken also makes it close the socket.
enum class TDrained { News, Lost, Broken };

// Reads every datagram waiting; up takes the last word about device. Lost: the kernel
// dropped news (its buffer overflowed, or a datagram did not fit), so only the carrier
// itself can tell. Broken: the socket is of no more use.
TDrained DrainLinkNews(int socket, const std::string& device, bool& up)
{
    std::vector<unsigned char> buffer(ReceiveBufferBytes);
    // Once Lost, the outcome stays so for the whole drain, because later datagrams do not tell
    // what the dropped ones said.
    TDrained outcome = TDrained::News;
    for (;;) {
        sockaddr_nl sender{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t received = recvmsg(socket, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return outcome;
            // The overflow is reported as an error of its own while datagrams may still be queued,
            // so reading goes on until the queue is empty.
            if (errno == ENOBUFS) {
                outcome = TDrained::Lost;
                continue;
            }
            return TDrained::Broken;
        }
        if (received == 0)
            return outcome;
        if (message.msg_flags & MSG_TRUNC) {
            outcome = TDrained::Lost;
            continue;
        }
        // Only the kernel speaks for the links.
        if (sender.nl_pid != 0)
            continue;
        // Later messages overwrite earlier ones: down and then up in one drain leaves up true, and
        // Watch() posts nothing if it was up before.
        for (const auto& news : ParseLinkMessages(buffer.data(), static_cast<std::size_t>(received))) {
            if (news.Name == device)
                up = news.LowerUp && !news.Removed;
        }
    }
}

class TLinuxCableWatcher : public TLinkWatcher {
public:
    TLinuxCableWatcher(TLinuxCableWatch how, TLinkNewsHandler handler, int stopSignal)
        : how_(std::move(how))
        , post_(std::move(handler))
        , stopSignal_(stopSignal)
    {
        thread_ = std::thread([this] { Watch(); });
    }

    ~TLinuxCableWatcher() override
    {
        // The flag stops a thread that is still in ChoosePort and not yet polling; the write wakes
        // one that is. The eventfd is closed only after the join, since poll may be using it until
        // then.
        stopping_ = true;
        const std::uint64_t one = 1;
        // The counter cannot overflow from one write, so this wakes the thread.
        [[maybe_unused]] const ssize_t written = write(stopSignal_, &one, sizeof one);
        thread_.join();
        post_.Close();
        close(stopSignal_);
    }

private:
    void Watch()
    {
        const auto port = how_.ChoosePort ? how_.ChoosePort() : std::nullopt;
        if (!port || port->Device.empty() || stopping_)
            return;
        // Open before the first look, so that no change falls between the two.
        int news = how_.Netlink ? OpenLinkNews() : -1;
        bool up = ReadCarrier(how_.ClassNet, port->Device);
        post_.Post({port->Name, up});
        for (;;) {
            pollfd waits[2] = {{stopSignal_, POLLIN, 0}, {news, POLLIN, 0}};
            // With a socket, poll waits for both descriptors without a time limit. Without one,
            // only the stop signal is passed and the wait ends after PollMs; the 0 it then returns
            // leads on to the carrier read below.
            const int ready = poll(waits, news >= 0 ? 2 : 1, news >= 0 ? -1 : how_.PollMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || stopping_ || (waits[0].revents & POLLIN))
                break;
            bool now = up;
            if (news < 0) {
                now = ReadCarrier(how_.ClassNet, port->Device);
            } else if (waits[1].revents) {
                // now starts out equal to up, so news about other interfaces changes nothing and
                // posts nothing.
                const TDrained drained = DrainLinkNews(news, port->Device, now);
                if (drained != TDrained::News)
                    now = ReadCarrier(how_.ClassNet, port->Device);
                if (drained == TDrained::Broken) {
                    // With news at -1, the next turn of the loop falls back to reading the carrier
                    // every PollMs.
                    close(news);
                    news = -1;
                }
            }
            if (now != up) {
                up = now;
                post_.Post({port->Name, up});
            }
        }
        if (news >= 0)
            close(news);
    }

    TLinuxCableWatch how_;
    TLinkNewsPost post_;
    int stopSignal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace

bool ReadCarrier(const std::filesystem::path& classNet, const std::string& device)
{
    const std::filesystem::path file = classNet / device / "carrier";
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char text[8] = {};
    ssize_t count;
    do {
        count = read(descriptor, text, sizeof text);
    } while (count < 0 && errno == EINTR);
    close(descriptor);
    // A failed read, an empty one and "0" all count as no link.
    return count > 0 && text[0] == '1';
}

std::vector<TLinkMessage> ParseLinkMessages(const unsigned char* data, std::size_t size)
{
    std::vector<TLinkMessage> messages;
    std::size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        const auto header = ReadRecord<nlmsghdr>(data + offset);
        // A length under the header's size could leave the offset where it is, and one beyond the
        // rest would reach past the datagram, so nothing after such a message is read.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset)
            break;
        const bool link = header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK;
        if (link && header.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
            const auto info = ReadRecord<ifinfomsg>(data + offset + NLMSG_HDRLEN);
            TLinkMessage message;
            message.LowerUp = (info.ifi_flags & IFF_LOWER_UP) != 0;
            message.Removed = header.nlmsg_type == RTM_DELLINK;
            // Attributes start after the 16-byte header and the 16-byte ifinfomsg, at offset + 32.
            // A message of just 32 bytes has none, so its name is empty and it is left out.
            message.Name = InterfaceName(data, offset + NLMSG_LENGTH(NLMSG_ALIGN(sizeof(ifinfomsg))), offset + header.nlmsg_len);
            if (!message.Name.empty())
                messages.push_back(message);
        }
        // Messages start at multiples of 4: a length of 61 gives a step of 64. The last one may
        // come without its padding, so a step that reaches the end stops the loop before size -
        // offset could wrap around.
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= size - offset)
            break;
        offset += step;
    }
    return messages;
}

std::unique_ptr<TLinkWatcher> WatchLinuxCable(TLinuxCableWatch how, TLinkNewsHandler handler)
{
    const int stopSignal = eventfd(0, EFD_CLOEXEC);
    if (stopSignal < 0)
        return nullptr;
    try {
        return std::make_unique<TLinuxCableWatcher>(std::move(how), std::move(handler), stopSignal);
    } catch (const std::system_error&) {
        // When the thread cannot start, the constructor throws and the watcher's destructor never
        // runs, so the descriptor is still this function's to close.
        close(stopSignal);
        return nullptr;
    }
}

std::unique_ptr<TLinkWatcher> WatchPlayersCable(TLinkNewsHandler handler)
{
    TLinuxCableWatch how;
    // Runs on the watcher's thread, so the nmcli questions do not hold up the caller. A watcher is
    // therefore returned even when no port turns out to be chosen.
    how.ChoosePort = []() -> std::optional<TAdapterRecord> {
        const auto launcher = MakeSystemLauncher();
        return ChooseWiredAdapter(ListLinuxAdapters(*launcher), {}).Chosen;
    };
    return WatchLinuxCable(std::move(how), std::move(handler));
}

} // namespace quarnel
