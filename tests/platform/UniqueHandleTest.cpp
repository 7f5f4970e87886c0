// The one owner of the system's handles: each handle it is given is closed exactly once,
// by whichever owner holds it last, and never when it was handed over with Release.
// The template is checked over a kind of handle that records its closes; then the
// descriptors and sockets that the loader keeps, against the system itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Handles.h"
#include "platform/Socket.h"
#include "platform/UniqueHandle.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <unistd.h>
#endif

namespace quarnel {
namespace {

// Handles are numbers 1 and up; 0 is "none". Every close is written down.
std::vector<int>& Closed()
{
    static std::vector<int> closed;
    return closed;
}

struct TRecordedTraits {
    using Native = int;
    static Native Invalid() noexcept { return 0; }
    static bool IsValid(Native handle) noexcept { return handle != 0; }
    static void Close(Native handle) noexcept { Closed().push_back(handle); }
};
using TRecorded = TUniqueHandle<TRecordedTraits>;

static_assert(!std::is_copy_constructible_v<TRecorded> && !std::is_copy_assignable_v<TRecorded>);
static_assert(std::is_nothrow_move_constructible_v<TRecorded> && std::is_nothrow_move_assignable_v<TRecorded>);

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override { Closed().clear(); }
};

TEST_F(UniqueHandleTest, AnEmptyOwnerClosesNothing)
{
    {
        TRecorded empty;
        EXPECT_FALSE(empty.Owns());
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.Get(), 0);
        TRecorded none(0);
        EXPECT_FALSE(none.Owns());
    }
    EXPECT_TRUE(Closed().empty());
}

TEST_F(UniqueHandleTest, TheDestructorClosesTheHandleOnce)
{
    {
        TRecorded owner(7);
        EXPECT_TRUE(owner.Owns());
        EXPECT_EQ(owner.Get(), 7);
    }
    EXPECT_EQ(Closed(), std::vector<int>{7});
}

TEST_F(UniqueHandleTest, AMoveHandsTheHandleOverAndOnlyTheLastOwnerClosesIt)
{
    {
        TRecorded first(3);
        TRecorded second(std::move(first));
        EXPECT_FALSE(first.Owns()); // NOLINT(bugprone-use-after-move): the moved-from state is what is checked
        EXPECT_EQ(second.Get(), 3);
        TRecorded third;
        third = std::move(second);
        EXPECT_FALSE(second.Owns()); // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(third.Get(), 3);
        EXPECT_TRUE(Closed().empty());
    }
    EXPECT_EQ(Closed(), std::vector<int>{3});
}

TEST_F(UniqueHandleTest, AMoveOntoAnOwnerClosesWhatThatOwnerHeld)
{
    {
        TRecorded kept(1);
        TRecorded replaced(2);
        replaced = std::move(kept);
        EXPECT_EQ(Closed(), std::vector<int>{2});
        EXPECT_EQ(replaced.Get(), 1);
    }
    EXPECT_EQ(Closed(), (std::vector<int>{2, 1}));
}

TEST_F(UniqueHandleTest, AMoveOntoItselfKeepsTheHandleOpen)
{
    {
        TRecorded owner(5);
        TRecorded& same = owner;
        owner = std::move(same);
        EXPECT_EQ(owner.Get(), 5);
        EXPECT_TRUE(Closed().empty());
    }
    EXPECT_EQ(Closed(), std::vector<int>{5});
}

TEST_F(UniqueHandleTest, ReleaseHandsTheHandleOutUnclosed)
{
    int handedOut = 0;
    {
        TRecorded owner(9);
        handedOut = owner.Release();
        EXPECT_FALSE(owner.Owns());
        EXPECT_EQ(owner.Release(), 0);
    }
    EXPECT_EQ(handedOut, 9);
    EXPECT_TRUE(Closed().empty());
}

TEST_F(UniqueHandleTest, ResetClosesTheOldHandleAndKeepsTheNewOne)
{
    {
        TRecorded owner(4);
        owner.Reset(6);
        EXPECT_EQ(Closed(), std::vector<int>{4});
        EXPECT_EQ(owner.Get(), 6);
        owner.Reset();
        EXPECT_EQ(Closed(), (std::vector<int>{4, 6}));
        EXPECT_FALSE(owner.Owns());
        owner.Reset();
    }
    EXPECT_EQ(Closed(), (std::vector<int>{4, 6}));
}

TEST_F(UniqueHandleTest, TheHandleItHoldsHandedInAgainIsNeverClosedTwice)
{
    {
        TRecorded owner(8);
        owner.Reset(owner.Get());
        EXPECT_TRUE(Closed().empty());
        EXPECT_EQ(owner.Get(), 8);
    }
    EXPECT_EQ(Closed(), std::vector<int>{8});
}

TEST_F(UniqueHandleTest, PutClosesWhatWasHeldAndTakesWhatTheCallWrites)
{
    {
        TRecorded owner(2);
        int* place = owner.Put();
        EXPECT_EQ(Closed(), std::vector<int>{2});
        EXPECT_EQ(*place, 0);
        *place = 11; // as an out-parameter call writes it
        EXPECT_EQ(owner.Get(), 11);
    }
    EXPECT_EQ(Closed(), (std::vector<int>{2, 11}));
}

struct TPointee {
    int Value = 42;
};
int pointeesGivenBack = 0;
void GiveBack(TPointee* pointee)
{
    ++pointeesGivenBack;
    delete pointee;
}
using TPointeeOwner = TUniqueHandle<TNullHandleTraits<TPointee*, &GiveBack>>;

// The kinds that say "none" with null and give back through one function.
TEST_F(UniqueHandleTest, APointerIsReachedThroughItsOwnerAndGivenBackThroughItsFunction)
{
    pointeesGivenBack = 0;
    {
        TPointeeOwner owner(new TPointee);
        EXPECT_EQ(owner->Value, 42);
        EXPECT_EQ((*owner).Value, 42);
        TPointeeOwner moved(std::move(owner));
        EXPECT_FALSE(TPointeeOwner(nullptr).Owns());
        EXPECT_EQ(pointeesGivenBack, 0);
    }
    EXPECT_EQ(pointeesGivenBack, 1);
}

// A socket bound to a port the system chose; the port is free again only once the
// socket is closed, on every system.
TEST(SocketOwnerTest, ClosingTheOwnerFreesTheSocketsPort)
{
    uint16_t port = 0;
    {
        const TSocket socket(Sockets::OpenDatagram());
        ASSERT_TRUE(socket.Owns());
        Sockets::Bind(socket.Get(), 0x7F000001, 0);
        port = Sockets::LocalEndpoint(socket.Get()).Port;
        ASSERT_NE(port, 0);
        const TSocket rival(Sockets::OpenDatagram());
        EXPECT_THROW(Sockets::Bind(rival.Get(), 0x7F000001, port), ECouldNotBindSocket);
    }
    const TSocket again(Sockets::OpenDatagram());
    EXPECT_NO_THROW(Sockets::Bind(again.Get(), 0x7F000001, port));
}

TEST(SocketOwnerTest, AnEmptySocketOwnerHoldsTheInvalidSocket)
{
    const TSocket none;
    EXPECT_FALSE(none.Owns());
    EXPECT_EQ(none.Get(), InvalidSocket);
}

#ifndef _WIN32

bool IsOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

TEST(DescriptorOwnerTest, ADescriptorIsClosedWithItsLastOwner)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    const TDescriptor writeEnd(ends[1]);
    {
        TDescriptor readEnd(ends[0]);
        TDescriptor moved(std::move(readEnd));
        EXPECT_TRUE(IsOpen(ends[0]));
    }
    EXPECT_FALSE(IsOpen(ends[0]));
    EXPECT_TRUE(IsOpen(ends[1]));
}

TEST(DescriptorOwnerTest, ADescriptorReleasedStaysOpenForItsNewOwner)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    const TDescriptor writeEnd(ends[1]);
    int released = -1;
    {
        TDescriptor readEnd(ends[0]);
        released = readEnd.Release();
    }
    EXPECT_TRUE(IsOpen(released));
    ::close(released);
}

// The list is freed with its owner (a leak would show in the sanitizers' run); what the
// call wrote through Put is the list itself, loopback included.
TEST(InterfaceAddressesOwnerTest, HoldsTheListGetifaddrsWrote)
{
    TInterfaceAddresses list;
    ASSERT_EQ(::getifaddrs(list.Put()), 0);
    ASSERT_TRUE(list.Owns());
    bool loopback = false;
    for (const ifaddrs* entry = list.Get(); entry; entry = entry->ifa_next)
        loopback = loopback || (entry->ifa_name && std::strcmp(entry->ifa_name, "lo") == 0);
    EXPECT_TRUE(loopback);
}

TEST(DescriptorOwnerTest, NoDescriptorIsMinusOne)
{
    const TDescriptor none;
    EXPECT_FALSE(none.Owns());
    EXPECT_EQ(none.Get(), -1);
}

#endif

} // namespace
} // namespace quarnel
