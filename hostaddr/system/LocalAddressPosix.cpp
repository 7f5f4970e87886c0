// The Linux lookup. The host entry comes first, as on Windows, but Debian and its kin
// list 127.0.1.1 for the computer's own name, and that is never the address a player
// can reach; the interfaces follow, and they are where the cable's address usually is.
#include "hostaddr/LocalAddress.h"
#include "platform/Handles.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace quarnel {

namespace {

std::string DottedText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return text;
}

std::vector<std::string> HostEntryAddresses()
{
    char hostName[128] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0)
        return {};

    // gethostbyname_r keeps the lookup safe on any thread; its buffer grows when the
    // entry does not fit, a few times at most.
    std::vector<char> buffer(4096);
    hostent entry{};
    hostent* result = nullptr;
    int lookUpError = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        int status = gethostbyname_r(hostName, &entry, buffer.data(), buffer.size(), &result, &lookUpError);
        if (status != ERANGE)
            break;
        buffer.resize(buffer.size() * 2);
    }
    std::vector<std::string> addresses;
    if (!result || result->h_addrtype != AF_INET || !result->h_addr_list)
        return addresses;
    for (char** address = result->h_addr_list; *address; ++address)
        addresses.push_back(DottedText(*reinterpret_cast<const in_addr*>(*address)));
    return addresses;
}

std::vector<std::string> InterfaceAddresses()
{
    TInterfaceAddresses list;
    if (getifaddrs(list.Put()) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = list.Get(); entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            addresses.push_back(DottedText(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
    }
    return addresses;
}

} // namespace

std::vector<std::string> LookUpHostAddresses()
{
    return PosixCandidateAddresses(HostEntryAddresses(), InterfaceAddresses());
}

} // namespace quarnel
