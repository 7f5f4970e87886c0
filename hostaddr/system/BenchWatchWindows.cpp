// The Windows bench: the IP Helper's news of interfaces and unicast addresses, and of the
// firewall's rules through the registry; the adapters as it lists them with their stored
// settings, and the firewall through COM, each asked within its bound.
#include "hostaddr/BenchWatch.h"

#include "hostaddr/BoundedBenchReading.h"
#include "hostaddr/Elevation.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/NetshConnection.h"
#include "platform/ExecutablePath.h"
#include "platform/Handles.h"
#include "platform/Thread.h"
#include "platform/UniqueHandle.h"
#include "platform/WindowsHandles.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace quarnel {

namespace {

// A registration of NotifyIpInterfaceChange or NotifyUnicastIpAddressChange. Cancelling
// returns once no callback runs any more.
using TChangeNotification = TUniqueHandle<TNullHandleTraits<HANDLE, &CancelMibChangeNotify2>>;

// Windows keeps the firewall's rules in the registry, and a change there is the only word
// that one was made: the answer to Windows' own prompt, raised as the port is bound, among
// them. A thread of its own hears it; it is told to stop and never waited for. Where the
// key will not be watched (a policy that hides it, Wine), the timed looks alone tell.
class TFirewallRulesNews {
public:
    explicit TFirewallRulesNews(std::function<void()> changed)
        : shared_(std::make_shared<TShared>())
    {
        shared_->Changed = std::move(changed);
        constexpr const char* rules = "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, rules, 0, KEY_NOTIFY, shared_->Key.Put()) != ERROR_SUCCESS)
            return;
        shared_->Signal.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        shared_->Stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!shared_->Signal || !shared_->Stop)
            return;
        try {
            RunDetached([shared = shared_] { Listen(*shared); });
        } catch (const std::system_error&) {
            // No thread: the timed looks alone tell.
        }
    }
    ~TFirewallRulesNews()
    {
        {
            std::lock_guard lock(shared_->Mutex);
            shared_->Changed = nullptr;
        }
        if (shared_->Stop)
            SetEvent(shared_->Stop.Get());
    }
    TFirewallRulesNews(const TFirewallRulesNews&) = delete;
    TFirewallRulesNews& operator=(const TFirewallRulesNews&) = delete;

private:
    struct TShared {
        TRegistryKey Key;
        TWindowsHandle Signal;
        TWindowsHandle Stop;
        std::mutex Mutex;
        std::function<void()> Changed;
    };

    // The registration lasts as long as the thread that made it: this one, to the end.
    static void Listen(TShared& shared)
    {
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        for (;;) {
            if (RegNotifyChangeKeyValue(shared.Key.Get(), TRUE, filter, shared.Signal.Get(), TRUE) != ERROR_SUCCESS)
                return;
            const HANDLE waits[] = {shared.Signal.Get(), shared.Stop.Get()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                return;
            std::lock_guard lock(shared.Mutex);
            if (!shared.Changed)
                return;
            shared.Changed();
        }
    }

    std::shared_ptr<TShared> shared_;
};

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
    TFirewallRulesNews firewallRules_{[this] { wake_.Wake(); }};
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
