// The adapters as the IP Helper lists them; FriendlyName is the connection's name that
// the network shell and the network-connections window show.
#include "hostaddr/NetshConnection.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>

namespace quarnel {

namespace {

// The list is asked for again when an adapter appeared between the size query and the
// real one; a few rounds are plenty.
constexpr int ListAttempts = 4;
constexpr ULONG FirstBufferBytes = 16 * 1024;

std::string Utf8(const wchar_t* wide)
{
    if (!wide || !*wide)
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length) - 1);
    return text;
}

} // namespace

std::vector<TNetworkAdapter> ListNetworkAdapters()
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = FirstBufferBytes;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < ListAttempts && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::vector<TNetworkAdapter> adapters;
    if (status != NO_ERROR)
        return adapters;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        TNetworkAdapter next;
        next.Name = Utf8(adapter->FriendlyName);
        next.InterfaceType = static_cast<int>(adapter->IfType);
        next.Up = adapter->OperStatus == IfOperStatusUp;
        adapters.push_back(next);
    }
    return adapters;
}

} // namespace quarnel
