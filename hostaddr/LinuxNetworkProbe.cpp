#include "hostaddr/LinuxNetworkProbe.h"

#include "hostaddr/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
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
    // Close-on-exec like every file of the loader's, which a stream library's open is not.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Failure of any kind gives -1. The callers compare the type and the carrier with 1, so an
    // unreadable file means not Ethernet, or no link.
    if (descriptor < 0)
        return -1;
    char text[32];
    ssize_t count;
    do {
        // One byte is kept back for the terminating zero that strtol needs.
        count = read(descriptor, text, sizeof text - 1);
    } while (count < 0 && errno == EINTR);
    close(descriptor);
    if (count <= 0)
        return -1;
    text[count] = '\0';
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The newline after the digits is accepted, since strtol simply stops there; text with no
    // digits leaves end at the start. The range test matters where long is wider than int.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(value);
}

} // namespace

std::vector<std::string> SplitTerseLine(const std::string& line)
{
    // There is at least one field, even for an empty line. In "a\:b:c" the escaped colon stays in
    // the text, giving "a:b" and "c". A colon at the end opens an empty last field, which keeps
    // the row of an inactive profile at four fields. A lone backslash at the end is kept as it is.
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
