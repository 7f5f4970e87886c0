// Reading this Linux computer's network set-up, read-only: the kernel's interfaces from
// /sys/class/net and getifaddrs, NetworkManager's answers through nmcli, and where the
// root tools are. What the answers mean is the parser's (LinuxNetworkParser.cpp).
#include "hostaddr/LinuxNetworkReader.h"

#include "platform/Handles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace quarnel {

namespace {

constexpr int NmcliTimeoutMs = 5000;
// Profiles asked about one by one; a PC has a handful, this bounds a strange one.
constexpr std::size_t MaxProfilesAsked = 32;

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

std::string DottedText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return text;
}

void AddCurrentAddresses(std::vector<TNetworkInterface>& interfaces)
{
    TInterfaceAddresses list;
    if (getifaddrs(list.Put()) != 0)
        return;
    for (const ifaddrs* entry = list.Get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        for (auto& interface : interfaces) {
            if (interface.Name == entry->ifa_name)
                interface.Addresses.push_back(DottedText(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
        }
    }
}

} // namespace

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

TNmcliAnswers AskNetworkManager(TProgramLauncher& launcher)
{
    TNmcliAnswers answers;
    // nmcli fails when NetworkManager is not running, which counts as absent.
    answers.Connections = launcher.AskForOutput(NmcliConnectionsQuestion(), NmcliTimeoutMs);
    if (!answers.Connections)
        return answers;
    answers.Devices = launcher.AskForOutput(NmcliDevicesQuestion(), NmcliTimeoutMs);
    for (const auto& uuid : WiredProfileIds(*answers.Connections)) {
        if (answers.Profiles.size() >= MaxProfilesAsked)
            break;
        auto settings = launcher.AskForOutput(NmcliProfileQuestion(uuid), NmcliTimeoutMs);
        // A question left unanswered means NetworkManager has stopped answering: the rest
        // would only make the window wait for each in turn.
        if (!settings)
            break;
        answers.Profiles[uuid] = *settings;
    }
    return answers;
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

} // namespace quarnel
