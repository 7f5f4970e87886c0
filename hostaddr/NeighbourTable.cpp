#include "hostaddr/NeighbourTable.h"

namespace quarnel {

std::string HardwareAddressOf(const std::string& ipv4)
{
    const auto neighbour = NeighbourOf(ipv4);
    return neighbour ? neighbour->HardwareAddress : std::string();
}

} // namespace quarnel
