#include "hostaddr/LinuxNetworkProbe.h"

#include "hostaddr/ChildProcess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quarnel {

namespace {

constexpr int NmcliTimeoutMs = 5000;
constexpr int EthernetHardwareType = 1;

bool IsEthernetType(const std::string& type)
{
    // Terse output names the setting ("802-3-ethernet"); some versions print the short name.
    return type == "802-3-ethernet" || type == "ethernet";
}

int ReadNumber(const std::filesystem::path& file)
{
    std::ifstream in(file);
    int value = -1;
    in >> value;
    return in ? value : -1;
}

} // namespace

std::vector<std::string> SplitTerseLine(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (std::size_t index = 0; index < line.size(); ++index) {
        char next = line[index];
        if (next == '\\' && index + 1 < line.size())
            fields.back() += line[++index];
        else if (next == ':')
            fields.emplace_back();
        else
            fields.back() += next;
    }
    return fields;
}

std::optional<std::string> ChooseEthernetConnection(const std::string& nmcliOutput)
{
    std::optional<std::string> firstInactive;
    std::istringstream lines(nmcliOutput);
    std::string line;
    while (std::getline(lines, line)) {
        auto fields = SplitTerseLine(line);
        if (fields.size() != 3 || fields[0].empty() || !IsEthernetType(fields[1]))
            continue;
        if (!fields[2].empty())
            return fields[0];
        if (!firstInactive)
            firstInactive = fields[0];
    }
    return firstInactive;
}

std::optional<std::string> ChooseWiredInterface(const std::vector<TNetworkInterface>& interfaces)
{
    const TNetworkInterface* chosen = nullptr;
    for (const auto& candidate : interfaces) {
        bool wired = candidate.HardwareType == EthernetHardwareType && candidate.Physical && !candidate.Wireless;
        if (wired && (!chosen || candidate.Index < chosen->Index))
            chosen = &candidate;
    }
    if (!chosen)
        return std::nullopt;
    return chosen->Name;
}

std::vector<TNetworkInterface> ListNetworkInterfaces()
{
    namespace fs = std::filesystem;
    std::vector<TNetworkInterface> interfaces;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/net", error)) {
        const fs::path& folder = entry.path();
        TNetworkInterface interface;
        interface.Name = folder.filename().string();
        interface.Index = ReadNumber(folder / "ifindex");
        interface.HardwareType = ReadNumber(folder / "type");
        interface.Physical = fs::exists(folder / "device", error);
        interface.Wireless = fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error);
        interfaces.push_back(interface);
    }
    return interfaces;
}

TProgramLaunch NmcliConnectionsQuestion()
{
    TProgramLaunch question;
    question.Program = "nmcli";
    question.Arguments = {"-t", "-f", "UUID,TYPE,DEVICE", "connection", "show"};
    question.Show = TShowCommand::Hide;
    return question;
}

TLinuxNetworkFacts ProbeLinuxNetwork(TProgramLauncher& launcher)
{
    TLinuxNetworkFacts facts;
    // nmcli fails when NetworkManager is not running, which counts as absent.
    if (auto connections = launcher.AskForOutput(NmcliConnectionsQuestion(), NmcliTimeoutMs))
        facts.EthernetConnection = ChooseEthernetConnection(*connections);
    facts.WiredInterface = ChooseWiredInterface(ListNetworkInterfaces());
    facts.ConnectionEditorInstalled = ProgramIsInstalled("nm-connection-editor");
    return facts;
}

} // namespace quarnel
