/*
 * Checks how the Linux side turns what the kernel and nmcli report into the programs that give the
 * player's port its address. The tests follow the data: nmcli's terse text is split into fields,
 * joined with the kernel's interfaces into adapter records, one wired port is chosen from them,
 * and the resulting facts become a plan of launches, or a note for the operator when nothing can
 * be launched. Kernel interfaces and nmcli answers are shared constants, so a changed constant
 * moves the expected result of several tables at once. Most cases run on invented data; a few
 * start a real shell, a scripted nmcli or read the machine's own interfaces.
 */
#include "hostaddr/LinuxAddressPlan.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/BenchSnapshot.h"
#include "hostaddr/LinuxNetworkParser.h"
#include "hostaddr/LinuxNetworkReader.h"
#include "hostaddr/LocalAddress.h"
#include "WaitingPort.h"
#include "hostaddr/ProgramOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using TArgv = std::vector<std::string>; // program first, then its arguments

// Flattens launches into plain vectors so that a whole plan compares with one EXPECT_EQ. It also
// checks, for each launch it passes, the two fields that the flattening would drop. These are
// EXPECTs, so a failure there still returns the full list and the caller's own comparison is
// reported too.
std::vector<TArgv> Vectors(const std::vector<TProgramLaunch>& programs)
{
    std::vector<TArgv> vectors;
    for (const auto& program : programs) {
        TArgv argv{program.Program};
        argv.insert(argv.end(), program.Arguments.begin(), program.Arguments.end());
        vectors.push_back(argv);
        EXPECT_TRUE(program.Parameters.empty()) << program.Program << ": Linux programs take an argument vector only";
        EXPECT_EQ(program.Owner, nullptr) << program.Program;
    }
    return vectors;
}

// The players' profile comes up by itself, ahead of the port's others, when the player
// powers on.
const std::vector<TArgv> NmcliChange = {
    {"nmcli", "connection", "modify", "uuid", "0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20", "ipv4.method", "manual", "ipv4.addresses",
        "192.168.1.16/24", "ipv4.gateway", "", "ipv4.never-default", "yes", "connection.autoconnect", "yes",
        "connection.autoconnect-priority", "100"},
    {"nmcli", "connection", "up", "uuid", "0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20"},
};
// A port without a profile needs one "add" and no "up" after it. There is no gateway argument
// either: a new profile has none to clear, while the "modify" above passes an empty one to wipe
// what an old profile may hold.
const std::vector<TArgv> NmcliNewProfile = {
    {"nmcli", "connection", "add", "type", "ethernet", "ifname", "enp3s0", "con-name", "Плееры Velmora", "ipv4.method", "manual",
        "ipv4.addresses", "192.168.1.16/24", "ipv4.never-default", "yes", "connection.autoconnect-priority", "100"},
};
// The programs run with raised rights, by full paths, as a system would have them.
const TRootTools RootTools{.Pkexec = "/usr/bin/pkexec", .Shell = "/bin/sh", .Ip = "/usr/sbin/ip"};
// One consent for both: the address, and the link of a port that is administratively down.
const std::vector<TArgv> IpChange = {
    {"/usr/bin/pkexec", "/bin/sh", "-c",
        "/usr/sbin/ip address replace 192.168.1.16/24 dev enp3s0 && /usr/sbin/ip link set dev enp3s0 up"},
};
// The script after -c stands in single quotes, so the operator's shell hands it to /bin/sh as one
// word. Without them the operator's own shell would split at && and run the second ip command
// outside the /bin/sh that was given the rights.
const std::string RunAsRoot = std::string(AddressTexts::RunAsRootHead)
    + "/bin/sh -c '/usr/sbin/ip address replace 192.168.1.16/24 dev enp3s0 && /usr/sbin/ip link set dev enp3s0 up'";

// nmcli's words are read, so it always runs untranslated; nothing else needs that.
const std::vector<std::string> Untranslated = {"LC_ALL=C.UTF-8", "LANGUAGE="};
// Compares the entire environment list, so an additional variable, a missing one or a different
// order fails as well. Programs other than nmcli must carry an empty list.
void ExpectUntranslatedNmcliOnly(const std::vector<TProgramLaunch>& programs, const std::string& context)
{
    for (const auto& program : programs) {
        const std::vector<std::string> expected = program.Program == "nmcli" ? Untranslated : std::vector<std::string>{};
        EXPECT_EQ(program.Environment, expected) << context << ": " << program.Program;
    }
}

// The same identifier is spelled out inside NmcliChange, so the two have to be changed together.
const std::string Uuid = "0b9f1c2e-7d4a-4f3e-9a61-2c5d8e7f1a20";

// One machine and the plan expected for it. ChangeAddress and Notes are compared whole, so an
// empty list means that nothing may be launched or said, not that the row leaves it unchecked.
struct TPlanCase {
    const char* Name;
    TLinuxNetworkFacts Facts;
    std::vector<TArgv> ChangeAddress;
    std::vector<std::string> Notes;
    bool OpensEditor;
};

// The deciding fact is NetworkManagerManagesPort, not the presence of a profile: the row with a
// bound profile on an unmanaged port still expects the ip command.
TEST(LinuxAddressChangePlan, TakesNetworkManagersWayOnlyWhereItManagesThePort)
{
    // Fields a row doesn't name keep their defaults, so a row without NetworkManagerManagesPort
    // describes an unmanaged port. No row sets a profile priority either, and the expected "100"
    // comes from that default. The editor is installed in several rows but is expected only where
    // NetworkManager manages the port or where no wired port is named at all.
    const std::vector<TPlanCase> cases = {
        {"NetworkManager manages the port, which has a profile",
            {.EthernetConnection = Uuid,
                .WiredInterface = "enp3s0",
                .ConnectionEditorInstalled = true,
                .NetworkManagerManagesPort = true},
            NmcliChange, {}, true},
        {"NetworkManager manages the port, no editor installed",
            {.EthernetConnection = Uuid, .WiredInterface = "enp3s0", .NetworkManagerManagesPort = true}, NmcliChange, {}, false},
        {"NetworkManager manages the port, which has no profile yet",
            {.WiredInterface = "enp3s0", .ConnectionEditorInstalled = true, .NetworkManagerManagesPort = true}, NmcliNewProfile,
            {}, true},
        {"no NetworkManager", {.WiredInterface = "enp3s0", .ConnectionEditorInstalled = true, .RootTools = RootTools}, IpChange,
            {}, false},
        {"a port NetworkManager leaves unmanaged, a profile bound to it",
            {.EthernetConnection = Uuid, .WiredInterface = "enp3s0", .ConnectionEditorInstalled = true, .RootTools = RootTools},
            IpChange, {}, false},
        {"no NetworkManager and no pkexec",
            {.WiredInterface = "enp3s0",
                .ConnectionEditorInstalled = true,
                .RootTools = {.Shell = "/bin/sh", .Ip = "/usr/sbin/ip"}},
            {}, {RunAsRoot}, false},
        {"pkexec, but no ip in the system's folders: nothing is run by name",
            {.WiredInterface = "enp3s0", .RootTools = {.Pkexec = "/usr/bin/pkexec", .Shell = "/bin/sh"}}, {},
            {std::string(AddressTexts::RunAsRootHead)
                + "/bin/sh -c 'ip address replace 192.168.1.16/24 dev enp3s0 && ip link set dev enp3s0 up'"},
            false},
        {"nothing wired", {.ConnectionEditorInstalled = true, .RootTools = RootTools}, {}, {}, true},
        {"nothing at all", {}, {}, {}, false},
    };
    for (const auto& check : cases) {
        TAddressChangePlan plan = LinuxAddressChangePlan(check.Facts);
        // Order counts here: a profile has to be modified before it is brought up, and the vectors
        // are compared in sequence.
        EXPECT_EQ(Vectors(plan.ChangeAddress), check.ChangeAddress) << check.Name;
        EXPECT_EQ(plan.Notes, check.Notes) << check.Name;
        ExpectUntranslatedNmcliOnly(plan.ChangeAddress, check.Name);
        for (const auto& program : plan.ChangeAddress)
            EXPECT_EQ(program.Show, TShowCommand::Hide) << check.Name;
        // An ASSERT, because the block below dereferences the optional. It leaves the whole test
        // at the first mismatch, so later rows are then not run.
        ASSERT_EQ(plan.ShowConnections.has_value(), check.OpensEditor) << check.Name;
        if (check.OpensEditor) {
            // Wrapping the single launch in a list reuses Vectors, which applies its checks on
            // parameters and owner to the editor too. The editor takes no arguments, so its vector
            // is the program name alone.
            EXPECT_EQ(Vectors({*plan.ShowConnections}), std::vector<TArgv>{{"nm-connection-editor"}}) << check.Name;
        }
    }
}

// The line for the operator without pkexec is what pkexec would have run: the shell,
// given the line, makes the very argument vector that follows "pkexec" in the plan.
TEST(LinuxAddressChangePlan, WithoutPkexecGivesTheOneCommandToRunAsRoot)
{
    // The third name holds a space, a single quote, a dollar sign and a semicolon. Each would
    // change the command if quoting failed: the space splits a word, the quote ends the quoting,
    // the dollar starts a variable and the semicolon starts another command.
    for (const std::string device : {"enp3s0", "enx00e04c680001", "en p'3$s0;x"}) {
        // NetworkManagerManagesPort stays false, which sends the plan the ip way, the one that
        // needs root.
        TLinuxNetworkFacts facts{.WiredInterface = device, .RootTools = RootTools};
        const TAddressChangePlan withPkexec = LinuxAddressChangePlan(facts);
        ASSERT_EQ(withPkexec.ChangeAddress.size(), 1u) << device;
        ASSERT_EQ(withPkexec.ChangeAddress.front().Program, "/usr/bin/pkexec") << device;
        // A reference into withPkexec, so that plan has to outlive the comparison at the end of
        // the loop body.
        const std::vector<std::string>& pkexecRuns = withPkexec.ChangeAddress.front().Arguments;

        // Only pkexec is taken away. The shell and ip keep their full paths, so both plans must
        // spell the command identically and any difference found below comes from the quoting.
        facts.RootTools.Pkexec.clear();
        const TAddressChangePlan withoutPkexec = LinuxAddressChangePlan(facts);
        EXPECT_TRUE(withoutPkexec.ChangeAddress.empty()) << device;
        const std::string head = AddressTexts::RunAsRootHead;
        ASSERT_EQ(withoutPkexec.Notes.size(), 1u) << device;
        // rfind with position 0 can match at the very start only, which makes this a "starts with"
        // test. It has to hold before substr cuts the head off, or the remainder would not be the
        // command.
        ASSERT_EQ(withoutPkexec.Notes.front().rfind(head, 0), 0u) << withoutPkexec.Notes.front();
        EXPECT_EQ(withoutPkexec.Connection, device) << "the note is the answer, not the list of candidates";
        const std::string command = withoutPkexec.Notes.front().substr(head.size());

        // printf prints the words the shell made of the line, one a line, and runs nothing.
        std::string expected;
        // Each word ends in a newline, as printf will print it. For enp3s0 that gives three lines:
        // /bin/sh, then -c, then the whole ip script as one line, since the script is a single
        // argument.
        for (const auto& word : pkexecRuns)
            expected += word + "\n";
        // The shell's printf repeats its format for each argument, so a word split or joined
        // wrongly shows as a line too many or too few. The script after -c is compared as text and
        // is not executed, so the test needs no rights and changes no address.
        EXPECT_EQ(RunForOutput("sh", {"-c", "printf '%s\\n' " + command}, 10000), expected) << command;
    }
}

// The player's cable is a dead end: a gateway or a default route through it would take
// the PC's internet away from its Wi-Fi or its other cable.
TEST(LinuxAddressChangePlan, NeverTouchesTheRoutesOrNamesAGateway)
{
    // One machine for each way a plan can change the address: modifying a profile, running ip
    // through pkexec, and adding a profile.
    const std::vector<TLinuxNetworkFacts> machines = {
        {.EthernetConnection = Uuid, .WiredInterface = "enp3s0", .NetworkManagerManagesPort = true},
        {.WiredInterface = "enp3s0", .RootTools = RootTools},
        {.WiredInterface = "enp3s0", .NetworkManagerManagesPort = true},
    };
    for (const auto& facts : machines) {
        auto plan = LinuxAddressChangePlan(facts);
        ASSERT_FALSE(plan.ChangeAddress.empty());
        for (const auto& argv : Vectors(plan.ChangeAddress)) {
            // The shell's script is one argument: its words count as well.
            std::vector<std::string> words;
            // Splitting at white space opens up the shell script, where a "route" would otherwise
            // hide inside one long argument.
            for (const auto& argument : argv) {
                std::istringstream split(argument);
                for (std::string word; split >> word;)
                    words.push_back(word);
            }
            EXPECT_EQ(std::find(words.begin(), words.end(), "route"), words.end()) << argv.front();
            EXPECT_EQ(std::find(words.begin(), words.end(), "192.168.1.1"), words.end()) << argv.front();
            // The search goes through argv, not through the split words. The cleared gateway is an
            // empty argument, and splitting at white space drops empty arguments, so in words the
            // next setting would appear to be the gateway's value.
            auto gateway = std::find(argv.begin(), argv.end(), "ipv4.gateway");
            if (gateway != argv.end()) {
                // Makes the [1] below valid: a setting name at the very end of the vector would
                // have no value to read.
                ASSERT_NE(gateway + 1, argv.end());
                EXPECT_EQ(gateway[1], "") << "the gateway is cleared, not set";
            }
        }
        // Only the first launch is examined, because it is the one that writes settings, by
        // "modify" or by "add". The "up" that may follow carries none, and the ip way has no such
        // setting.
        const auto& first = plan.ChangeAddress.front().Arguments;
        if (plan.ChangeAddress.front().Program == "nmcli") {
            auto neverDefault = std::find(first.begin(), first.end(), "ipv4.never-default");
            ASSERT_NE(neverDefault, first.end());
            ASSERT_NE(neverDefault + 1, first.end());
            EXPECT_EQ(neverDefault[1], "yes");
        }
    }
}

TEST(LinuxAddressChangePlan, NamesTheConnectionOrHandsTheChoiceOver)
{
    // The identifier and the display name differ on purpose: nmcli is addressed by "p1", while the
    // operator must be shown the name. The other candidate must not leak into Connection.
    const TLinuxNetworkFacts named{.EthernetConnection = "p1",
        .WiredInterface = "enp3s0",
        .NetworkManagerManagesPort = true,
        .ConnectionName = "Плеер",
        .Candidates = {"Офис", "Плеер"}};
    EXPECT_EQ(LinuxAddressChangePlan(named).Connection, "Плеер");
    // With no profile there is no connection name to show, so the device name takes its place.
    const TLinuxNetworkFacts newProfile{.WiredInterface = "enp3s0", .NetworkManagerManagesPort = true, .Candidates = {"enp3s0"}};
    EXPECT_EQ(LinuxAddressChangePlan(newProfile).Connection, "enp3s0");
    // No WiredInterface here, which is how an undecided choice reaches the plan. The plan must
    // then change nothing and pass both candidates on in the order it got them.
    const TLinuxNetworkFacts ambiguous{.ConnectionEditorInstalled = true, .Candidates = {"eno1", "enp3s0"}};
    const TAddressChangePlan plan = LinuxAddressChangePlan(ambiguous);
    EXPECT_TRUE(plan.ChangeAddress.empty());
    EXPECT_TRUE(plan.Connection.empty());
    EXPECT_TRUE(plan.Notes.empty()) << "the candidates go to the operator";
    EXPECT_EQ(plan.Candidates, ambiguous.Candidates);
}

// Pins the text that the expected commands and the profile settings in these tests spell out
// literally. If the players' address or its mask changes, those literals have to follow.
TEST(LinuxAddressChangePlan, NamesTheAddressWithItsMaskLength)
{
    EXPECT_EQ(RequiredAddressWithPrefix(), "192.168.1.16/24");
}

// The splitter must keep empty fields, since callers read the fields by position: "a::" gives
// three fields, and even an empty line gives one empty field.
TEST(SplitTerseLine, UndoesNmclisEscapes)
{
    // The C++ literals double each backslash, so the fourth line is really "Wired\:
    // office:802-3-ethernet": the escaped colon stays in the name and only the bare one separates.
    // In "back\\:slash" the first backslash escapes the second, which leaves the colon a
    // separator. A lone backslash at the end has nothing to escape and is kept.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a:b:c", {"a", "b", "c"}},
        {"a::", {"a", "", ""}},
        {"", {""}},
        {"Wired\\: office:802-3-ethernet", {"Wired: office", "802-3-ethernet"}},
        {"back\\\\:slash", {"back\\", "slash"}},
        {"trailing\\", {"trailing\\"}},
    };
    for (const auto& [line, fields] : cases)
        EXPECT_EQ(SplitTerseLine(line), fields) << line;
}

// These identifiers decide which profiles are asked about afterwards, so a row that can't be
// relied on has to be dropped rather than guessed at.
TEST(WiredProfileIds, AreTheWiredRowsUuidsInTheirOrder)
{
    // A row has four fields: name, UUID, type, device. Both "802-3-ethernet" and the short
    // "ethernet" count as wired. The second input adds a carriage return, a blank line and an
    // escaped colon, none of which may shift the fields. In the third, one row has an empty UUID
    // and the other only three fields, so neither yields anything.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Проводное подключение 1:o1:802-3-ethernet:eno1\nДом:w1:802-11-wireless:wlp2s0\nПлеер:p1:ethernet:\n", {"o1", "p1"}},
        {"Плеер\\: стенд:p1:802-3-ethernet:\r\n\n", {"p1"}},
        {"no uuid::802-3-ethernet:eno1\nshort:s1:802-3-ethernet\n", {}},
        {"", {}},
    };
    for (const auto& [connections, uuids] : cases)
        EXPECT_EQ(WiredProfileIds(connections), uuids) << connections;
}

// The player's port and the office's, as the kernel shows them.
const TNetworkInterface Office{"eno1", 2, 1, true, false, true, {"10.1.2.3"}};
// The initializers are positional: name, index, hardware type, physical, a flag that is set here
// for the Wi-Fi card alone, carrier, addresses and, for the dongle, the hardware address. A field
// inserted in the middle of the struct would silently shift these values.
const TNetworkInterface PlayerPort{"enp3s0", 3, 1, true, false, false, {}};
// Physical and linked like the office port, so only the wireless flag keeps it out of the wired
// candidates.
const TNetworkInterface WifiCard{"wlp2s0", 4, 1, true, true, true, {"192.168.0.23"}};
// Has a link and an address but is not physical, and must therefore not count as a wired port.
const TNetworkInterface DockerBridge{"docker0", 5, 1, false, false, true, {"172.17.0.1"}};

// `nmcli -t -f NAME,UUID,TYPE,DEVICE connection show` and `nmcli -t -f DEVICE,TYPE,STATE device`.
const std::string OfficeActive = "Проводное подключение 1:o1:802-3-ethernet:eno1\nДом:w1:802-11-wireless:wlp2s0\n";
// For an Ethernet port, "unavailable" is how NetworkManager reports a missing link. The loopback
// row is there to be ignored.
const std::string DevicesPlayerOff
    = "eno1:ethernet:connected\nenp3s0:ethernet:unavailable\nwlp2s0:wifi:connected\nlo:loopback:unmanaged\n";
const std::string DevicesPlayerOn = "eno1:ethernet:connected\nenp3s0:ethernet:connected\nwlp2s0:wifi:connected\n";
// `nmcli -t -f ipv4.method,ipv4.addresses,ipv4.gateway,connection.interface-name,802-3-ethernet.mac-address,
// connection.autoconnect-priority connection show uuid U`; older answers end before the MAC address.
const std::string OfficeSettings = "ipv4.method:auto\nipv4.addresses:\nipv4.gateway:\nconnection.interface-name:\n";
// The profile as it looks after a successful change: the required address, no gateway, bound to
// the port by name. With no link the kernel lists no address, so this text is the sole sign that
// the port is set up.
const std::string PlayerSettings
    = "ipv4.method:manual\nipv4.addresses:192.168.1.16/24\nipv4.gateway:\nconnection.interface-name:enp3s0\n";
const std::string PlayerSettingsOther
    = "ipv4.method:manual\nipv4.addresses:192.168.1.77/24, 192.168.1.78/24\nipv4.gateway:--\nconnection.interface-name:enp3s0\n";
// A static address of another network, with no gateway: some other network's settings.
const std::string ForeignSettings
    = "ipv4.method:manual\nipv4.addresses:10.9.9.9/8\nipv4.gateway:--\nconnection.interface-name:enp3s0\n";
// A static address with a gateway marks a network in use, even though the kernel or DHCP says
// nothing about a lease.
const std::string StaticOffice
    = "ipv4.method:manual\nipv4.addresses:10.1.2.3/24\nipv4.gateway:10.1.2.1\nconnection.interface-name:eno1\n";
// A USB dongle's port, known to NetworkManager by its hardware address; nmcli's terse
// form escapes the colons of the address.
const std::string DongleMac = "00:e0:4c:68:00:01";
// The only interface here with a hardware address. The others leave it empty, so no profile can be
// tied to them by MAC.
const TNetworkInterface Dongle{"enx00e04c680001", 6, 1, true, false, false, {}, DongleMac};
// Builds settings in the longer form, with MAC address and priority. The default device "--" means
// not bound by name, so such a profile can reach a port through its MAC only.
std::string BoundByMac(const std::string& mac, const std::string& device = "--", const std::string& method = "manual",
    const std::string& addresses = "192.168.1.16/24")
{
    // Escapes each colon as nmcli does: 00:e0 becomes 00\:e0. Left bare, the colons would split
    // the value into several fields.
    std::string escaped;
    for (char letter : mac)
        escaped += letter == ':' ? std::string("\\:") : std::string(1, letter);
    return "ipv4.method:" + method + "\nipv4.addresses:" + addresses + "\nipv4.gateway:\nconnection.interface-name:" + device
        + "\n802-3-ethernet.mac-address:" + escaped + "\nconnection.autoconnect-priority:0\n";
}
// NetworkManager asking for DHCP on the player's port, the player on: link, no lease yet.
const std::string DevicesDhcpTrying
    = "eno1:ethernet:connected\nenp3s0:ethernet:connecting (getting IP configuration)\nwlp2s0:wifi:connected\n";
// The profile says only that DHCP is wanted, not whether a lease arrived. Whether the port is the
// player's then depends on the addresses the kernel lists for it.
const std::string DhcpOnPlayerPort = "ipv4.method:auto\nipv4.addresses:\nipv4.gateway:\nconnection.interface-name:enp3s0\n";

// One set of interfaces and nmcli answers with the choice expected from them. An empty ChosenName
// means that the choice must be left open, and ChosenUuid is then not compared.
struct TNmcliCase {
    const char* Name;
    std::vector<TNetworkInterface> Interfaces;
    TNmcliAnswers Answers;
    std::optional<std::string> ChosenName; // the connection named in the log
    std::string ChosenUuid; // empty: the port has no profile yet
    std::vector<std::string> Candidates;
    std::optional<std::string> WaitingPort; // holds 192.168.1.16 with no carrier
};

TEST(LinuxAdapterRecords, ChooseThePlayersPortAsWindowsDoes)
{
    // The device column is empty, so the profile is not active anywhere. It can be tied to the
    // port only through the interface name or MAC address in its settings.
    const std::string playerProfile = "Плеер:p1:802-3-ethernet:\n";
    const std::vector<TNmcliCase> cases = {
        {"office up, player's port without carrier and without a profile", {Office, PlayerPort, WifiCard, DockerBridge},
            {OfficeActive, DevicesPlayerOff, {{"o1", OfficeSettings}}}, "enp3s0", "", {"Проводное подключение 1", "enp3s0"},
            std::nullopt},
        {"player's profile configured, port without carrier", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"o1", OfficeSettings}, {"p1", PlayerSettings}}}, "Плеер", "p1",
            {"Проводное подключение 1", "Плеер"}, "Плеер"},
        {"player's profile with another address, port without carrier", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"o1", OfficeSettings}, {"p1", PlayerSettingsOther}}}, "Плеер",
            "p1", {"Проводное подключение 1", "Плеер"}, std::nullopt},
        {"a static address of another network marks someone else's port, link or not", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"o1", OfficeSettings}, {"p1", ForeignSettings}}}, std::nullopt, "",
            {"Проводное подключение 1", "Плеер"}, std::nullopt},
        {"player on: the port without a lease", {Office, PlayerPort},
            {OfficeActive + "Плеер:p1:802-3-ethernet:enp3s0\n", DevicesPlayerOn,
                {{"o1", OfficeSettings}, {"p1", PlayerSettingsOther}}},
            "Плеер", "p1", {"Проводное подключение 1", "Плеер"}, std::nullopt},
        {"both up with leases or gateways: no telling", {Office, {"enp3s0", 3, 1, true, false, true, {"10.1.2.4"}}},
            {"A:o1:802-3-ethernet:eno1\nB:o2:802-3-ethernet:enp3s0\n", DevicesPlayerOn,
                {{"o1", OfficeSettings}, {"o2", StaticOffice}}},
            std::nullopt, "", {"A", "B"}, std::nullopt},
        {"both without carrier: no telling", {{"eno1", 2, 1, true, false, false, {}}, PlayerPort},
            {"", "eno1:ethernet:unavailable\nenp3s0:ethernet:unavailable\n", {}}, std::nullopt, "", {"eno1", "enp3s0"},
            std::nullopt},
        {"the only wired port, up with a lease: the office's, never changed", {Office, WifiCard},
            {OfficeActive, DevicesPlayerOn, {{"o1", OfficeSettings}}}, std::nullopt, "", {"Проводное подключение 1"},
            std::nullopt},
        {"no NetworkManager: the kernel's carrier decides", {Office, PlayerPort}, {std::nullopt, std::nullopt, {}}, "enp3s0", "",
            {"eno1", "enp3s0"}, std::nullopt},
        {"Wi-Fi and bridges only", {WifiCard, DockerBridge}, {"Дом:w1:802-11-wireless:wlp2s0\n", "wlp2s0:wifi:connected\n", {}},
            std::nullopt, "", {}, std::nullopt},
        {"a port NetworkManager leaves alone: its profile's address never reaches it", {Office, PlayerPort},
            {OfficeActive + playerProfile, "eno1:ethernet:connected\nenp3s0:ethernet:unmanaged\n",
                {{"o1", OfficeSettings}, {"p1", PlayerSettings}}},
            "enp3s0", "", {"Проводное подключение 1", "enp3s0"}, std::nullopt},
        // Profiles bound by hardware address, as NetworkManager makes them for a dongle.
        {"a profile bound by MAC address, the dongle without carrier", {Office, Dongle},
            {OfficeActive + "Плеер:p1:802-3-ethernet:\n", "eno1:ethernet:connected\nenx00e04c680001:ethernet:unavailable\n",
                {{"o1", OfficeSettings}, {"p1", BoundByMac("00:E0:4C:68:00:01")}}},
            "Плеер", "p1", {"Проводное подключение 1", "Плеер"}, "Плеер"},
        {"a profile bound by another port's MAC address is not the dongle's", {Office, Dongle},
            {OfficeActive + "Плеер:p1:802-3-ethernet:\n", "eno1:ethernet:connected\nenx00e04c680001:ethernet:unavailable\n",
                {{"o1", OfficeSettings}, {"p1", BoundByMac("00:e0:4c:68:00:99")}}},
            "enx00e04c680001", "", {"Проводное подключение 1", "enx00e04c680001"}, std::nullopt},
        {"bound by name and by another MAC address: NetworkManager needs both", {Office, Dongle},
            {OfficeActive + "Плеер:p1:802-3-ethernet:\n", "eno1:ethernet:connected\nenx00e04c680001:ethernet:unavailable\n",
                {{"o1", OfficeSettings}, {"p1", BoundByMac("00:e0:4c:68:00:99", "enx00e04c680001")}}},
            "enx00e04c680001", "", {"Проводное подключение 1", "enx00e04c680001"}, std::nullopt},
        // NetworkManager still trying DHCP on the player's port: the player, switched on.
        {"player on, NetworkManager still asking for DHCP", {Office, {"enp3s0", 3, 1, true, false, true, {}}},
            {OfficeActive + "Проводное подключение 2:p2:802-3-ethernet:enp3s0\n", DevicesDhcpTrying,
                {{"o1", OfficeSettings}, {"p2", DhcpOnPlayerPort}}},
            "Проводное подключение 2", "p2", {"Проводное подключение 1", "Проводное подключение 2"}, std::nullopt},
        {"player on, DHCP given up for a link-local address", {Office, {"enp3s0", 3, 1, true, false, true, {"169.254.7.9"}}},
            {OfficeActive + "Проводное подключение 2:p2:802-3-ethernet:enp3s0\n", DevicesPlayerOn,
                {{"o1", OfficeSettings}, {"p2", DhcpOnPlayerPort}}},
            "Проводное подключение 2", "p2", {"Проводное подключение 1", "Проводное подключение 2"}, std::nullopt},
        {"a lease got on the second port: two networks in use", {Office, {"enp3s0", 3, 1, true, false, true, {"10.7.0.5"}}},
            {OfficeActive + "Проводное подключение 2:p2:802-3-ethernet:enp3s0\n", DevicesPlayerOn,
                {{"o1", OfficeSettings}, {"p2", DhcpOnPlayerPort}}},
            std::nullopt, "", {"Проводное подключение 1", "Проводное подключение 2"}, std::nullopt},
        {"escaped colon in a profile's name", {PlayerPort},
            {"Плеер\\: стенд:p1:802-3-ethernet:\n", "enp3s0:ethernet:unavailable\n", {{"p1", PlayerSettings}}}, "Плеер: стенд",
            "p1", {"Плеер: стенд"}, "Плеер: стенд"},
    };
    for (const auto& check : cases) {
        const auto records = LinuxAdapterRecords(check.Interfaces, check.Answers);
        const TAdapterChoice choice = ChooseWiredAdapter(records);
        // Copies the name into an optional, so that a missing choice and a wrong one are both
        // compared, and printed, by a single check.
        EXPECT_EQ(choice.Chosen ? std::optional<std::string>(choice.Chosen->Name) : std::nullopt, check.ChosenName) << check.Name;
        if (choice.Chosen) {
            EXPECT_EQ(choice.Chosen->Id, check.ChosenUuid) << check.Name;
        }
        // The candidates are expected in the order of the interfaces, not of nmcli's rows, and
        // they are listed even when one port has been chosen.
        EXPECT_EQ(choice.Candidates, check.Candidates) << check.Name;
        // Judged from the records alone, independently of the choice: a port may be chosen and
        // still not be waiting, as when its profile holds 192.168.1.77.
        EXPECT_EQ(PortWaitingForPlayer(records), check.WaitingPort) << check.Name;
    }
}

// The Linux plan's facts as a look at the bench builds them from what it has read: the
// picture drawn from the records, with NetworkManager's word on every port.
TLinuxNetworkFacts FactsOfLook(const std::vector<TNetworkInterface>& interfaces, const TNmcliAnswers& answers)
{
    // The records serve twice, so the order matters: LinuxPortFacts has to read them before
    // DrawBench takes them over by move. Swapped, the port facts would be built from a moved-from
    // vector.
    std::vector<TAdapterRecord> records = LinuxAdapterRecords(interfaces, answers);
    TBenchSystem system;
    system.LinuxPorts = LinuxPortFacts(records, interfaces, answers);
    return DrawBench(std::move(records), {}, std::nullopt, true, std::move(system)).LinuxFacts;
}

// The players' profile must win when the player powers on: above every other profile
// that may come up on its port, bound to it by name or MAC address, or bound to nothing.
TEST(LinuxLookFacts, PutsThePlayersProfileAboveThePortsOthers)
{
    // Takes the settings by value and edits that copy. The 22 is the length of
    // "autoconnect-priority:0", so the old zero is replaced together with its name. The text must
    // contain that line, as BoundByMac's does; if find failed, replace would throw
    // std::out_of_range.
    const auto withPriority = [](std::string settings, int priority) {
        return settings.replace(settings.find("autoconnect-priority:0"), 22, "autoconnect-priority:" + std::to_string(priority));
    };
    const std::string players = "Плеер:p1:802-3-ethernet:\n";
    const std::string devices = "eno1:ethernet:connected\nenx00e04c680001:ethernet:unavailable\n";
    struct TCase {
        const char* Name;
        std::string Connections;
        std::map<std::string, std::string> Profiles;
        int Priority;
    };
    // The expected number is 100, or one more than the highest rival if that is greater: 200 gives
    // 201 and 500 gives 501. A rival at 999 gives 999 again, since that is the upper limit. The
    // 800 belongs to a profile bound to another MAC address, so it is passed over and 100 remains.
    const std::vector<TCase> cases = {
        {"no other profile", OfficeActive + players, {{"o1", OfficeSettings}, {"p1", BoundByMac(DongleMac)}}, 100},
        {"an older DHCP profile bound by MAC, priority 200", OfficeActive + players + "Старый:d1:802-3-ethernet:\n",
            {{"o1", OfficeSettings}, {"p1", BoundByMac(DongleMac)},
                {"d1", withPriority(BoundByMac(DongleMac, "--", "auto", ""), 200)}},
            201},
        {"a profile bound to nothing, priority 500", OfficeActive + players + "Любой:a1:802-3-ethernet:\n",
            {{"o1", OfficeSettings}, {"p1", BoundByMac(DongleMac)},
                {"a1", "ipv4.method:auto\nconnection.interface-name:--\nconnection.autoconnect-priority:500\n"}},
            501},
        {"another port's profile does not count", OfficeActive + players + "Другой:x1:802-3-ethernet:\n",
            {{"o1", OfficeSettings}, {"p1", BoundByMac(DongleMac)},
                {"x1", withPriority(BoundByMac("00:e0:4c:68:00:99", "--", "auto", ""), 800)}},
            100},
        {"never above what nmcli accepts", OfficeActive + players + "Старый:d1:802-3-ethernet:\n",
            {{"o1", OfficeSettings}, {"p1", BoundByMac(DongleMac)},
                {"d1", withPriority(BoundByMac(DongleMac, "--", "auto", ""), 999)}},
            999},
    };
    for (const auto& check : cases) {
        const TLinuxNetworkFacts facts = FactsOfLook({Office, Dongle}, {check.Connections, devices, check.Profiles});
        // Several profiles fit the dongle in some rows, so this first makes sure that the players'
        // own was picked. The priority of a different profile would prove nothing.
        ASSERT_EQ(facts.EthernetConnection, std::optional<std::string>("p1")) << check.Name;
        EXPECT_EQ(facts.PlayersProfilePriority, check.Priority) << check.Name;
        const auto plan = LinuxAddressChangePlan(facts);
        ASSERT_FALSE(plan.ChangeAddress.empty()) << check.Name;
        // The first launch is the "modify", where the priority is written. The reference points
        // into plan, which lives until the end of the loop body.
        const auto& modify = plan.ChangeAddress.front().Arguments;
        const auto setting = std::find(modify.begin(), modify.end(), "connection.autoconnect-priority");
        ASSERT_NE(setting, modify.end()) << check.Name;
        ASSERT_NE(setting + 1, modify.end()) << check.Name;
        EXPECT_EQ(setting[1], std::to_string(check.Priority)) << check.Name;
    }
}

// A port administratively down: the kernel gives no carrier for it.
const TNetworkInterface PlayerPortDown{.Name = "enp3s0", .Index = 3, .HardwareType = 1, .Physical = true};

// Starts one step earlier than TPlanCase: from raw interfaces and answers instead of finished
// facts, so a row also covers how the facts are derived.
struct TFactsCase {
    const char* Name;
    std::vector<TNetworkInterface> Interfaces;
    TNmcliAnswers Answers;
    std::vector<TArgv> ChangeAddress; // with pkexec installed
};

// From what a look has read to the programs that change the address.
TEST(LinuxLookFacts, SendsAPortNetworkManagerDoesNotManageTheIpWay)
{
    const std::string playerProfile = "Плеер:p1:802-3-ethernet:\n";
    const TNmcliAnswers playerPortManaged{
        OfficeActive + playerProfile, DevicesPlayerOff, {{"o1", OfficeSettings}, {"p1", PlayerSettingsOther}}};
    const TNmcliAnswers playerPortUnmanaged{OfficeActive + playerProfile, "eno1:ethernet:connected\nenp3s0:ethernet:unmanaged\n",
        {{"o1", OfficeSettings}, {"p1", PlayerSettingsOther}}};
    // Same commands as NmcliChange, but with the UUID taken from the connection list, which shows
    // that the identifier travels from nmcli's answer into the plan.
    const std::vector<TArgv> changeP1 = {
        {"nmcli", "connection", "modify", "uuid", "p1", "ipv4.method", "manual", "ipv4.addresses", "192.168.1.16/24",
            "ipv4.gateway", "", "ipv4.never-default", "yes", "connection.autoconnect", "yes", "connection.autoconnect-priority",
            "100"},
        {"nmcli", "connection", "up", "uuid", "p1"},
    };
    // Empty answers mean that NetworkManager doesn't run, and the ip way is taken. When the
    // connections are answered but the device list is missing, NetworkManager does run and nothing
    // says that it leaves the port alone, so the port counts as managed and nmcli is used.
    const std::vector<TFactsCase> cases = {
        {"NetworkManager manages the player's port and its profile", {Office, PlayerPort}, playerPortManaged, changeP1},
        {"NetworkManager manages the player's port, which has no profile", {Office, PlayerPort},
            {OfficeActive, DevicesPlayerOff, {{"o1", OfficeSettings}}}, NmcliNewProfile},
        {"the player's port is unmanaged, though a profile is bound to it", {Office, PlayerPort}, playerPortUnmanaged, IpChange},
        {"unmanaged and administratively down", {Office, PlayerPortDown}, playerPortUnmanaged, IpChange},
        {"NetworkManager not running", {Office, PlayerPort}, {}, IpChange},
        {"NetworkManager not running, the port administratively down", {Office, PlayerPortDown}, {}, IpChange},
        {"NetworkManager answers connections only", {Office, PlayerPort}, {OfficeActive, std::nullopt, {{"o1", OfficeSettings}}},
            NmcliNewProfile},
    };
    for (const auto& check : cases) {
        TLinuxNetworkFacts facts = FactsOfLook(check.Interfaces, check.Answers);
        // In all these rows the port must be found first, even when it is administratively down;
        // without a port there would be no command to compare.
        EXPECT_EQ(facts.WiredInterface, std::optional<std::string>("enp3s0")) << check.Name;
        // The look in FactsOfLook is given no root tools, so they are filled in here. Without them
        // the ip rows would end in a note instead of a launch.
        facts.RootTools = RootTools;
        const TAddressChangePlan plan = LinuxAddressChangePlan(facts);
        EXPECT_EQ(Vectors(plan.ChangeAddress), check.ChangeAddress) << check.Name;
        ExpectUntranslatedNmcliOnly(plan.ChangeAddress, check.Name);
    }
}

// The reader of NetworkManager, with a launcher that answers each question from a table, as a
// Russian desktop's nmcli does: in Russian unless the locale is C or C.UTF-8 and no
// language list (LANGUAGE) overrides it, and in the plain C locale with every letter
// beyond ASCII printed as "?".
class TAnsweringLauncher : public TProgramLauncher {
public:
    std::map<std::string, std::string> Answers; // the question's arguments joined, to the untranslated answer
    // Keeps the questions in the order they came, unanswered ones included, so tests can check
    // where the reader stopped.
    std::vector<std::string> Asked;
    std::vector<std::vector<std::string>> Environments; // of each question
    // Asking must have no effect on the machine, so any launch that is not a question fails the
    // test.
    void LaunchInOrder(const std::vector<TProgramLaunch>&) override { ADD_FAILURE() << "the reader starts nothing"; }
    // Records the question and its environment before looking for the answer. A question missing
    // from the table returns nullopt, which is how tests play an absent nmcli or a time-out.
    std::optional<std::string> AskForOutput(const TProgramLaunch& program, int timeoutMs) override
    {
        // Each single question has to give up within five seconds.
        EXPECT_LE(timeoutMs, 5000);
        std::string question = program.Program;
        for (const auto& argument : program.Arguments)
            question += " " + argument;
        Asked.push_back(question);
        Environments.push_back(program.Environment);
        auto answer = Answers.find(question);
        if (answer == Answers.end())
            return std::nullopt;
        // Compares whole "NAME=value" entries, so "LC_ALL=C" does not match an environment that
        // holds "LC_ALL=C.UTF-8".
        const auto has = [&](const char* variable) {
            return std::find(program.Environment.begin(), program.Environment.end(), variable) != program.Environment.end();
        };
        const bool plainC = has("LC_ALL=C");
        // In the plain C locale the language list has no effect, so LC_ALL=C alone gives English
        // words. With C.UTF-8 the list would still win, so LANGUAGE must be present and empty as
        // well.
        std::string text = plainC || (has("LC_ALL=C.UTF-8") && has("LANGUAGE=")) ? answer->second : InRussian(answer->second);
        return plainC ? AsciiOnly(text) : text;
    }

private:
    // nmcli translates its device states, terse output or not.
    static std::string InRussian(std::string answer)
    {
        // The leading colon ties each word to the start of a field. Without it, "connected" would
        // also be found inside "disconnected" and leave a half-translated word.
        const std::vector<std::pair<std::string, std::string>> words = {{":unavailable", ":недоступно"},
            {":disconnected", ":отключено"}, {":connected", ":подключено"}, {":unmanaged", ":без управления"}};
        for (const auto& [english, russian] : words) {
            // The search goes on behind the inserted word, so replaced text is not scanned again
            // and the loop ends.
            for (auto at = answer.find(english); at != std::string::npos; at = answer.find(english, at + russian.size()))
                answer.replace(at, english.size(), russian);
        }
        return answer;
    }
    static std::string AsciiOnly(const std::string& text)
    {
        std::string ascii;
        // Yields one "?" per letter, not per byte. In UTF-8 a Cyrillic letter is a lead byte and
        // one continuation byte; the lead byte gives the "?" and continuation bytes, 10xxxxxx in
        // binary, are skipped. "Плеер" is ten bytes and becomes five question marks.
        for (unsigned char byte : text) {
            if (byte < 0x80)
                ascii += static_cast<char>(byte);
            else if ((byte & 0xC0) != 0x80)
                ascii += '?';
        }
        return ascii;
    }
};

// The launcher looks questions up by exact text, so these must match the reader's arguments to the
// letter, including the order of the fields. A difference shows up as an unanswered question.
const std::string ConnectionsQuestion = "nmcli -t -f NAME,UUID,TYPE,DEVICE connection show";
const std::string DevicesQuestion = "nmcli -t -f DEVICE,TYPE,STATE device";
// Ends in a space, ready for a UUID to be appended.
const std::string ProfileQuestion = "nmcli -t -f ipv4.method,ipv4.addresses,ipv4.gateway,connection.interface-name,"
                                    "802-3-ethernet.mac-address,connection.autoconnect-priority connection show uuid ";

TEST(AskNetworkManager, AsksAboutWiredProfilesOnlyAndStopsWhenNetworkManagerDoesNotAnswer)
{
    const std::string connections = ConnectionsQuestion;
    const std::string devices = DevicesQuestion;
    const std::string profile = ProfileQuestion;

    TAnsweringLauncher launcher;
    launcher.Answers = {{connections, OfficeActive + "Плеер:p1:802-3-ethernet:\n"}, {devices, DevicesPlayerOff},
        {profile + "o1", OfficeSettings}, {profile + "p1", PlayerSettings}};
    const TNmcliAnswers answers = AskNetworkManager(launcher);
    // The order is part of the contract: the connection list supplies the UUIDs, so it has to come
    // before the profile questions, and those follow the order of its rows.
    EXPECT_EQ(launcher.Asked, (std::vector<std::string>{connections, devices, profile + "o1", profile + "p1"}));
    EXPECT_EQ(answers.Profiles.size(), 2u);
    EXPECT_EQ(answers.Profiles.count("w1"), 0u) << "Wi-Fi's profile is not asked about";

    // A profile question left unanswered (a time-out): no more questions after it.
    TAnsweringLauncher stalled;
    // Both lists are answered but no profile is. The reader must stop after o1 and not ask for p1,
    // so that a stalled nmcli costs one time-out instead of one for each profile.
    stalled.Answers = {{connections, OfficeActive + "Плеер:p1:802-3-ethernet:\n"}, {devices, DevicesPlayerOff}};
    const TNmcliAnswers partial = AskNetworkManager(stalled);
    EXPECT_EQ(stalled.Asked, (std::vector<std::string>{connections, devices, profile + "o1"}));
    EXPECT_TRUE(partial.Profiles.empty());

    // An empty table answers nothing, as on a machine without nmcli. The unanswered connection
    // list ends the questions at once.
    TAnsweringLauncher absent;
    const TNmcliAnswers none = AskNetworkManager(absent);
    EXPECT_EQ(absent.Asked, std::vector<std::string>{connections}) << "without NetworkManager one question is enough";
    EXPECT_FALSE(none.Connections);
}

// On a Russian desktop nmcli says "недоступно" where a script reads "unavailable": the
// player's port, which holds the address and waits for the player, would look linked,
// and one NetworkManager leaves alone would look managed. The profile's Cyrillic name
// comes through intact all the same.
TEST(AskNetworkManager, IsNotFooledByNmcliAnsweringInRussian)
{
    struct TCase {
        const char* Name;
        std::string Devices;
        std::optional<std::string> WaitingPort;
        bool Managed;
    };
    // The first row would lose its waiting port if "unavailable" came back translated, the second
    // would turn to nmcli if "unmanaged" did. The profile holds the required address in both, so
    // the device state alone makes the difference.
    const std::vector<TCase> cases = {
        {"the player's port without carrier", DevicesPlayerOff, "Плеер", true},
        {"the player's port unmanaged", "eno1:ethernet:connected\nenp3s0:ethernet:unmanaged\n", std::nullopt, false},
    };
    for (const auto& check : cases) {
        TAnsweringLauncher launcher;
        launcher.Answers = {{ConnectionsQuestion, OfficeActive + "Плеер:p1:802-3-ethernet:\n"}, {DevicesQuestion, check.Devices},
            {ProfileQuestion + "o1", OfficeSettings}, {ProfileQuestion + "p1", PlayerSettings}};
        const TNmcliAnswers answers = AskNetworkManager(launcher);
        // Four questions: the connections, the devices, and the profiles o1 and p1. The count is
        // checked first because the loop below would pass without a single check on an empty list.
        ASSERT_EQ(launcher.Environments.size(), 4u) << check.Name;
        for (const auto& environment : launcher.Environments)
            EXPECT_EQ(environment, Untranslated) << check.Name;

        EXPECT_EQ(PortWaitingForPlayer(LinuxAdapterRecords({Office, PlayerPort}, answers)), check.WaitingPort) << check.Name;
        TLinuxNetworkFacts facts = FactsOfLook({Office, PlayerPort}, answers);
        EXPECT_EQ(facts.NetworkManagerManagesPort, check.Managed) << check.Name;
        facts.RootTools = RootTools;
        const TAddressChangePlan plan = LinuxAddressChangePlan(facts);
        ASSERT_FALSE(plan.ChangeAddress.empty()) << check.Name;
        // The consequence that matters: a misread state would send the change to the wrong
        // program.
        EXPECT_EQ(plan.ChangeAddress.front().Program, check.Managed ? "nmcli" : "/usr/bin/pkexec") << check.Name;
        ExpectUntranslatedNmcliOnly(plan.ChangeAddress, check.Name);
    }
}

// The check after the change reads the chosen port only: the address on another
// interface, or in a profile that never reaches an unmanaged port, is no success.
TEST(LinuxAdapterRecords, TellWhetherTheChangedPortHoldsTheAddress)
{
    // A copy with the address but still no carrier: an address the kernel lists counts whether or
    // not there is a link.
    TNetworkInterface portWithAddress = PlayerPort;
    portWithAddress.Addresses = {"192.168.1.16"};
    TNetworkInterface wifiWithAddress = WifiCard;
    wifiWithAddress.Addresses = {"192.168.1.16"};
    const std::string playerProfile = "Плеер:p1:802-3-ethernet:\n";
    struct TCase {
        const char* Name;
        std::vector<TNetworkInterface> Interfaces;
        TNmcliAnswers Answers;
        bool Holds;
    };
    // Empty answers leave the kernel's address list as the only source. With NetworkManager in
    // charge, the profile's address counts while the link is missing, since the kernel lists none
    // until then. The third row holds the same profile on an unmanaged port and must fail.
    const std::vector<TCase> cases = {
        {"ip way: the kernel lists the address on the port", {Office, portWithAddress}, {}, true},
        {"ip way: the address is on Wi-Fi", {Office, PlayerPort, wifiWithAddress}, {}, false},
        {"ip way: only an unmanaged port's profile holds it", {Office, PlayerPort},
            {OfficeActive + playerProfile, "eno1:ethernet:connected\nenp3s0:ethernet:unmanaged\n", {{"p1", PlayerSettings}}},
            false},
        {"NetworkManager's way: the profile keeps it until the link comes", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"p1", PlayerSettings}}}, true},
        {"NetworkManager's way: the profile has another address", {Office, PlayerPort},
            {OfficeActive + playerProfile, DevicesPlayerOff, {{"p1", PlayerSettingsOther}}}, false},
    };
    for (const auto& check : cases) {
        const auto records = LinuxAdapterRecords(check.Interfaces, check.Answers);
        // Looks for the kernel's device name, because a record's Name can be the profile's: in the
        // NetworkManager rows this port is called "Плеер".
        auto port = std::find_if(records.begin(), records.end(), [](const auto& record) { return record.Device == "enp3s0"; });
        ASSERT_NE(port, records.end()) << check.Name;
        EXPECT_EQ(HasPlayersAddress(*port), check.Holds) << check.Name;
    }
}

// Copies the value, since the pointer from getenv may not survive a later setenv. An unset
// variable gives nullopt, which stays distinct from one set to an empty text.
std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Puts back what Variable read. A variable that was unset is removed again; setting it to an empty
// text instead would be a different environment for the tests that follow.
void Restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// The real launcher with a stand-in nmcli that answers as the real one does on a Russian
// desktop (LC_ALL=ru_RU.UTF-8, LANGUAGE=ru): translated, unless the locale is C, or
// C.UTF-8 with LANGUAGE empty; with "?" for Cyrillic in the plain C locale.
TEST(AskNetworkManager, GivesTheRealNmcliItsWordsUntranslatedAndTheNamesIntact)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder. The
    // removal that follows clears what an earlier run with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("quarnel-nmcli-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        // The inner block closes the script before it is used: the text has to be flushed to disk,
        // and Linux refuses to execute a file that is still open for writing.
        std::ofstream script(folder / "nmcli");
        // The case on "$LC_ALL:$LANGUAGE" gives English for "C:" with any language, but for
        // "C.UTF-8:" only when nothing follows the colon. Questions are matched against the joined
        // arguments, so a changed field list falls through to "exit 1" and counts as unanswered.
        // The profile's text stops after the interface name, as older answers do.
        script << "#!/bin/sh\n"
                  "off='недоступно'; on='подключено'; name='Плеер'\n"
                  "case \"$LC_ALL:$LANGUAGE\" in C:* | C.UTF-8:) off=unavailable on=connected ;; esac\n"
                  "[ \"$LC_ALL\" = C ] && name=$(printf '%s' \"$name\" | tr -c 'a-z' '?')\n"
                  "case \"$*\" in\n"
                  "'-t -f NAME,UUID,TYPE,DEVICE connection show') printf '%s:p1:802-3-ethernet:\\n' \"$name\" ;;\n"
                  "'-t -f DEVICE,TYPE,STATE device') printf 'eno1:ethernet:%s\\nenp3s0:ethernet:%s\\n' \"$on\" \"$off\" ;;\n"
                  "*' uuid p1') printf 'ipv4.method:manual\\nipv4.addresses:192.168.1.16/24\\nipv4.gateway:\\n"
                  "connection.interface-name:enp3s0\\n' ;;\n"
                  "*) exit 1 ;;\n"
                  "esac\n";
    }
    // A newly written file has no execute permission, and without it the script could not be
    // started as a program.
    fs::permissions(folder / "nmcli", fs::perms::owner_all);
    // The old values have to be read before the first setenv below overwrites them.
    const std::optional<std::string> oldPath = Variable("PATH");
    const std::optional<std::string> oldLocale = Variable("LC_ALL");
    const std::optional<std::string> oldLanguage = Variable("LANGUAGE");
    // The script's folder goes first, so it is found ahead of an installed nmcli. The rest of the
    // path stays, because the script itself calls tr.
    setenv("PATH", (folder.string() + ":" + oldPath.value_or("/usr/bin:/bin")).c_str(), 1);
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    setenv("LANGUAGE", "ru", 1);
    // The questions have to be asked while the changed environment is in force, since the launched
    // program inherits it except where the reader overrides it. The launcher is a temporary that
    // lives until this statement ends, and the answers are kept as a value.
    const TNmcliAnswers answers = AskNetworkManager(*MakeSystemLauncher());
    // The environment and the folder are put back before the first ASSERT, which would otherwise
    // leave the test early and pass the Russian locale on to the tests after it.
    Restore("PATH", oldPath);
    Restore("LC_ALL", oldLocale);
    Restore("LANGUAGE", oldLanguage);
    fs::remove_all(folder);

    ASSERT_TRUE(answers.Devices.has_value());
    // The script would have answered "подключено" and "недоступно" under the locale set above, so
    // English words prove that the reader's own variables reached the process.
    EXPECT_EQ(*answers.Devices, "eno1:ethernet:connected\nenp3s0:ethernet:unavailable\n");
    // Covers the other half: in the plain C locale the name would have come back as question
    // marks, though the states would have been right.
    EXPECT_EQ(PortWaitingForPlayer(LinuxAdapterRecords({Office, PlayerPort}, answers)), std::optional<std::string>("Плеер"));
}

#ifdef __linux__
// The players' address or network on Wi-Fi, a bridge or a port without link is named
// by the picture's strays, as on Windows; loopback and interfaces without an address are
// not in it, and none of the others is ever a candidate.
TEST(LinuxBenchAdapters, NameWhereElseThePlayersAddressSits)
{
    // Holds exactly the players' address, while the bridge holds another one of the same network,
    // 192.168.1.40. Both have to be reported.
    const TNetworkInterface homeWifi{"wlp2s0", 4, 1, true, true, true, {"192.168.1.16"}};
    const TNetworkInterface bridge{"virbr0", 7, 1, false, false, true, {"192.168.1.40"}};
    const TNetworkInterface loopback{"lo", 1, 772, false, false, true, {"127.0.0.1"}};
    const TNetworkInterface quietBridge{"br-lab", 8, 1, false, false, false, {}};
    // A copy with carrier but without an address: a player that is switched on and not configured
    // yet.
    TNetworkInterface player = PlayerPort;
    player.Carrier = true;
    // The player's port stands third here, yet it is expected first in the result, so the wired
    // records must come ahead of the others whatever the order of the interfaces.
    const std::vector<TNetworkInterface> interfaces = {loopback, homeWifi, player, bridge, quietBridge};
    const std::vector<TAdapterRecord> adapters = LinuxBenchAdapters(interfaces, {});
    // Five interfaces give three records: loopback is left out although it has an address, and
    // br-lab because it has none. The check also guards the indexing below.
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].Name, "enp3s0");
    EXPECT_TRUE(adapters[0].PhysicalWired);
    EXPECT_FALSE(adapters[1].PhysicalWired);
    EXPECT_FALSE(adapters[2].PhysicalWired);
    const TBenchSnapshot picture = DrawBench(adapters, {"192.168.1.16"}, std::nullopt, true, {});
    ASSERT_TRUE(picture.PlayersPort());
    EXPECT_EQ(picture.PlayersPort()->Name, "enp3s0");
    EXPECT_EQ(picture.Choice.Candidates, std::vector<std::string>{"enp3s0"});
    // The strays name the device and the address found there, in the order of the interfaces. The
    // player's own port is not among them.
    EXPECT_EQ(picture.Strays, (std::vector<TStrayAddress>{{"wlp2s0", "192.168.1.16"}, {"virbr0", "192.168.1.40"}}));
}

// Reads the interfaces of the machine the test runs on, so it relies on nothing but a loopback
// named "lo".
TEST(ListNetworkInterfaces, SeesLoopbackAsNoWiredPort)
{
    auto interfaces = ListNetworkInterfaces();
    auto loopback
        = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& candidate) { return candidate.Name == "lo"; });
    // Stops here if there is no "lo", because the checks below dereference the iterator.
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_EQ(loopback->HardwareType, 772);
    EXPECT_GT(loopback->Index, 0);
    EXPECT_FALSE(loopback->Physical);
    // Carries the real list one step further: loopback must not turn up among the wired records,
    // whatever other interfaces the machine has.
    for (const auto& record : LinuxAdapterRecords(interfaces, {}))
        EXPECT_NE(record.Device, "lo");
}
#endif

} // namespace
} // namespace quarnel
