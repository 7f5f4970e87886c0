// The Windows bench: the IP Helper's news of interfaces and unicast addresses, the
// adapters as it lists them with their stored settings, and the firewall through COM,
// each asked within its bound.
#include "hostaddr/BenchWatch.h"

#include "hostaddr/BoundedBenchReading.h"
#include "hostaddr/Elevation.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/NetshConnection.h"
#include "platform/ExecutablePath.h"
#include "platform/UniqueHandle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <memory>
#include <optional>

namespace quarnel {

namespace {

// A registration of NotifyIpInterfaceChange or NotifyUnicastIpAddressChange. Cancelling
// returns once no callback runs any more.
struct TChangeNotificationTraits {
    using Native = HANDLE;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native registration) noexcept { return registration != nullptr; }
    static void Close(Native registration) noexcept { CancelMibChangeNotify2(registration); }
};
using TChangeNotification = TUniqueHandle<TChangeNotificationTraits>;

// Windows calls back on threads of its own, for any interface: each call only wakes the
// watcher, which draws the whole picture again.
class TIpHelperNotice : public TBenchNotice {
public:
    TIpHelperNotice()
    {
        // Registered before the first look, so that no change falls between the two.
        HANDLE registration = nullptr;
        if (NotifyIpInterfaceChange(AF_UNSPEC, &InterfaceChanged, &wake_, FALSE, &registration) == NO_ERROR)
            interfaces_.Reset(registration);
        registration = nullptr;
        if (NotifyUnicastIpAddressChange(AF_INET, &AddressChanged, &wake_, FALSE, &registration) == NO_ERROR)
            addresses_.Reset(registration);
    }

    bool Wait(int milliseconds) override { return wake_.Wait(milliseconds); }
    void Wake() override { wake_.Wake(); }

private:
    static void NETIOAPI_API_ InterfaceChanged(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE)
    {
        static_cast<TWakeNotice*>(context)->Wake();
    }
    static void NETIOAPI_API_ AddressChanged(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE)
    {
        static_cast<TWakeNotice*>(context)->Wake();
    }

    TWakeNotice wake_;
    // Cancelled before wake_ goes, which their callbacks use; a callback only wakes, and
    // never waits.
    TChangeNotification interfaces_;
    TChangeNotification addresses_;
};

std::optional<std::vector<TAdapterRecord>> AdapterRecords()
{
    const auto adapters = ReadNetworkAdapters();
    if (!adapters)
        return std::nullopt;
    std::vector<TAdapterRecord> records;
    for (const auto& adapter : *adapters)
        records.push_back(ToAdapterRecord(adapter));
    return records;
}

TBenchSystem ThisSystem()
{
    TBenchSystem system;
    system.ProgramPath = RunningExecutablePath();
    system.Elevated = RunsElevated();
    return system;
}

} // namespace

// Each question on a thread of its own, which enters COM itself where it needs it (the
// firewall's, in the multithreaded apartment): the watcher's worker has no apartment,
// and no hidden window that would hold up the system's broadcasts while it waits.
std::unique_ptr<TBenchWatch> WatchThisBench(TBenchHandler handler)
{
    TBenchQuestions questions;
    questions.HostAddresses = LookUpHostAddresses;
    questions.Adapters = AdapterRecords;
    questions.Firewall = JudgeSystemFirewall;
    questions.System = ThisSystem;
    TBenchReading reading = BoundedBenchReading(std::move(questions));
    reading.Notice = std::make_unique<TIpHelperNotice>();
    // Windows asks about the firewall itself when the loader's port is bound, at the
    // start; the answer changes the rules and announces nothing. Looked at again soon,
    // and again, for the first two minutes.
    reading.LooksAfterStartMs = {10000, 20000, 40000, 60000, 90000, 120000};
    return StartBenchWatch(std::move(reading), std::move(handler));
}

} // namespace quarnel
