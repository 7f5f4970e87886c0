#include "hostaddr/NetshConnection.h"

#include "hostaddr/StaticAddressCommand.h"

namespace quarnel {

const char* const LocalAreaConnectionName = "Подключение по локальной сети";

namespace {

// The name goes between the command's double quotes, where a quote of its own would
// end it early.
bool CanBeQuoted(const std::string& name)
{
    return !name.empty() && name.find('"') == std::string::npos;
}

} // namespace

std::string ChooseNetshConnection(const std::vector<TNetworkAdapter>& adapters)
{
    const std::string oldName = LocalAreaConnectionName;
    for (const auto& adapter : adapters) {
        if (adapter.Name == oldName)
            return oldName;
    }
    for (const auto& adapter : adapters) {
        if (adapter.InterfaceType == EthernetInterfaceType && adapter.Up && CanBeQuoted(adapter.Name))
            return adapter.Name;
    }
    return oldName;
}

std::string NetshParametersFor(const std::string& connection)
{
    return " interface ip set address name=\"" + connection + "\" static  " + RequiredLocalIP + " " + SubnetMask + " "
        + DefaultGateway + " 1";
}

} // namespace quarnel
