// The Windows lookup, as the loader has always done it: Winsock 1.1, the host name,
// its host entry and the first address there, whatever adapter it belongs to.
#include "hostaddr/LocalAddress.h"

#include <winsock2.h>

#include <cstring>

namespace quarnel {

std::string LookUpLocalIP()
{
    std::string result;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return result;

    char hostName[128] = {};
    if (gethostname(hostName, sizeof hostName) == 0) {
        const hostent* entry = gethostbyname(hostName);
        if (entry && entry->h_addr_list && entry->h_addr_list[0]) {
            in_addr first{};
            std::memcpy(&first, entry->h_addr_list[0], sizeof first);
            if (const char* text = inet_ntoa(first))
                result = text;
        }
    }
    WSACleanup();
    return result;
}

} // namespace quarnel
