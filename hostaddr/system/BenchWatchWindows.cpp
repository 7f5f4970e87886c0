// The Windows bench: the IP Helper's news of interfaces and unicast addresses, the
// adapters as it lists them with their stored settings, and the firewall through COM,
// initialised on the watcher's thread, where its rules are enumerated.
#include "hostaddr/BenchWatch.h"

#include "hostaddr/Elevation.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/NetshConnection.h"
#include "platform/ComPtr.h"
#include "platform/ExecutablePath.h"
#include "platform/UniqueHandle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <objbase.h>
#include <windows.h>

#include <memory>
#include <optional>

namespace quarnel {

namespace {

// A registration of NotifyIpInterfaceChange or NotifyUnicastIpAddressChange. Cancelling
// returns once no callback runs any more.
using TChangeNotification = TUniqueHandle<TNullHandleTraits<HANDLE, &CancelMibChangeNotify2>>;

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

std::vector<TAdapterRecord> AdapterRecords(const std::vector<TNetworkAdapter>& adapters)
{
    std::vector<TAdapterRecord> records;
    for (const auto& adapter : adapters)
        records.push_back(ToAdapterRecord(adapter));
    return records;
}

// The adapters first, handed over early: the address line needs them, and the firewall's
// rules may take seconds to enumerate on a PC with many of them.
TBenchSnapshot ReadWindowsBench(const std::function<void(const TBenchSnapshot&)>& early)
{
    TBenchSystem system;
    system.ProgramPath = RunningExecutablePath();
    system.Elevated = RunsElevated();
    const std::vector<std::string> hostAddresses = LookUpHostAddresses();
    const std::vector<TAdapterRecord> adapters = AdapterRecords(ListNetworkAdapters());
    early(DrawBench(adapters, hostAddresses, std::nullopt, true, system));
    return DrawBench(adapters, hostAddresses, JudgeSystemFirewall(system.ProgramPath), true, system);
}

} // namespace

std::unique_ptr<TBenchWatch> WatchThisBench(TBenchHandler handler)
{
    TBenchReading reading;
    reading.Read = ReadWindowsBench;
    reading.Notice = std::make_unique<TIpHelperNotice>();
    // Apartment-threaded, as the firewall's objects are used from this thread alone; each
    // reading's own apartment then only counts up and down.
    auto apartment = std::make_shared<std::optional<TComApartment>>();
    reading.ThreadBegins = [apartment] { apartment->emplace(); };
    reading.ThreadEnds = [apartment] { apartment->reset(); };
    return StartBenchWatch(std::move(reading), std::move(handler));
}

} // namespace quarnel
