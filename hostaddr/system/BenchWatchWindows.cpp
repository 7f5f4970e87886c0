// The Windows bench: the IP Helper's news of interfaces and unicast addresses, the
// adapters as it lists them with their stored settings, and the firewall through COM,
// initialised on the watcher's thread, where its rules are enumerated.
#include "hostaddr/BenchWatch.h"

#include "hostaddr/Elevation.h"
#include "hostaddr/LocalAddress.h"
#include "hostaddr/NetshConnection.h"
#include "platform/ExecutablePath.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <objbase.h>
#include <windows.h>

#include <memory>

namespace quarnel {

namespace {

// Windows calls back on threads of its own, for any interface: each call only wakes the
// watcher, which draws the whole picture again.
class TIpHelperNotice : public TBenchNotice {
public:
    TIpHelperNotice()
    {
        // Registered before the first look, so that no change falls between the two.
        if (NotifyIpInterfaceChange(AF_UNSPEC, &InterfaceChanged, &wake_, FALSE, &interfaces_) != NO_ERROR)
            interfaces_ = nullptr;
        if (NotifyUnicastIpAddressChange(AF_INET, &AddressChanged, &wake_, FALSE, &addresses_) != NO_ERROR)
            addresses_ = nullptr;
    }
    ~TIpHelperNotice() override
    {
        // Returns once no callback runs any more; a callback only wakes, and never waits.
        if (interfaces_)
            CancelMibChangeNotify2(interfaces_);
        if (addresses_)
            CancelMibChangeNotify2(addresses_);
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
    HANDLE interfaces_ = nullptr;
    HANDLE addresses_ = nullptr;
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
    // reading's own initialisation then only counts up and down.
    auto initialised = std::make_shared<bool>(false);
    reading.ThreadBegins
        = [initialised] { *initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)); };
    reading.ThreadEnds = [initialised] {
        if (*initialised)
            CoUninitialize();
    };
    return StartBenchWatch(std::move(reading), std::move(handler));
}

} // namespace quarnel
