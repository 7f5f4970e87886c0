// The watch on the player's cable. Linux: the kernel's link messages as they come off a
// NETLINK_ROUTE socket, the carrier in a sysfs folder of the test's, and the watcher's
// thread over such a folder. Windows: the watch on a connection starts, tells its state
// and stops cleanly. Both: news reaches the main thread, and none after the watch ends.
#include "hostaddr/LinkWatcher.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "hostaddr/NetshConnection.h"
#else
#include "hostaddr/LinkWatcherLinux.h"

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#endif

namespace quarnel {
namespace {

// The news the main thread got, served from the hand-over as the window's loop does.
struct TNewsSeen {
    std::vector<TLinkNews> News;
    bool OffMainThread = false;

    TLinkNewsHandler Handler()
    {
        return [this](const TLinkNews& news) {
            OffMainThread = OffMainThread || !MainThread::IsMainThread();
            News.push_back(news);
        };
    }
    // Serves the hand-over until count items of news have come, 10 s at most.
    bool AwaitCount(std::size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (News.size() < count && std::chrono::steady_clock::now() < until)
            MainThread::CheckSynchronize(10);
        return News.size() >= count;
    }
};

TEST(LinkNewsPost, NewsOnItsWayWhenTheGateClosesIsDropped)
{
    TNewsSeen seen;
    TLinkNewsPost post(seen.Handler());
    std::thread([post] { post.Post({"enp3s0", true}); }).join();
    ASSERT_TRUE(seen.AwaitCount(1));
    EXPECT_FALSE(seen.OffMainThread);

    std::thread([post] { post.Post({"enp3s0", false}); }).join();
    post.Close();
    MainThread::CheckSynchronize(0);
    EXPECT_EQ(seen.News.size(), 1u);
}

#ifdef _WIN32

TEST(WindowsCableWatcher, TellsTheConnectionsStateAndStopsCleanly)
{
    // Any connection Windows lists stands in for the player's port: watching changes nothing.
    const auto adapters = ListNetworkAdapters();
    ASSERT_FALSE(adapters.empty());
    const TNetworkAdapter& adapter = adapters.front();
    TNewsSeen seen;
    auto watcher = WatchConnectionLink(adapter.Name, seen.Handler());
    ASSERT_NE(watcher, nullptr) << adapter.Name;
    ASSERT_TRUE(seen.AwaitCount(1));
    EXPECT_EQ(seen.News.front().Connection, adapter.Name);
    EXPECT_EQ(seen.News.front().LinkUp, adapter.Up);
    watcher.reset();
    const std::size_t atStop = seen.News.size();
    MainThread::CheckSynchronize(50);
    EXPECT_EQ(seen.News.size(), atStop);
    EXPECT_FALSE(seen.OffMainThread);
}

TEST(WindowsCableWatcher, AConnectionWindowsDoesNotKnowIsNotWatched)
{
    TNewsSeen seen;
    EXPECT_EQ(WatchConnectionLink("Подключение, которого нет", seen.Handler()), nullptr);
}

#else

using TBytes = std::vector<unsigned char>;

// One rtnetlink attribute, padded as the kernel pads it.
TBytes Attribute(unsigned short type, const TBytes& payload)
{
    rtattr header{};
    header.rta_type = type;
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(payload.size()));
    TBytes bytes(RTA_SPACE(payload.size()), 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + RTA_LENGTH(0), payload.data(), payload.size());
    return bytes;
}

TBytes NameAttribute(const std::string& name)
{
    TBytes text(name.begin(), name.end());
    text.push_back(0);
    return Attribute(IFLA_IFNAME, text);
}

TBytes MtuAttribute()
{
    const unsigned int mtu = 1500;
    TBytes value(sizeof mtu);
    std::memcpy(value.data(), &mtu, sizeof mtu);
    return Attribute(IFLA_MTU, value);
}

// A whole netlink message: header, ifinfomsg with the flags, then the attributes.
TBytes LinkMessage(unsigned short type, unsigned int flags, const std::vector<TBytes>& attributes)
{
    TBytes body(NLMSG_ALIGN(sizeof(ifinfomsg)), 0);
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = 3;
    info.ifi_flags = flags;
    std::memcpy(body.data(), &info, sizeof info);
    for (const auto& attribute : attributes)
        body.insert(body.end(), attribute.begin(), attribute.end());
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_len = static_cast<unsigned int>(NLMSG_LENGTH(body.size()));
    TBytes bytes(NLMSG_SPACE(body.size()), 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, body.data(), body.size());
    return bytes;
}

TBytes Joined(const std::vector<TBytes>& parts)
{
    TBytes bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

constexpr unsigned int Up = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;
constexpr unsigned int NoCarrier = IFF_UP; // up, cable without link

std::string Described(const std::vector<TLinkMessage>& messages)
{
    std::string text;
    for (const auto& message : messages)
        text += message.Name + (message.LowerUp ? " up" : " down") + (message.Removed ? " gone" : "") + ";";
    return text;
}

TEST(LinkMessages, AreReadAsTheKernelSendsThem)
{
    const TBytes upMessage = LinkMessage(RTM_NEWLINK, Up, {NameAttribute("enp3s0")});
    const TBytes downMessage = LinkMessage(RTM_NEWLINK, NoCarrier, {MtuAttribute(), NameAttribute("enx00e04c680001")});
    const TBytes address = LinkMessage(RTM_NEWADDR, Up, {NameAttribute("wlp2s0")});

    TBytes lengthBeyond = upMessage;
    reinterpret_cast<nlmsghdr*>(lengthBeyond.data())->nlmsg_len += 64;
    TBytes lengthTooSmall = upMessage;
    reinterpret_cast<nlmsghdr*>(lengthTooSmall.data())->nlmsg_len = 8;
    // The name's attribute claims more than its message holds.
    TBytes attributeBeyond = upMessage;
    const std::size_t nameAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
    reinterpret_cast<rtattr*>(attributeBeyond.data() + nameAt)->rta_len = 200;
    // A name without its terminating zero ends where its attribute does.
    TBytes unterminated = LinkMessage(RTM_NEWLINK, Up, {Attribute(IFLA_IFNAME, {'e', 't', 'h', '1'})});

    struct Case {
        const char* name;
        TBytes datagram;
        std::string expected;
    };
    const Case cases[] = {
        {"carrier", upMessage, "enp3s0 up;"},
        {"no carrier, the name after another attribute", downMessage, "enx00e04c680001 down;"},
        {"interface gone", LinkMessage(RTM_DELLINK, 0, {NameAttribute("enx00e04c680001")}), "enx00e04c680001 down gone;"},
        {"several in one datagram, other types left out", Joined({upMessage, address, downMessage}),
            "enp3s0 up;enx00e04c680001 down;"},
        {"a message without a name", LinkMessage(RTM_NEWLINK, Up, {MtuAttribute()}), ""},
        {"too short for the link record", Joined({TBytes(NLMSG_HDRLEN, 0)}), ""},
        {"the second message cut short", Joined({upMessage, TBytes(downMessage.begin(), downMessage.end() - 12)}), "enp3s0 up;"},
        {"a length beyond the datagram", lengthBeyond, ""},
        {"a length below the header's", Joined({lengthTooSmall, downMessage}), ""},
        {"an attribute beyond its message", Joined({attributeBeyond, downMessage}), "enx00e04c680001 down;"},
        {"a name without its zero", unterminated, "eth1 up;"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Described(ParseLinkMessages(c.datagram.data(), c.datagram.size())), c.expected);
    }
}

TEST(LinkMessages, EveryCutOfADatagramIsReadWithinItsBounds)
{
    const TBytes datagram = Joined({LinkMessage(RTM_NEWLINK, Up, {MtuAttribute(), NameAttribute("enp3s0")}),
        LinkMessage(RTM_DELLINK, 0, {NameAttribute("enx00e04c680001")})});
    for (std::size_t size = 0; size <= datagram.size(); ++size) {
        // A copy of exactly that size, so that a read beyond it is a fault the sanitizer sees.
        const TBytes cut(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(size));
        const auto messages = ParseLinkMessages(cut.data(), cut.size());
        EXPECT_LE(messages.size(), 2u) << size;
        if (size == datagram.size()) {
            EXPECT_EQ(Described(messages), "enp3s0 up;enx00e04c680001 down gone;");
        }
    }
}

// A sysfs folder of the test's own, with one interface in it.
class TFakeClassNet {
public:
    TFakeClassNet()
    {
        std::random_device seed;
        folder_ = std::filesystem::temp_directory_path() / ("quarnel-net-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(folder_ / "enp3s0");
    }
    ~TFakeClassNet()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& Folder() const { return folder_; }
    void Carrier(const std::string& text)
    {
        // Replaced whole, so that the watcher never reads half a write.
        const auto next = folder_ / "enp3s0" / "carrier.next";
        std::ofstream(next) << text;
        std::filesystem::rename(next, folder_ / "enp3s0" / "carrier");
    }

private:
    std::filesystem::path folder_;
};

TEST(LinkCarrier, IsReadFromTheInterfaceFolder)
{
    TFakeClassNet net;
    struct Case {
        const char* name;
        std::optional<std::string> carrier;
        bool up;
    };
    const Case cases[] = {
        {"link", "1\n", true},
        {"no link", "0\n", false},
        {"empty", "", false},
        // The kernel refuses the read while the interface is administratively down.
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(net.Folder() / "enp3s0" / "carrier");
        if (c.carrier)
            net.Carrier(*c.carrier);
        EXPECT_EQ(ReadCarrier(net.Folder(), "enp3s0"), c.up);
    }
    EXPECT_FALSE(ReadCarrier(net.Folder(), "enp9s0"));
}

TAdapterRecord PlayersPort()
{
    TAdapterRecord port;
    port.Name = "Проводное подключение 1";
    port.Device = "enp3s0";
    port.PhysicalWired = true;
    return port;
}

TEST(LinuxCableWatcher, TellsTheCarrierAtTheStartAndEachChange)
{
    TFakeClassNet net;
    net.Carrier("0\n");
    TNewsSeen seen;
    TLinuxCableWatch how;
    how.ChoosePort = [] { return std::optional<TAdapterRecord>(PlayersPort()); };
    how.ClassNet = net.Folder();
    how.Netlink = false;
    how.PollMs = 5;
    auto watcher = WatchLinuxCable(how, seen.Handler());
    ASSERT_NE(watcher, nullptr);
    ASSERT_TRUE(seen.AwaitCount(1));
    net.Carrier("1\n");
    ASSERT_TRUE(seen.AwaitCount(2));
    net.Carrier("0\n");
    ASSERT_TRUE(seen.AwaitCount(3));
    watcher.reset();
    MainThread::CheckSynchronize(0);

    ASSERT_EQ(seen.News.size(), 3u) << "a carrier read again and again unchanged is no news";
    const bool expected[] = {false, true, false};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(seen.News[index].Connection, "Проводное подключение 1");
        EXPECT_EQ(seen.News[index].LinkUp, expected[index]) << index;
    }
    EXPECT_FALSE(seen.OffMainThread);
}

TEST(LinuxCableWatcher, EndsAtOnceWhenDestroyed)
{
    for (const bool netlink : {true, false}) {
        SCOPED_TRACE(netlink ? "kernel news" : "carrier read");
        TFakeClassNet net;
        net.Carrier("1\n");
        TNewsSeen seen;
        TLinuxCableWatch how;
        how.ChoosePort = [] { return std::optional<TAdapterRecord>(PlayersPort()); };
        how.ClassNet = net.Folder();
        how.Netlink = netlink;
        // A wait that a watcher woken only by its clock would sit through.
        how.PollMs = 600000;
        auto watcher = WatchLinuxCable(how, seen.Handler());
        ASSERT_NE(watcher, nullptr);
        ASSERT_TRUE(seen.AwaitCount(1));
        EXPECT_TRUE(seen.News.front().LinkUp);
        const auto started = std::chrono::steady_clock::now();
        watcher.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

TEST(LinuxCableWatcher, WithoutAClearPortSaysNothing)
{
    TFakeClassNet net;
    net.Carrier("1\n");
    TNewsSeen seen;
    TLinuxCableWatch how;
    how.ChoosePort = [] { return std::optional<TAdapterRecord>(); };
    how.ClassNet = net.Folder();
    how.PollMs = 5;
    auto watcher = WatchLinuxCable(how, seen.Handler());
    ASSERT_NE(watcher, nullptr);
    // Once the thread has ended, everything it could have sent is in the hand-over.
    watcher.reset();
    MainThread::CheckSynchronize(0);
    EXPECT_TRUE(seen.News.empty());
}

#endif

} // namespace
} // namespace quarnel
