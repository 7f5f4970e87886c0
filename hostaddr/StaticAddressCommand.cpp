#include "hostaddr/StaticAddressCommand.h"

#include "hostaddr/AddressTexts.h"
#include "hostaddr/NetshConnection.h"

namespace quarnel {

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

void ShowConnectionsWindow(
    TAddressCommandHost& host, TProgramLauncher& launcher, const std::optional<TProgramLaunch>& showConnections)
{
    host.AppendLog(A::ChangeByHand);
    host.AppendLog(A::ChangeByHandPath);
    if (showConnections)
        launcher.Launch(*showConnections);
}

// Windows' rights prompt for the set-up names the command processor that runs it.
bool PromptNamesCommandProcessor(const std::vector<TProgramLaunch>& launches)
{
    const std::string commandProcessor = "cmd.exe";
    for (const auto& launch : launches) {
        const std::string& program = launch.Program;
        const bool isCommandProcessor = program.size() >= commandProcessor.size()
            && program.compare(program.size() - commandProcessor.size(), commandProcessor.size(), commandProcessor) == 0;
        if (launch.Verb == "runas" && isCommandProcessor)
            return true;
    }
    return false;
}

std::string QuotedList(const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : A::ListSeparator) + name;
    return list;
}

// The address has not reached the player's port: what it is now, why (when known), the
// step that helps first (when there is one), and the way by hand.
void ReportAddressNotChanged(TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan,
    const std::string& why, const char* firstStep)
{
    host.AppendLog(A::NotChangedCurrent + host.GetLocalIP());
    if (!why.empty())
        host.AppendLog(why);
    if (firstStep)
        host.AppendLog(firstStep);
    ShowConnectionsWindow(host, launcher, plan.ShowConnections);
    host.AppendLog(A::CurrentAddress + host.GetLocalIP());
}

std::string FileNameOf(const std::string& program)
{
    const auto slash = program.find_last_of("/\\");
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// «Команды смены адреса выполнены (nmcli вернул 0, nmcli вернул 4), но у подключения …»
std::string StepRanLine(const TAddressChangePlan& plan, const std::vector<int>& exitCodes)
{
    std::string returned;
    for (std::size_t at = 0; at < exitCodes.size() && at < plan.ChangeAddress.size(); ++at) {
        returned += (returned.empty() ? " (" : ", ") + FileNameOf(plan.ChangeAddress[at].Program) + A::ReturnedWord
            + std::to_string(exitCodes[at]);
    }
    if (!returned.empty())
        returned += ")";
    return A::StepRanHead + returned + A::StepRanMiddle + plan.Connection + A::StepRanTail;
}

// The old gateway was to go: whether it has.
void ReportOldGateway(TAddressCommandHost& host, const TAddressChangePlan& plan)
{
    if (plan.RemovesOldGatewayFrom.empty() || !plan.OldGatewayGone)
        return;
    host.AppendLog(A::OldGatewayHead + plan.RemovesOldGatewayFrom
        + (plan.OldGatewayGone() ? A::OldGatewayGoneTail : A::OldGatewayStayedTail));
}

// why: the line that says why the address is still missing, when the step's end tells.
void ReportOutcome(TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan, const std::string& why)
{
    if (plan.OutcomeLines) {
        for (const auto& line : plan.OutcomeLines())
            host.AppendLog(line);
    }
    ReportOldGateway(host, plan);
    if (plan.Connection.empty())
        return;
    std::string address = host.GetLocalIP();
    // The port's own record tells, where there is one: the host's list of addresses lags
    // behind it while a new address is still being checked on the network.
    const bool changed = plan.ConnectionHasAddress ? plan.ConnectionHasAddress() : address == RequiredLocalIP;
    if (changed) {
        host.AppendLog(A::ChangedTo + std::string(RequiredLocalIP));
        return;
    }
    host.AppendLog(A::NotChangedCurrent + address);
    if (!why.empty())
        host.AppendLog(why);
    ShowConnectionsWindow(host, launcher, plan.ShowConnections);
    host.AppendLog(A::CurrentAddress + host.GetLocalIP());
}

// The rights were not given: nothing has changed, and nothing is looked at. A prompt
// answered «Нет» is mended by the same press answered «Да», which also sets what the
// firewall needs: that is said before the way by hand.
void ReportNoRights(
    TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan, const std::string& why, bool declined)
{
    const char* pressAgain = !declined ? nullptr : plan.MendsFirewall ? A::DeclinedPressAgainWithFirewall : A::DeclinedPressAgain;
    if (!plan.Connection.empty())
        ReportAddressNotChanged(host, launcher, plan, why, pressAgain);
    else if (plan.MendsFirewall && declined)
        host.AppendLog(A::FirewallNotChangedDeclined);
    else
        host.AppendLog(why);
}

void ReportEnd(TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan, const TChainReport& report)
{
    switch (report.End) {
    case TChainEnd::Declined:
        ReportNoRights(host, launcher, plan, A::RightsNeeded, true);
        return;
    case TChainEnd::Refused:
#ifdef _WIN32
        ReportNoRights(host, launcher, plan, A::RightsRefusedByPolicy, false);
#else
        ReportNoRights(host, launcher, plan, A::RightsRefused, false);
#endif
        return;
    case TChainEnd::TimedOut:
        // Said once; the step may still be at work, so nothing more is claimed of it.
        host.AppendLog(A::ChainTimedOut);
        ReportOutcome(host, launcher, plan, {});
        return;
    case TChainEnd::NotStarted:
        host.AppendLog(A::ChainNotStarted);
        ReportOutcome(host, launcher, plan, {});
        return;
    case TChainEnd::Ended:
        ReportOutcome(host, launcher, plan, StepRanLine(plan, report.ExitCodes));
        return;
    case TChainEnd::Unwatched:
        // Nothing tells what the programs did: the failure lines of old.
        ReportOutcome(host, launcher, plan, A::RightsNeeded);
        return;
    }
}

// The set-up told as still running has ended after all: what it did, without opening the
// way by hand again, which the first report has opened already.
void ReportLateEnd(TAddressCommandHost& host, const TAddressChangePlan& plan, const TChainReport& report)
{
    host.AppendLog(A::ChainEndedLate);
    if (plan.OutcomeLines) {
        for (const auto& line : plan.OutcomeLines())
            host.AppendLog(line);
    }
    ReportOldGateway(host, plan);
    if (plan.Connection.empty())
        return;
    const bool changed = plan.ConnectionHasAddress ? plan.ConnectionHasAddress() : host.GetLocalIP() == RequiredLocalIP;
    host.AppendLog(changed ? A::ChangedTo + std::string(RequiredLocalIP) : StepRanLine(plan, report.ExitCodes));
}

// No connection could be chosen: its address is not changed, and the operator, who knows
// which port the player's cable is in, is told why, with the connections window.
void LeaveChoiceToOperator(TAddressCommandHost& host, TProgramLauncher& launcher, const TAddressChangePlan& plan)
{
    // A lone candidate that was not chosen is a network in use.
    const bool allInUse = plan.Candidates.size() == 1 || plan.InUse.size() == plan.Candidates.size();
    const std::vector<std::string>& inUse = plan.InUse.empty() ? plan.Candidates : plan.InUse;
    if (plan.Candidates.empty())
        host.AppendLog(A::NoWiredConnection);
    else if (!plan.UnusableName.empty())
        host.AppendLog(A::NameNotUsableHead + plan.UnusableName + A::NameNotUsableTail);
    else if (allInUse && inUse.size() == 1)
        host.AppendLog(A::NetworkInUseHead + inUse.front() + (plan.InUseWithoutLink ? A::NetworkKeptTail : A::NetworkInUseTail));
    else if (allInUse)
        host.AppendLog(A::NetworksInUseHead + QuotedList(inUse) + A::NetworksInUseTail);
    else
        host.AppendLog(A::AmbiguousConnectionHead + QuotedList(plan.Candidates)
            + (plan.CandidatesWithoutLink ? A::AmbiguousWithoutLinkTail : A::AmbiguousConnectionTail));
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

std::vector<std::string> StrayAddressNotes(const std::vector<TStrayAddress>& strays)
{
    std::vector<std::string> notes;
    for (const auto& stray : strays) {
        if (stray.Address == RequiredLocalIP)
            notes.push_back(A::AddressElsewhereHead + stray.Adapter + A::AddressElsewhereTail);
        else
            notes.push_back(A::SameNetworkHead + stray.Adapter + A::SameNetworkMiddle + stray.Address + A::SameNetworkTail);
    }
    return notes;
}

namespace {

// Runs then() once: on the fresh look at the bench when it comes within milliseconds,
// else when they have passed. Whichever comes second finds it done.
void LookAgainWithin(TAddressCommandHost& host, int milliseconds, std::function<void()> then)
{
    auto done = std::make_shared<bool>(false);
    auto once = [done, then = std::move(then)] {
        if (*done)
            return;
        *done = true;
        then();
    };
    host.LookAgainThen(once);
    if (!*done)
        host.WaitThen(milliseconds, once);
}

void CarryOut(TAddressCommandHost& host, TProgramLauncher& launcher, TAddressChangePlan plan, const std::string& address,
    const TCommandBounds& bounds)
{
    if (!plan.AddressInPlace) {
        plan.AddressInPlace = address == RequiredLocalIP;
        if (*plan.AddressInPlace && !plan.MendsFirewall) {
            // Nothing is changed: neither is a word said of how it would have been.
            plan.ChangeAddress.clear();
            plan.Connection.clear();
            plan.Notes.clear();
        }
    }
    for (const auto& note : plan.Notes)
        host.AppendLog(note);
    if (!*plan.AddressInPlace && plan.Connection.empty())
        LeaveChoiceToOperator(host, launcher, plan);
    if (plan.ChangeAddress.empty()) {
        if (*plan.AddressInPlace) {
            host.AppendLog(A::AlreadySet + std::string(RequiredLocalIP));
            if (plan.FirewallLetsPlayersIn)
                host.AppendLog(A::NothingToChange);
        }
        EndBusy(host);
        return;
    }
    if (!plan.Connection.empty())
        host.AppendLog(A::ConnectionBeingChangedHead + plan.Connection + A::QuoteClose);
    if (!plan.RemovesOldGatewayFrom.empty())
        host.AppendLog(A::OldGatewayHead + plan.RemovesOldGatewayFrom + A::OldGatewayTail);
    if (plan.MendsFirewall)
        host.AppendLog(A::FirewallBeingOpened);
    if (PromptNamesCommandProcessor(plan.ChangeAddress))
        host.AppendLog(A::RightsPromptAhead);
    // The set-up's end is handed over to the main thread; meanwhile the event loop
    // runs on, the rights prompt open or not, and players are served.
    auto report = [&host, &launcher, plan, bounds](const TChainReport& ended) {
        if (ended.Late) {
            LookAgainWithin(host, bounds.AfterStepLookMs, [&host, plan, ended] { ReportLateEnd(host, plan, ended); });
            return;
        }
        // The outcome is read from a picture of the bench drawn after the set-up, or, when
        // none comes in time, from the last one; with the rights not given nothing has
        // changed, and nothing is looked at.
        auto finish = [&host, &launcher, plan, ended, bounds] {
            auto end = [&host, &launcher, plan, ended] {
                EndBusyIfFails(host, [&] { ReportEnd(host, launcher, plan, ended); });
                EndBusy(host);
            };
            if (ended.End == TChainEnd::Declined || ended.End == TChainEnd::Refused)
                end();
            else
                LookAgainWithin(host, bounds.AfterStepLookMs, end);
        };
        // A launcher that cannot tell when its programs end leaves the system the
        // pause it has always had.
        if (ended.End == TChainEnd::Unwatched)
            host.WaitThen(AddressChangePauseMs, finish);
        else
            finish();
    };
    launcher.RunInOrderAndReport(plan.ChangeAddress, ElevatedStepTimeoutMs,
        [handOver = host.MainThreadHandOver(), report](TChainReport ended) { handOver([report, ended] { report(ended); }); });
}

} // namespace

void RunStaticAddressCommand(TAddressCommandHost& host, TProgramLauncher& launcher,
    const std::function<TAddressChangePlan(void* ownerWindow)>& makePlan, const TCommandBounds& bounds)
{
    const std::string address = host.GetLocalIP();
    host.SetAddressButtonEnabled(false);
    host.SetBusyCursor(true);
    EndBusyIfFails(host, [&] {
        TAddressChangePlan plan = makePlan(host.OwnerWindow());
        if (plan.Picture == TPictureState::Whole) {
            CarryOut(host, launcher, std::move(plan), address, bounds);
            return;
        }
        // The picture is not whole yet (the system is still being read): the press waits
        // for it, the hourglass on and the window answering, and then plans from what
        // there is.
        LookAgainWithin(host, bounds.PictureWaitMs, [&host, &launcher, makePlan, bounds] {
            EndBusyIfFails(host, [&] {
                TAddressChangePlan whole = makePlan(host.OwnerWindow());
                if (whole.Picture == TPictureState::AdaptersPending) {
                    host.AppendLog(A::BenchNotReadYet);
                    EndBusy(host);
                    return;
                }
                CarryOut(host, launcher, std::move(whole), host.GetLocalIP(), bounds);
            });
        });
    });
}

} // namespace quarnel
