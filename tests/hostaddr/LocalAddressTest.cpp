#include "hostaddr/LocalAddress.h"
#include "WaitingPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarnel {
namespace {

struct TDottedCase {
    std::string Text;
    // No value means the text is refused. That is kept apart from 0, which is the proper result
    // for 0.0.0.0.
    std::optional<std::uint32_t> Address;
};

TEST(ParseDottedIPv4, ReadsFourOctetsAndRefusesAnythingElse)
{
    // The first octet lands in the highest byte: 192, 168, 1, 16 are C0, A8, 01, 10 in hex, giving
    // 0xC0A80110. The refused texts cover a wrong number of parts, an empty part, a value above
    // 255, a sign, a space at either end, and letters.
    const std::vector<TDottedCase> cases = {
        {"192.168.1.16", 0xC0A80110u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"127.0.1.1", 0x7F000101u},
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.1000", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"localhost", std::nullopt},
    };
    for (const auto& check : cases)
        EXPECT_EQ(ParseDottedIPv4(check.Text), check.Address) << "text: \"" << check.Text << "\"";
}

TEST(IsLoopbackIPv4, IsTheWholeOf127Slash8)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},
        {"127.0.1.1", true},
        {"127.255.255.255", true},
        {"126.255.255.255", false},
        {"128.0.0.1", false},
        {"12.7.0.1", false},
        {"1.127.0.0", false},
        {"192.168.1.16", false},
        {"", false},
        {"localhost", false},
        {"127.0.0", false},
    };
    for (const auto& [text, loopback] : cases)
        EXPECT_EQ(IsLoopbackIPv4(text), loopback) << "text: \"" << text << "\"";
}

struct TChoiceCase {
    const char* Name;
    std::vector<std::string> Addresses;
    // Empty only for an empty list, where there is no first entry to fall back on.
    std::string Chosen;
};

TEST(ChooseLocalIP, TakesThePlayersAddressWhereverItIsListedElseTheFirst)
{
    const std::vector<TChoiceCase> cases = {
        {"no address at all", {}, ""},
        {"one address", {"10.0.0.5"}, "10.0.0.5"},
        {"only the players' address", {"192.168.1.16"}, "192.168.1.16"},
        {"players' address first", {"192.168.1.16", "10.0.0.5"}, "192.168.1.16"},
        {"players' address second, after Wi-Fi", {"10.0.0.5", "192.168.1.16"}, "192.168.1.16"},
        {"players' address last of several", {"10.0.0.5", "172.16.0.2", "169.254.7.1", "192.168.1.16"}, "192.168.1.16"},
        {"192.168.1.160 is another address", {"192.168.1.160"}, "192.168.1.160"},
        {"192.168.1.160 and 192.168.1.1 before it", {"192.168.1.1", "192.168.1.160", "192.168.1.16"}, "192.168.1.16"},
        {"lookalikes only: the first", {"192.168.1.160", "192.168.1.161", "192.168.1.6"}, "192.168.1.160"},
        {"duplicates of another address", {"10.0.0.5", "10.0.0.5"}, "10.0.0.5"},
        {"duplicates of the players' address", {"10.0.0.5", "192.168.1.16", "192.168.1.16"}, "192.168.1.16"},
        {"padded text is not the players' address", {"10.0.0.5", " 192.168.1.16", "192.168.1.16 "}, "10.0.0.5"},
        {"loopback first stays first when nothing matches", {"127.0.0.1", "10.0.0.5"}, "127.0.0.1"},
    };
    for (const auto& check : cases)
        EXPECT_EQ(ChooseLocalIP(check.Addresses), check.Chosen) << check.Name;
}

struct TPosixCase {
    const char* Name;
    std::vector<std::string> HostEntry;
    std::vector<std::string> Interfaces;
    std::vector<std::string> Candidates;
    std::string Chosen;
};

// What the Linux lookup gives for a host entry and an interface list: the candidates
// in order, and the choice among them.
TEST(PosixCandidateAddresses, SkipLoopbackAndPutTheHostEntryFirst)
{
    const std::vector<TPosixCase> cases = {
        {"127.0.1.1 listed first is skipped", {"127.0.1.1", "192.168.1.16"}, {"10.9.9.9"}, {"192.168.1.16", "10.9.9.9"},
            "192.168.1.16"},
        {"host entry's first real address, nothing required", {"10.0.0.1", "10.0.0.2"}, {"172.16.0.3"},
            {"10.0.0.1", "10.0.0.2", "172.16.0.3"}, "10.0.0.1"},
        {"cable's address only among the interfaces", {"127.0.1.1"}, {"127.0.0.1", "10.1.2.3", "192.168.1.16"},
            {"10.1.2.3", "192.168.1.16"}, "192.168.1.16"},
        {"Wi-Fi in the entry, cable in the interfaces", {"10.0.0.1"}, {"127.0.0.1", "10.0.0.1", "192.168.1.16"},
            {"10.0.0.1", "10.0.0.1", "192.168.1.16"}, "192.168.1.16"},
        {"192.168.1.160 is not required", {"192.168.1.160"}, {"10.0.0.7"}, {"192.168.1.160", "10.0.0.7"}, "192.168.1.160"},
        {"no host entry", {}, {"10.0.0.8"}, {"10.0.0.8"}, "10.0.0.8"},
        {"only loopback anywhere", {"127.0.1.1"}, {"127.0.0.1"}, {}, ""},
        {"nothing at all", {}, {}, {}, ""},
        {"unconvertible entry skipped", {"", "10.0.0.2"}, {}, {"10.0.0.2"}, "10.0.0.2"},
    };
    for (const auto& check : cases) {
        auto candidates = PosixCandidateAddresses(check.HostEntry, check.Interfaces);
        EXPECT_EQ(candidates, check.Candidates) << check.Name;
        EXPECT_EQ(ChooseLocalIP(candidates), check.Chosen) << check.Name;
    }
}

// The player's port keeps its address while the player is off; the office's and virtual
// adapters' addresses are listed by the system anyway when they are up.
struct TWaitingCase {
    const char* Name;
    std::vector<TAdapterRecord> Adapters;
    std::vector<std::string> Waiting;
    std::optional<std::string> Port;
};

TEST(AddressesWaitingForLink, AreThoseOfPhysicalPortsWithoutLink)
{
    const TAdapterRecord office{"Ethernet", "", "", true, true, {"10.1.2.3"}, true};
    const TAdapterRecord playerOff{"Ethernet 2", "", "", true, false, {"192.168.1.16"}, false};
    const TAdapterRecord otherOff{"Ethernet 3", "", "", true, false, {"10.9.9.9"}, false};
    // Holds the same address as the player's port and is down as well, so being virtual is what
    // has to rule it out.
    const TAdapterRecord virtualDown{"vEthernet (Default Switch)", "", "", false, false, {"192.168.1.16"}, false};
    const std::vector<TWaitingCase> cases = {
        {"player's port off among others", {office, playerOff, otherOff}, {"192.168.1.16", "10.9.9.9"}, "Ethernet 2"},
        {"player's port on: the system lists it already", {office, {"Ethernet 2", "", "", true, true, {"192.168.1.16"}, false}}, {},
            std::nullopt},
        {"another port off, another address", {office, otherOff}, {"10.9.9.9"}, std::nullopt},
        {"a virtual adapter's settings do not count", {virtualDown}, {}, std::nullopt},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const auto& check : cases) {
        EXPECT_EQ(AddressesWaitingForLink(check.Adapters), check.Waiting) << check.Name;
        EXPECT_EQ(PortWaitingForPlayer(check.Adapters), check.Port) << check.Name;
    }
    // With the players' address waiting on its port, the start-up line says so.
    std::vector<std::string> listed = {"10.1.2.3"};
    for (const auto& waiting : AddressesWaitingForLink({office, playerOff}))
        listed.push_back(waiting);
    EXPECT_EQ(ChooseLocalIP(listed), "192.168.1.16");
}

TEST(LookUpHostAddresses, TheAddressLineGetsNothingOrADottedAddress)
{
    const std::string address = ChooseLocalIP(LookUpHostAddresses());
    // A machine without any usable address is a valid outcome, so the test passes here without
    // checking further.
    if (address.empty())
        return;
    EXPECT_TRUE(ParseDottedIPv4(address).has_value()) << address;
#ifndef _WIN32
    // ChooseLocalIP would hand back a loopback address that came first, so this depends on the
    // lookup dropping loopback before the choice. Windows builds are not held to it.
    EXPECT_FALSE(IsLoopbackIPv4(address)) << address;
#endif
}

} // namespace
} // namespace quarnel
