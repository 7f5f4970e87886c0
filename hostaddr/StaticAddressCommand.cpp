#include "hostaddr/StaticAddressCommand.h"

#include "hostaddr/AddressTexts.h"
#include "hostaddr/NetshConnection.h"

namespace quarnel {

const char* const RequiredLocalIP = "192.168.1.16";
const char* const SubnetMask = "255.255.255.0";
const char* const DefaultGateway = "192.168.1.1";
const char* const NetshParameters
    = " interface ip set address name=\"Подключение по локальной сети\" static  192.168.1.16 255.255.255.0 192.168.1.1 1";
const char* const ConnectionsWindowParameters = "shell32,Control_RunDLL ncpa.cpl";

namespace {

namespace A = AddressTexts;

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

void ShowConnectionsWindow(TAddressCommandHost& host, TProgramLauncher& launcher, const std::optional<TProgramLaunch>& showConnections)
{
    host.AppendLog(A::ChangeByHand);
    if (showConnections)
        launcher.Launch(*showConnections);
}

void ReportOutcome(TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan)
{
    std::string address = host.GetLocalIP();
    const bool connectionHasAddress = !plan.ConnectionHasAddress || plan.ConnectionHasAddress();
    if (plan.OutcomeLines) {
        for (const auto& line : plan.OutcomeLines())
            host.AppendLog(line);
    }
    if (address == RequiredLocalIP && connectionHasAddress) {
        host.AppendLog(A::ChangedTo + address);
        return;
    }
    host.AppendLog(A::NotChangedCurrent + address);
    host.AppendLog(A::RightsNeeded);
    ShowConnectionsWindow(host, launcher, plan.ShowConnections);
    host.AppendLog(A::CurrentAddress + host.GetLocalIP());
}

std::string QuotedList(const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "«" : ", «") + name + A::QuoteClose;
    return list;
}

// No connection could be chosen: nothing is changed, and the operator, who knows which
// port the player's cable is in, gets the candidates and the connections window.
void LeaveChoiceToOperator(TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan)
{
    // One candidate alone is always chosen; it comes back only when its name could not
    // be put on a command line.
    if (plan.Candidates.empty())
        host.AppendLog(A::NoWiredConnection);
    else if (plan.Candidates.size() == 1)
        host.AppendLog(A::NameNotUsableHead + plan.Candidates.front() + A::NameNotUsableTail);
    else
        host.AppendLog(A::AmbiguousConnection + QuotedList(plan.Candidates));
    ShowConnectionsWindow(host, launcher, plan.ShowConnections);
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

    TAddressChangePlan plan;
    plan.ChangeAddress = {netsh};
    plan.ShowConnections = connections;
    plan.Connection = connection;
    return plan;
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
        host.AppendLog(A::AlreadySet + address);
        return;
    }

    host.SetAddressButtonEnabled(false);
    host.SetBusyCursor(true);
    EndBusyIfFails(host, [&] {
        TAddressChangePlan plan = makePlan(host.OwnerWindow());
        if (plan.ChangeAddress.empty()) {
            if (!plan.NoChangeReason.empty())
                host.AppendLog(plan.NoChangeReason);
            else
                LeaveChoiceToOperator(host, launcher, plan);
            EndBusy(host);
            return;
        }
        if (!plan.Connection.empty())
            host.AppendLog(A::ConnectionBeingChangedHead + plan.Connection + A::QuoteClose);
        launcher.LaunchInOrder(plan.ChangeAddress);
        // The pause lets the event loop run on: players' requests are served on the
        // main thread, and a frozen window would stall every transfer for its length.
        host.WaitThen(AddressChangePauseMs, [&host, &launcher, plan] {
            EndBusyIfFails(host, [&] { ReportOutcome(host, launcher, plan); });
            EndBusy(host);
        });
    });
}

} // namespace quarnel
