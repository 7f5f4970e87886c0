// What nmcli's answers and the kernel's interface list say about the wired ports, judged
// over the captured text alone: the reader beside it (system/LinuxNetworkReader.cpp) does
// the asking.
#include "hostaddr/LinuxNetworkParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace quarnel {

namespace {

constexpr int EthernetHardwareType = 1;
constexpr int LoopbackHardwareType = 772; // ARPHRD_LOOPBACK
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

std::vector<std::string> WiredProfileIds(const std::string& connections)
{
    std::vector<std::string> uuids;
    for (const auto& row : TerseRows(connections)) {
        if (row.size() == 4 && !row[1].empty() && IsEthernetType(row[2]))
            uuids.push_back(row[1]);
    }
    return uuids;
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

std::vector<TAdapterRecord> LinuxOtherAdapterRecords(const std::vector<TNetworkInterface>& interfaces)
{
    std::vector<TAdapterRecord> records;
    for (const auto& interface : interfaces) {
        if (IsPhysicalWired(interface) || interface.HardwareType == LoopbackHardwareType || interface.Addresses.empty())
            continue;
        TAdapterRecord record;
        record.Name = interface.Name;
        record.Device = interface.Name;
        // An address it holds is in use: the kernel lists none on an interface that is down.
        record.LinkUp = true;
        record.Addresses = interface.Addresses;
        records.push_back(record);
    }
    return records;
}

std::vector<TAdapterRecord> LinuxBenchAdapters(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers)
{
    std::vector<TAdapterRecord> records = LinuxAdapterRecords(interfaces, answers);
    const std::vector<TAdapterRecord> others = LinuxOtherAdapterRecords(interfaces);
    records.insert(records.end(), others.begin(), others.end());
    return records;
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

std::map<std::string, TLinuxPortFacts> LinuxPortFacts(
    const std::vector<TAdapterRecord>& records, const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers)
{
    std::map<std::string, TLinuxPortFacts> ports;
    for (const auto& port : records) {
        TLinuxPortFacts& word = ports[port.Device];
        word.NetworkManagerManages = answers.Connections.has_value() && DeviceState(answers, port.Device) != UnmanagedState;
        word.PlayersProfilePriority = PriorityOverOthers(interfaces, answers, port);
    }
    return ports;
}

} // namespace quarnel
