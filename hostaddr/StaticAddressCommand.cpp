#include "hostaddr/StaticAddressCommand.h"

#include "hostaddr/NetshConnection.h"

namespace quarnel {

const char* const RequiredLocalIP = "192.168.1.16";
const char* const SubnetMask = "255.255.255.0";
const char* const DefaultGateway = "192.168.1.1";
const char* const NetshParameters
    = " interface ip set address name=\"Подключение по локальной сети\" static  192.168.1.16 255.255.255.0 192.168.1.1 1";
const char* const ConnectionsWindowParameters = "shell32,Control_RunDLL ncpa.cpl";

namespace {

void EndBusy(TAddressCommandHost& host)
{
    host.SetBusyCursor(false);
    host.SetAddressButtonEnabled(true);
}

// Runs step, and gives the window back its cursor and button should it fail, so that a
// failure never leaves the button dead.
template <typename Step> void EndBusyIfFails(TAddressCommandHost& host, Step step)
{
    try {
        step();
    } catch (...) {
        EndBusy(host);
        throw;
    }
}

void ReportOutcome(TAddressCommandHost& host, TProgramLauncher& launcher, const std::optional<TProgramLaunch>& showConnections)
{
    std::string address = host.GetLocalIP();
    if (address == RequiredLocalIP) {
        host.AppendLog("IP адрес изменен на: " + address);
        return;
    }
    host.AppendLog("IP адрес не изменен, текущий: " + address);
    host.AppendLog("Для изменения необходимы права Администратора");
    host.AppendLog("Или поменяйте IP адрес через \"Сетевые подключения\"");
    if (showConnections)
        launcher.Launch(*showConnections);
    host.AppendLog("Текущий IP адрес: " + host.GetLocalIP());
}

} // namespace

TAddressChangePlan NetshAddressChangePlan(void* ownerWindow)
{
    return NetshAddressChangePlan(ownerWindow, LocalAreaConnectionName);
}

TAddressChangePlan NetshAddressChangePlan(void* ownerWindow, const std::string& connection)
{
    TProgramLaunch netsh;
    netsh.Program = "netsh.exe";
    netsh.Verb = "open";
    netsh.Parameters = NetshParametersFor(connection);
    netsh.Show = TShowCommand::Hide;
    netsh.Owner = ownerWindow;

    TProgramLaunch connections;
    connections.Program = "rundll32.exe";
    connections.Verb = "open";
    connections.Parameters = ConnectionsWindowParameters;
    connections.Show = TShowCommand::Show;
    return {{netsh}, connections};
}

void RunStaticAddressCommand(TAddressCommandHost& host, TProgramLauncher& launcher)
{
    RunStaticAddressCommand(
        host, launcher, [&launcher](void* ownerWindow) { return SystemAddressChangePlan(launcher, ownerWindow); });
}

void RunStaticAddressCommand(
    TAddressCommandHost& host, TProgramLauncher& launcher, const std::function<TAddressChangePlan(void* ownerWindow)>& makePlan)
{
    std::string address = host.GetLocalIP();
    if (address == RequiredLocalIP) {
        host.AppendLog("IP адрес уже установлен: " + address);
        return;
    }

    host.SetAddressButtonEnabled(false);
    host.SetBusyCursor(true);
    EndBusyIfFails(host, [&] {
        TAddressChangePlan plan = makePlan(host.OwnerWindow());
        if (!plan.ChangeAddress.empty())
            launcher.LaunchInOrder(plan.ChangeAddress);
        // The pause lets the event loop run on: players' requests are served on the
        // main thread, and a frozen window would stall every transfer for its length.
        host.WaitThen(AddressChangePauseMs, [&host, &launcher, showConnections = plan.ShowConnections] {
            EndBusyIfFails(host, [&] { ReportOutcome(host, launcher, showConnections); });
            EndBusy(host);
        });
    });
}

} // namespace quarnel
