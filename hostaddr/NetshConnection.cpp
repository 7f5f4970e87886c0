#include "hostaddr/NetshConnection.h"

#include "hostaddr/PlayersNetwork.h"

#include <algorithm>

namespace quarnel {

const char* const LocalAreaConnectionName = "Подключение по локальной сети";

TAdapterRecord ToAdapterRecord(const TNetworkAdapter& adapter)
{
    TAdapterRecord record;
    record.Name = adapter.Name;
    const bool wiredMedium = adapter.PhysicalMedium == TPhysicalMedium::Ethernet802_3
        || adapter.PhysicalMedium == TPhysicalMedium::Unspecified;
    record.PhysicalWired = adapter.InterfaceType == EthernetInterfaceType && adapter.HardwareInterface
        && adapter.ConnectorPresent && wiredMedium;
    record.LinkUp = adapter.Up;
    record.Addresses = adapter.Addresses;
    record.LoadersOldGateway = !adapter.Dhcp && HasPlayersAddress(record)
        && std::find(adapter.Gateways.begin(), adapter.Gateways.end(), DefaultGateway) != adapter.Gateways.end();
    record.LeaseOrGateway = adapter.Leased
        || std::any_of(adapter.Gateways.begin(), adapter.Gateways.end(),
            [&](const std::string& gateway) { return !(record.LoadersOldGateway && gateway == DefaultGateway); });
    return record;
}

std::string NetshParametersFor(const std::string& connection)
{
    // The quotes keep a name with spaces, such as Ethernet 2, in one argument.
    return " interface ip set address name=\"" + connection + "\" static  " + RequiredLocalIP + " " + SubnetMask
        + " gateway=none";
}

} // namespace quarnel
