// The Windows lookup, as the loader has always done it: Winsock 1.1, the host name and
// its host entry, which lists the addresses of every adapter that is up.
#include "hostaddr/LocalAddress.h"

#include <winsock2.h>

#include <cstring>

namespace quarnel {

namespace {

std::vector<std::string> HostEntryAddresses(const hostent& entry)
{
    std::vector<std::string> addresses;
    if (!entry.h_addr_list)
        return addresses;
    for (char** address = entry.h_addr_list; *address; ++address) {
        in_addr next{};
        std::memcpy(&next, *address, sizeof next);
        // inet_ntoa's text lives in a per-thread buffer that the next call overwrites.
        if (const char* text = inet_ntoa(next))
            addresses.emplace_back(text);
    }
    return addresses;
}

} // namespace

std::vector<std::string> LookUpHostAddresses()
{
    std::vector<std::string> addresses;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) == 0) {
        char hostName[128] = {};
        if (gethostname(hostName, sizeof hostName) == 0) {
            if (const hostent* entry = gethostbyname(hostName))
                addresses = HostEntryAddresses(*entry);
        }
        WSACleanup();
    }
    return addresses;
}

} // namespace quarnel
