#include "hostaddr/LinuxNetworkParser.h"

#include "hostaddr/ChildProcess.h"
#include "platform/Handles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quarnel {

namespace {

constexpr int NmcliTimeoutMs = 5000;
constexpr int EthernetHardwareType = 1;
// Profiles asked about one by one; a PC has a handful, this bounds a strange one.
constexpr std::size_t MaxProfilesAsked = 32;
// A device state as nmcli names it untranslated, the only way it is asked.
constexpr const char* UnmanagedState = "unmanaged";

bool IsEthernetType(const std::string& type)
{
    // Terse output names the setting ("802-3-ethernet"); some versions print the short name.
    return type == "802-3-ethernet" || type == "ethernet";
}

bool IsPhysicalWired(const TNetworkInterface& candidate)
{
    return candidate.HardwareType == EthernetHardwareType && candidate.Physical && !candidate.Wireless;
}

int ReadNumber(const std::filesystem::path& file)
{
    // Close-on-exec like every file of the loader's, which a stream library's open is not.
    const TDescriptor descriptor(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor)
        return -1;
    char text[32];
    ssize_t count;
    do {
        count = read(descriptor.Get(), text, sizeof text - 1);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return -1;
    text[count] = '\0';
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(value);
}

std::string ReadLine(const std::filesystem::path& file)
{
    const TDescriptor descriptor(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor)
        return {};
    char text[128];
    ssize_t count;
    do {
        count = read(descriptor.Get(), text, sizeof text);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return {};
    std::string line(text, static_cast<std::size_t>(count));
    return line.substr(0, line.find('\n'));
}

std::vector<std::vector<std::string>> TerseRows(const std::string& output)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            rows.push_back(SplitTerseLine(line));
    }
    return rows;
}

struct TProfile {
    std::string Name;
    std::string Uuid;
    std::string ActiveDevice;
    // What binds it to a port: the interface's name, its hardware (MAC) address, or both.
    std::string BoundDevice;
    std::string BoundMac;
    std::string Method;
    std::vector<std::string> Addresses;
    bool Gateway = false;
    int Priority = 0;
};

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "192.168.1.16/24, 10.0.0.2/8": the addresses without their prefix lengths.
std::vector<std::string> AddressesOf(const std::string& list)
{
    std::vector<std::string> addresses;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = Trimmed(item);
        item = item.substr(0, item.find('/'));
        if (!item.empty())
            addresses.push_back(item);
    }
    return addresses;
}

void ReadProfileSettings(const std::string& answer, TProfile& profile)
{
    for (const auto& row : TerseRows(answer)) {
        if (row.size() < 2)
            continue;
        // A value may hold ':' of its own; in this form nmcli splits at the first only.
        std::string value = row[1];
        for (std::size_t index = 2; index < row.size(); ++index)
            value += ":" + row[index];
        if (row[0] == "ipv4.method")
            profile.Method = value;
        else if (row[0] == "ipv4.addresses")
            profile.Addresses = AddressesOf(value);
        else if (row[0] == "ipv4.gateway")
            profile.Gateway = !Trimmed(value).empty() && value != "--";
        else if (row[0] == "connection.interface-name")
            profile.BoundDevice = value == "--" ? std::string() : value;
        else if (row[0] == "802-3-ethernet.mac-address")
            profile.BoundMac = value == "--" ? std::string() : Trimmed(value);
        else if (row[0] == "connection.autoconnect-priority")
            profile.Priority = std::atoi(value.c_str());
    }
}

bool SameMac(const std::string& left, const std::string& right)
{
    return !left.empty() && std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// A profile bound by name, by MAC or by both applies to a port that matches all it names.
bool BindsTo(const TProfile& profile, const TNetworkInterface& port)
{
    const bool byName = !profile.BoundDevice.empty();
    const bool byMac = !profile.BoundMac.empty();
    return (byName || byMac) && (!byName || profile.BoundDevice == port.Name)
        && (!byMac || SameMac(profile.BoundMac, port.MacAddress));
}

// A profile bound to nothing may come up on any wired port.
bool MayComeUpOn(const TProfile& profile, const TNetworkInterface& port)
{
    return profile.ActiveDevice == port.Name || BindsTo(profile, port)
        || (profile.BoundDevice.empty() && profile.BoundMac.empty());
}

std::vector<TProfile> WiredProfiles(const TNmcliAnswers& answers)
{
    std::vector<TProfile> profiles;
    if (!answers.Connections)
        return profiles;
    for (const auto& row : TerseRows(*answers.Connections)) {
        if (row.size() != 4 || row[1].empty() || !IsEthernetType(row[2]))
            continue;
        TProfile profile;
        profile.Name = row[0];
        profile.Uuid = row[1];
        profile.ActiveDevice = row[3];
        auto settings = answers.Profiles.find(profile.Uuid);
        if (settings != answers.Profiles.end())
            ReadProfileSettings(settings->second, profile);
        profiles.push_back(profile);
    }
    return profiles;
}

const TProfile* ProfileOf(const std::vector<TProfile>& profiles, const TNetworkInterface& port)
{
    for (const auto& profile : profiles) {
        if (profile.ActiveDevice == port.Name)
            return &profile;
    }
    for (const auto& profile : profiles) {
        if (BindsTo(profile, port))
            return &profile;
    }
    return nullptr;
}

// An address NetworkManager's DHCP got: any outside the link-local range that a port
// without an answer to DHCP may fall back on.
bool HoldsLease(const std::vector<std::string>& addresses)
{
    return std::any_of(
        addresses.begin(), addresses.end(), [](const std::string& address) { return !address.starts_with("169.254."); });
}

std::optional<std::string> DeviceState(const TNmcliAnswers& answers, const std::string& device)
{
    if (!answers.Devices)
        return std::nullopt;
    for (const auto& row : TerseRows(*answers.Devices)) {
        if (row.size() >= 3 && row[0] == device)
            return row[2];
    }
    return std::nullopt;
}

std::string DottedText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return text;
}

void AddCurrentAddresses(std::vector<TNetworkInterface>& interfaces)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        for (auto& interface : interfaces) {
            if (interface.Name == entry->ifa_name)
                interface.Addresses.push_back(DottedText(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
        }
    }
    freeifaddrs(list);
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

std::vector<TAdapterRecord> LinuxAdapterRecords(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers)
{
    std::vector<TNetworkInterface> wired;
    std::copy_if(interfaces.begin(), interfaces.end(), std::back_inserter(wired), IsPhysicalWired);
    std::sort(wired.begin(), wired.end(), [](const auto& left, const auto& right) { return left.Index < right.Index; });

    const std::vector<TProfile> profiles = WiredProfiles(answers);
    std::vector<TAdapterRecord> records;
    for (const auto& interface : wired) {
        TAdapterRecord record;
        record.Name = interface.Name;
        record.Device = interface.Name;
        record.PhysicalWired = true;
        const auto state = DeviceState(answers, interface.Name);
        const bool unmanaged = state == UnmanagedState;
        record.LinkUp = state && !unmanaged ? *state != "unavailable" : interface.Carrier;
        record.Addresses = interface.Addresses;
        // NetworkManager applies no profile to a port it leaves alone: a profile bound to
        // it by name holds an address the port never gets.
        const TProfile* profile = unmanaged ? nullptr : ProfileOf(profiles, interface);
        if (profile) {
            record.Name = profile->Name.empty() ? interface.Name : profile->Name;
            record.Id = profile->Uuid;
            if (profile->Method == "manual")
                record.Addresses.insert(record.Addresses.end(), profile->Addresses.begin(), profile->Addresses.end());
            // A port where NetworkManager is still asking for DHCP, with link and no lease,
            // is the player's, switched on: the player answers no DHCP.
            const bool leased
                = profile->Method == "auto" && record.LinkUp && !profile->ActiveDevice.empty() && HoldsLease(interface.Addresses);
            record.LeaseOrGateway = leased || profile->Gateway;
        }
        records.push_back(record);
    }
    return records;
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
        // Reading carrier fails while the interface is administratively down: no link.
        interface.Carrier = ReadNumber(folder / "carrier") == 1;
        interface.MacAddress = ReadLine(folder / "address");
        interfaces.push_back(interface);
    }
    AddCurrentAddresses(interfaces);
    return interfaces;
}

TProgramLaunch NmcliConnectionsQuestion()
{
    return NmcliCommand({"-t", "-f", "NAME,UUID,TYPE,DEVICE", "connection", "show"});
}

TProgramLaunch NmcliDevicesQuestion()
{
    return NmcliCommand({"-t", "-f", "DEVICE,TYPE,STATE", "device"});
}

TProgramLaunch NmcliProfileQuestion(const std::string& uuid)
{
    return NmcliCommand({"-t", "-f",
        "ipv4.method,ipv4.addresses,ipv4.gateway,connection.interface-name,802-3-ethernet.mac-address,"
        "connection.autoconnect-priority",
        "connection", "show", "uuid", uuid});
}

TNmcliAnswers AskNetworkManager(TProgramLauncher& launcher)
{
    TNmcliAnswers answers;
    // nmcli fails when NetworkManager is not running, which counts as absent.
    answers.Connections = launcher.AskForOutput(NmcliConnectionsQuestion(), NmcliTimeoutMs);
    if (!answers.Connections)
        return answers;
    answers.Devices = launcher.AskForOutput(NmcliDevicesQuestion(), NmcliTimeoutMs);
    for (const auto& row : TerseRows(*answers.Connections)) {
        if (answers.Profiles.size() >= MaxProfilesAsked)
            break;
        if (row.size() != 4 || row[1].empty() || !IsEthernetType(row[2]))
            continue;
        auto settings = launcher.AskForOutput(NmcliProfileQuestion(row[1]), NmcliTimeoutMs);
        // A question left unanswered means NetworkManager has stopped answering: the rest
        // would only make the window wait for each in turn.
        if (!settings)
            break;
        answers.Profiles[row[1]] = *settings;
    }
    return answers;
}

std::vector<TAdapterRecord> ListLinuxAdapters(TProgramLauncher& launcher)
{
    return LinuxAdapterRecords(ListNetworkInterfaces(), AskNetworkManager(launcher));
}

namespace {

// The players' profile must come up before any other that may come up on the port when
// the player powers on: above each of theirs.
int PriorityOverOthers(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers, const TAdapterRecord& port)
{
    const auto interface = std::find_if(
        interfaces.begin(), interfaces.end(), [&](const TNetworkInterface& candidate) { return candidate.Name == port.Device; });
    int priority = PlayersProfileLeastPriority;
    if (interface == interfaces.end())
        return priority;
    for (const auto& profile : WiredProfiles(answers)) {
        if (profile.Uuid != port.Id && MayComeUpOn(profile, *interface))
            priority = std::max(priority, profile.Priority + 1);
    }
    return std::min(priority, MostAutoconnectPriority);
}

} // namespace

TLinuxNetworkFacts LinuxNetworkFactsFrom(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers)
{
    TLinuxNetworkFacts facts;
    const TAdapterChoice choice = ChooseWiredAdapter(LinuxAdapterRecords(interfaces, answers));
    facts.Candidates = choice.Candidates;
    if (choice.Chosen) {
        if (!choice.Chosen->Id.empty())
            facts.EthernetConnection = choice.Chosen->Id;
        facts.WiredInterface = choice.Chosen->Device;
        facts.ConnectionName = choice.Chosen->Name;
        facts.NetworkManagerManagesPort
            = answers.Connections.has_value() && DeviceState(answers, choice.Chosen->Device) != UnmanagedState;
        facts.PlayersProfilePriority = PriorityOverOthers(interfaces, answers, *choice.Chosen);
    }
    return facts;
}

TRootTools SystemRootTools()
{
    const auto find = [](const std::string& name) {
        for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
            const std::string path = folder + name;
            if (access(path.c_str(), X_OK) == 0)
                return path;
        }
        return std::string();
    };
    return {find("pkexec"), find("sh"), find("ip")};
}

TLinuxNetworkFacts ProbeLinuxNetwork(TProgramLauncher& launcher)
{
    TLinuxNetworkFacts facts = LinuxNetworkFactsFrom(ListNetworkInterfaces(), AskNetworkManager(launcher));
    facts.ConnectionEditorInstalled = ProgramIsInstalled("nm-connection-editor");
    facts.RootTools = SystemRootTools();
    return facts;
}

} // namespace quarnel
