// The adapters as the IP Helper lists them; FriendlyName is the connection's name that
// the network shell and the network-connections window show. A port whose cable has no
// link shows no addresses there, so its stored TCP/IP settings, which every user may
// read, tell what it is configured with.
#include "hostaddr/NetshConnection.h"
#include "platform/WideText.h"
#include "platform/WindowsHandles.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace quarnel {

namespace {

// The list is asked for again when an adapter appeared between the size query and the
// real one; a few rounds are plenty.
constexpr int ListAttempts = 4;
constexpr ULONG FirstBufferBytes = 16 * 1024;
constexpr DWORD MaxRegistryValueBytes = 64 * 1024;

// A REG_SZ or REG_MULTI_SZ value as its strings; "0.0.0.0" stands for none there.
std::vector<std::string> RegistryTexts(HKEY key, const char* name)
{
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0
        || bytes > MaxRegistryValueBytes || (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    std::vector<char> buffer(bytes + 2, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> texts;
    for (const char* next = buffer.data(); *next && next < buffer.data() + bytes; next += std::strlen(next) + 1) {
        if (std::string(next) != "0.0.0.0")
            texts.emplace_back(next);
    }
    return texts;
}

DWORD RegistryNumber(HKEY key, const char* name)
{
    DWORD value = 0;
    DWORD bytes = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD)
        return 0;
    return value;
}

bool IsRealLease(const std::string& address)
{
    // 169.254.x.x is what Windows gives itself when no DHCP server answered.
    return !address.empty() && address.rfind("169.254.", 0) != 0;
}

// The adapter's stored IPv4 settings: the static addresses, or with DHCP the leased one.
void AddStoredSettings(const char* adapterGuid, TNetworkAdapter& adapter)
{
    const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\") + adapterGuid;
    TRegistryKey owned;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, owned.Put()) != ERROR_SUCCESS)
        return;
    const HKEY key = owned.Get();
    adapter.Dhcp = RegistryNumber(key, "EnableDHCP") != 0;
    auto addGateways = [&adapter](const std::vector<std::string>& gateways) {
        for (const auto& gateway : gateways) {
            if (std::find(adapter.Gateways.begin(), adapter.Gateways.end(), gateway) == adapter.Gateways.end())
                adapter.Gateways.push_back(gateway);
        }
    };
    if (adapter.Dhcp) {
        for (const auto& leased : RegistryTexts(key, "DhcpIPAddress"))
            adapter.Leased = adapter.Leased || IsRealLease(leased);
        addGateways(RegistryTexts(key, "DhcpDefaultGateway"));
    } else {
        for (const auto& configured : RegistryTexts(key, "IPAddress"))
            adapter.Addresses.push_back(configured);
    }
    addGateways(RegistryTexts(key, "DefaultGateway"));
}

void AddCurrentAddresses(const IP_ADAPTER_ADDRESSES& listed, TNetworkAdapter& adapter)
{
    for (auto* unicast = listed.FirstUnicastAddress; unicast; unicast = unicast->Next) {
        const sockaddr* address = unicast->Address.lpSockaddr;
        if (!address || address->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        in_addr ipv4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        if (inet_ntop(AF_INET, &ipv4, text, sizeof text))
            adapter.Addresses.emplace_back(text);
    }
    // An IPv6 gateway marks a network in use as well as an IPv4 one.
    for (auto* gateway = listed.FirstGatewayAddress; gateway; gateway = gateway->Next) {
        const sockaddr* address = gateway->Address.lpSockaddr;
        char text[INET6_ADDRSTRLEN] = {};
        if (address && address->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        else if (address && address->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
        if (text[0])
            adapter.Gateways.emplace_back(text);
    }
}

void AddHardwareFacts(const IP_ADAPTER_ADDRESSES& listed, TNetworkAdapter& adapter)
{
    MIB_IF_ROW2 row{};
    row.InterfaceLuid = listed.Luid;
    if (GetIfEntry2(&row) != NO_ERROR)
        return;
    adapter.HardwareInterface = row.InterfaceAndOperStatusFlags.HardwareInterface != 0;
    adapter.ConnectorPresent = row.InterfaceAndOperStatusFlags.ConnectorPresent != 0;
    adapter.PhysicalMedium = static_cast<TPhysicalMedium>(row.PhysicalMediumType);
}

} // namespace

std::vector<TNetworkAdapter> ListNetworkAdapters()
{
    return ReadNetworkAdapters().value_or(std::vector<TNetworkAdapter>{});
}

std::optional<std::vector<TNetworkAdapter>> ReadNetworkAdapters()
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
    ULONG size = FirstBufferBytes;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < ListAttempts && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // No adapter at all is ERROR_NO_DATA: an answer, not a failure.
    if (status == ERROR_NO_DATA)
        return std::vector<TNetworkAdapter>{};
    if (status != NO_ERROR)
        return std::nullopt;
    std::vector<TNetworkAdapter> adapters;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        TNetworkAdapter next;
        next.Name = WideToUtf8(adapter->FriendlyName);
        next.InterfaceType = static_cast<int>(adapter->IfType);
        next.Up = adapter->OperStatus == IfOperStatusUp;
        AddHardwareFacts(*adapter, next);
        AddCurrentAddresses(*adapter, next);
        if (adapter->AdapterName)
            AddStoredSettings(adapter->AdapterName, next);
        adapters.push_back(next);
    }
    return adapters;
}

} // namespace quarnel
