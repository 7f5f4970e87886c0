/*
 * Checks how a reading of Windows Firewall becomes a verdict on whether a player's UDP requests to
 * port 69 reach this program, and which Russian lines the user then sees. Small builders make
 * TFirewallFacts, tables pair them with the expected flags and lines, and JudgeFirewallFacts is
 * run on them with a program path and a path spelling. The button's netsh commands are checked in
 * a loop: judge, carry the commands out on the facts in memory, judge again. The Windows branch at
 * the end reads the real firewall, spells real paths and feeds the condition reader a fake COM
 * rule; elsewhere a single test checks that the system verdict stays silent.
 */
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/FirewallRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>

#include <netfw.h>
#include <oleauto.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#endif

namespace quarnel {
namespace {

// The three are bits, with the values of the Windows profile constants, so one number can name
// several networks: Private | Public is 6. Rules carry such a mask, and so does the set of
// profiles in use.
constexpr long Domain = 1;
constexpr long Private = 2;
constexpr long Public = 4;

// Holds Cyrillic letters and a folder name long enough to have an 8.3 form, so the rows on letter
// case and on short names can use the same program as the rest. The rule builders and the verdict
// cases fall back on it when no path is given.
const std::string ProgramPath = "C:\\Users\\Техник\\Desktop\\quarnel-1.0-windows-x64\\quarnel.exe";
// Lies under the folder that %ProgramFiles% stands for in TableSpelling, which the rows on
// variables need.
const std::string InstalledPath = "C:\\Program Files\\quarnel\\quarnel.exe";

// Windows' spelling of paths, for the paths these tables use: two variables, and the 8.3
// names a FAT-formatted or older NTFS volume gives.
TPathSpelling TableSpelling()
{
    // Both hooks are answered from tables in memory, so the rows on paths give the same result on
    // a machine without Windows.
    TPathSpelling spelling;
    // Takes the path by value because it is changed in place. "%ProgramFiles%\quarnel\quarnel.exe"
    // comes out as InstalledPath; a path without a known variable comes back as it was. The search
    // minds letter case, so rows have to spell the variables as the table does.
    spelling.ExpandEnvironment = [](std::string path) {
        const std::map<std::string, std::string> variables
            = {{"%ProgramFiles%", "C:\\Program Files"}, {"%USERPROFILE%", "C:\\Users\\Техник"}};
        for (const auto& [variable, value] : variables) {
            if (const auto at = path.find(variable); at != std::string::npos)
                path.replace(at, variable.size(), value);
        }
        return path;
    };
    // Looks up the whole path, not its parts: a short name counts when the entire path stands in
    // the table. Any other path is returned unchanged, which is also what the Windows spelling
    // does for a file that does not exist.
    spelling.LongName = [](const std::string& path) {
        const std::map<std::string, std::string> longNames = {
            {"C:\\PROGRA~1\\quarnel\\quarnel.exe", InstalledPath},
            {"C:\\Users\\9F2C~1\\Desktop\\QUARNE~1.0-W\\quarnel.exe", ProgramPath},
        };
        const auto found = longNames.find(path);
        return found == longNames.end() ? path : found->second;
    };
    return spelling;
}

// The rule that the "IP адрес" button adds, and the ones Windows' first prompt leaves.
TFirewallRuleFacts LoadersRule(const std::string& path = ProgramPath)
{
    // Sets just the name, program, protocol and remote addresses. The rest stays at the struct's
    // defaults, and the row "the loader's own rule" expects these to be open enough to let the
    // player in. An empty path makes it a rule of every program.
    TFirewallRuleFacts rule;
    rule.Name = FirewallRuleName;
    rule.ApplicationName = path;
    rule.Protocol = UdpProtocol;
    rule.RemoteAddresses = "LocalSubnet";
    return rule;
}
TFirewallRuleFacts PromptRule(bool blocks, long profiles, const std::string& path = ProgramPath)
{
    // No protocol is set: the row "allowed on Private and Public, any protocol" rests on the
    // default covering UDP. Unlike LoadersRule it takes its profiles from the caller, because the
    // prompt may allow one network and block another.
    TFirewallRuleFacts rule;
    rule.Name = "quarnel.exe";
    rule.ApplicationName = path;
    rule.Blocks = blocks;
    rule.Profiles = profiles;
    return rule;
}
// Changes a copy and returns it, so a row can vary one field of a ready rule in place and the rows
// stay independent of one another. The overload for whole facts further down works the same way.
template <typename Change> TFirewallRuleFacts With(TFirewallRuleFacts rule, Change change)
{
    change(rule);
    return rule;
}

// The profiles' own settings are left at their defaults, which the rows take as firewall on,
// inbound blocked and "block all" off. That is why facts without rules are expected to keep the
// player out.
TFirewallFacts Facts(long current, std::vector<TFirewallRuleFacts> rules)
{
    TFirewallFacts facts;
    facts.CurrentProfiles = current;
    facts.InboundRules = std::move(rules);
    return facts;
}
// Overload for whole facts; calls may be nested, as in the row that first switches two profiles
// off and then sets "block all" on one of them.
template <typename Change> TFirewallFacts With(TFirewallFacts facts, Change change)
{
    change(facts);
    return facts;
}

// Windows Firewall switched off in the given profiles.
auto OffOn(long profiles)
{
    // Returns a change to be passed to With. The mask is captured by value, since the lambda
    // outlives this call. With Private | Public (6) two profiles are switched off and Domain, bit
    // 1, is left on.
    return [profiles](TFirewallFacts& facts) {
        for (TFirewallProfile profile : FirewallProfiles) {
            if (profiles & ProfileBit(profile))
                facts.Of(profile).Enabled = false;
        }
    };
}

// The network is handed in as an adjective already in the right case, such as «частной». The
// sentence ends in a colon, so BlocksAllInboundPath has to follow it in the expected lines.
std::string BlocksAllInbound(const char* network)
{
    return std::string("Брандмауэр Windows блокирует все входящие подключения в ") + network
        + " сети, и запросы плеера не дойдут, какое бы правило их ни разрешало. Снимите для этой сети флажок:";
}
// Said once, after the networks' lines: the way to the setting, on a line of its own.
const std::string BlocksAllInboundPath
    = "Путь: Win+R → firewall.cpl → «Включение и отключение брандмауэра…» → «Блокировать все входящие подключения…».";
// For a blocking rule that names no program. The button's delete command picks rules by program
// path and would leave this one standing, so the user is given its name and the way to switch it
// off.
std::string ForeignRule(const std::string& name)
{
    return "Правило брандмауэра Windows «" + name
        + "» не пропустит запросы плеера: нажмите Win+R, введите wf.msc и отключите это правило в разделе «Правила для "
          "входящих подключений».";
}
// What the button mends is the form's line, which follows this one.
const std::string PressTheButton = "Брандмауэр Windows не пропустит запросы плеера к этой программе.";
// Each line short enough for the log's pane: what blocks, then whom to ask.
const std::vector<std::string> GroupPolicy
    = {"Брандмауэр Windows не пропустит запросы плеера к этой программе, а его правилами управляет групповая политика "
       "домена, так что кнопка «IP адрес» тут не поможет.",
        "Попросите администратора сети разрешить этой программе (всей программе, не одному порту 69) входящие подключения "
        "по UDP из локальной сети."};
// A block rule outweighs any allowing: wf.msc's rules are where it is deleted; each step's
// way through the console on a line of its own.
const std::vector<std::string> ByHand
    = {"Брандмауэр Windows по-прежнему не пропускает запросы плеера к этой программе: удалите её запрещающие правила и "
       "создайте разрешающее.",
        "1) Win+R → wf.msc → «Правила для входящих подключений» → правила этой программы с действием «Блокировать» → "
        "«Удалить».",
        "2) Там же «Создать правило…» → «Для программы» → путь к этой программе → «Разрешить подключение» → профили "
        "«Доменный», «Частный» и «Публичный»."};

// Takes the first list by value, so a shared constant such as ByHand is copied and not lengthened
// for the cases after it.
std::vector<std::string> Joined(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// One row: the facts going in and the whole verdict expected. The rows are filled by position, so
// a new field belongs at the end with a default, as Program has, or the existing rows shift.
struct TVerdictCase {
    const char* Name;
    TFirewallFacts Facts;
    bool KeepsPlayersOut;
    // May be true beside a line about something the button leaves alone: with a missing rule on
    // Public and "block all" on Private, both are reported and the button still has its part to
    // mend.
    bool ButtonMends;
    // Compared as a whole list, so order counts: the line about the button comes first, then the
    // networks that block everything, then the path to that setting.
    std::vector<std::string> Lines;
    std::string Program = ProgramPath;
};

// Public is judged whatever network is in use, and the profiles in use are judged beside it. So an
// allow rule for Private alone fails on a Private network, because Public has none, while "block
// all" on Domain does no harm as long as Domain is not in use.
TEST(JudgeFirewallFacts, JudgesThePublicProfileTheCableGetsAndEveryProfileInUse)
{
    // A function that makes a change: given the profile, it returns the lambda that With applies
    // to the facts.
    const auto blockAllOn
        = [](TFirewallProfile profile) { return [profile](TFirewallFacts& facts) { facts.Of(profile).BlockAllInbound = true; }; };
    // Turns the default action over in every profile. The default decides where no rule matches,
    // so empty facts now let the player in, while a matching block rule still keeps him out.
    const auto defaultAllows = [](TFirewallFacts& facts) {
        for (auto& settings : facts.Profiles)
            settings.DefaultInboundBlocks = false;
    };
    // Covers all profiles and leaves the rest of its scope open, so its program path is the one
    // thing that can keep it from counting.
    const TFirewallRuleFacts otherProgramsBlock = PromptRule(true, AllProfiles, "C:\\Games\\game.exe");
    const std::vector<TVerdictCase> cases = {
        // What the start-up used to call open.
        {"the first prompt's defaults: allowed on Private, blocked on Public, office network Private",
            Facts(Private, {PromptRule(false, Private), PromptRule(true, Public)}), true, true, {PressTheButton}},
        {"the first prompt answered for Private only: no rule for Public", Facts(Private, {PromptRule(false, Private)}), true,
            true, {PressTheButton}},
        {"allowed on the domain profile only, at the office", Facts(Domain, {PromptRule(false, Domain)}), true, true,
            {PressTheButton}},
        {"allowed for TCP only", Facts(Public, {With(LoadersRule(), [](auto& r) { r.Protocol = TcpProtocol; })}), true, true,
            {PressTheButton}},
        {"allowed from another subnet only",
            Facts(Public, {With(LoadersRule(), [](auto& r) { r.RemoteAddresses = "192.168.0.0/255.255.255.0"; })}), true, true,
            {PressTheButton}},
        {"allowed from half the players' subnet",
            Facts(Public, {With(LoadersRule(), [](auto& r) { r.RemoteAddresses = "192.168.1.0/25"; })}), true, true,
            {PressTheButton}},
        {"allowed on another local port", Facts(Public, {With(LoadersRule(), [](auto& r) { r.LocalPorts = "6969"; })}), true,
            true, {PressTheButton}},
        {"allowed from the players' TFTP port only: they ask from any port",
            Facts(Public, {With(LoadersRule(), [](auto& r) { r.RemotePorts = "69"; })}), true, true, {PressTheButton}},
        {"allowed over Wi-Fi only", Facts(Public, {With(LoadersRule(), [](auto& r) { r.InterfaceTypes = "Wireless"; })}), true,
            true, {PressTheButton}},
        {"allowed to another local address",
            Facts(Public, {With(LoadersRule(), [](auto& r) { r.LocalAddresses = "192.168.1.17"; })}), true, true,
            {PressTheButton}},
        {"the allow rule switched off", Facts(Public, {With(LoadersRule(), [](auto& r) { r.Enabled = false; })}), true, true,
            {PressTheButton}},
        {"no rule at all", Facts(Public, {}), true, true, {PressTheButton}},
        {"a block rule beats the loader's own allow rule", Facts(Public, {LoadersRule(), PromptRule(true, Public)}), true, true,
            {PressTheButton}},
        {"a block rule for UDP 69 only still beats it",
            Facts(Public,
                {LoadersRule(),
                    With(PromptRule(true, Public),
                        [](auto& r) {
                            // Narrows the prompt's block rule to UDP and, on the next line, to the
                            // port that TFTP requests go to. A block this narrow still wins over
                            // the loader's allow rule, since it hits just what the player sends.
                            r.Protocol = UdpProtocol;
                            r.LocalPorts = "69";
                        })}),
            true, true, {PressTheButton}},
        // What lets the player in.
        {"the loader's own rule", Facts(Public, {LoadersRule()}), false, false, {}},
        {"the loader's rule, office network Private", Facts(Private, {LoadersRule()}), false, false, {}},
        {"allowed on Private and Public, any protocol", Facts(Private, {PromptRule(false, Private | Public)}), false, false, {}},
        {"allowed for ports 60-70 from a wider range",
            Facts(Public,
                {With(LoadersRule(),
                    [](auto& r) {
                        // Port 69 lies inside the range 60-70; the separate entry 53 must not
                        // disturb that.
                        r.LocalPorts = "53,60-70";
                        r.RemoteAddresses = "10.0.0.0/8,192.168.0.0-192.168.3.255";
                        // The cable is a Lan interface, so a list that has Lan among its types
                        // covers it.
                        r.InterfaceTypes = "Lan,Wireless";
                    })}),
            false, false, {}},
        {"allowed from the subnet in two halves",
            Facts(Public, {With(LoadersRule(), [](auto& r) { r.RemoteAddresses = "192.168.1.0/25,192.168.1.128/25"; })}), false,
            false, {}},
        {"a TCP block rule does not stop TFTP",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.Protocol = TcpProtocol; })}), false,
            false, {}},
        {"a block rule for another subnet does not reach the player",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.RemoteAddresses = "10.0.0.0/8"; })}),
            false, false, {}},
        {"a disabled block rule does not count",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.Enabled = false; })}), false, false, {}},
        {"a block rule on Private while the cable and the office are Public",
            Facts(Public, {LoadersRule(), PromptRule(true, Private)}), false, false, {}},
        {"another program's block rule", Facts(Public, {LoadersRule(), otherProgramsBlock}), false, false, {}},
        {"another program's allow rule does not let this one in",
            Facts(Public, {LoadersRule("C:\\Users\\Техник\\Desktop\\quarnel-0.9\\quarnel.exe")}), true, true, {PressTheButton}},
        {"a port rule of every program lets UDP 69 in",
            Facts(Public,
                {With(LoadersRule(""),
                    [](auto& r) {
                        // Built with an empty path, so it applies to whatever program listens. It
                        // no longer bears the loader's name: its scope has to carry the verdict.
                        r.Name = "TFTP";
                        r.LocalPorts = "69";
                    })}),
            false, false, {}},
        // Paths as Windows compares them.
        {"a block rule under %ProgramFiles%",
            Facts(Public, {LoadersRule(InstalledPath), PromptRule(true, Public, "%ProgramFiles%\\quarnel\\quarnel.exe")}), true,
            true, {PressTheButton}, InstalledPath},
        {"the program started by its 8.3 name, the rule under %ProgramFiles%",
            Facts(Public, {LoadersRule("%ProgramFiles%\\quarnel\\quarnel.exe")}), false, false, {},
            "C:\\PROGRA~1\\quarnel\\quarnel.exe"},
        {"an allow rule under %USERPROFILE%",
            Facts(Public, {LoadersRule("%USERPROFILE%\\Desktop\\quarnel-1.0-windows-x64\\quarnel.exe")}), false, false, {}},
        {"an allow rule with the 8.3 name", Facts(Public, {LoadersRule("C:\\Users\\9F2C~1\\Desktop\\QUARNE~1.0-W\\quarnel.exe")}),
            false, false, {}},
        {"a block rule in capitals, Cyrillic too",
            Facts(Public,
                {LoadersRule(), PromptRule(true, Public, "c:\\USERS\\ТЕХНИК\\desktop\\QUARNEL-1.0-WINDOWS-X64\\Quarnel.EXE")}),
            true, true, {PressTheButton}},
        // The user's own settings: said plainly, never changed by the button.
        {"block all incoming connections on Public", With(Facts(Private, {LoadersRule()}), blockAllOn(TFirewallProfile::Public)),
            true, false, {BlocksAllInbound("общественной"), BlocksAllInboundPath}},
        {"block all incoming on Private, in use, and a rule to mend on Public",
            With(Facts(Private, {PromptRule(false, Private)}), blockAllOn(TFirewallProfile::Private)), true, true,
            {PressTheButton, BlocksAllInbound("частной"), BlocksAllInboundPath}},
        {"block all incoming on Domain, not in use", With(Facts(Public, {LoadersRule()}), blockAllOn(TFirewallProfile::Domain)),
            false, false, {}},
        {"a port rule of every program blocks UDP",
            Facts(Public,
                {LoadersRule(),
                    With(PromptRule(true, Public, ""),
                        [](auto& r) {
                            // The name has to match the one in the expected line, because the
                            // verdict quotes the blocking rule so that the user can find it in the
                            // console.
                            r.Name = "Запрет UDP";
                            r.Protocol = UdpProtocol;
                        })}),
            true, false, {ForeignRule("Запрет UDP")}},
        {"a domain's group policy over the rules: the button cannot help",
            With(Facts(Domain, {PromptRule(false, Domain)}), [](auto& f) { f.LocalRulesOverridden = true; }), true, false,
            GroupPolicy},
        {"a domain's group policy, the player let in by a rule it gives",
            With(Facts(Domain, {LoadersRule("")}), [](auto& f) { f.LocalRulesOverridden = true; }), false, false, {}},
        // The default inbound action.
        {"inbound allowed by default, no rule", With(Facts(Public, {}), defaultAllows), false, false, {}},
        {"inbound allowed by default, but a block rule", With(Facts(Public, {PromptRule(true, Public)}), defaultAllows), true,
            true, {PressTheButton}},
        {"off on Domain, a profile not in use", With(Facts(Public, {LoadersRule()}), OffOn(Domain)), false, false, {}},
        // Conditions the reading does not weigh: an allow rule with one lets nobody in for
        // sure, a block rule with one may still catch the player.
        {"the loader's rule narrowed to named interfaces or users",
            Facts(Public, {With(LoadersRule(), [](auto& r) { r.UnweighedCondition = true; })}), true, true, {PressTheButton}},
        {"a port rule of every program narrowed to an owner",
            Facts(Public,
                {With(LoadersRule(""),
                    [](auto& r) {
                        // The same port rule that lets the player in further up; with the
                        // condition set two lines below, it no longer counts as letting him in.
                        r.Name = "TFTP";
                        r.LocalPorts = "69";
                        // An unweighed condition pulls both ways toward caution: it takes an allow
                        // rule out of the reckoning but leaves a block rule in, as the next row
                        // shows.
                        r.UnweighedCondition = true;
                    })}),
            true, true, {PressTheButton}},
        {"a block rule with a condition still blocks",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.UnweighedCondition = true; })}), true,
            true, {PressTheButton}},
        // A block rule counts unless its scope plainly leaves the player out.
        {"a block rule for the Internet keyword may catch the player",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.RemoteAddresses = "Internet"; })}), true,
            true, {PressTheButton}},
        {"a block rule of every program for an unknown interface type",
            Facts(Public,
                {LoadersRule(),
                    With(PromptRule(true, Public, ""),
                        [](auto& r) {
                            // No program is named, so the verdict must quote this rule and not
                            // offer the button.
                            r.Name = "Неизвестный тип";
                            // A type the judge does not know cannot be shown to leave the cable
                            // out, so the block counts. "Wireless", which it does know, leaves the
                            // cable out in a row further down.
                            r.InterfaceTypes = "Mobile";
                        })}),
            true, false, {ForeignRule("Неизвестный тип")}},
        {"a block rule on a port it cannot read",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.LocalPorts = "69x"; })}), true, true,
            {PressTheButton}},
        {"a block rule for IPv6 only leaves the player out",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.RemoteAddresses = "fe80::/64"; })}),
            false, false, {}},
        {"a block rule for the PC's DNS and DHCP servers leaves the player out",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.RemoteAddresses = "DNS,DHCP"; })}),
            false, false, {}},
        {"a block rule for Wi-Fi only leaves the cable out",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.InterfaceTypes = "Wireless"; })}),
            false, false, {}},
        {"a block rule for the Ply2Disc port keyword leaves port 69 out",
            Facts(Public, {LoadersRule(), With(PromptRule(true, Public), [](auto& r) { r.LocalPorts = "Ply2Disc"; })}), false,
            false, {}},
    };
    // The checks are EXPECTs and carry the row's name, so one failing row does not hide those
    // after it.
    for (const auto& check : cases) {
        // The program path comes from the row: two rows use the installed program, one of them by
        // its 8.3 name, and the others leave it at ProgramPath.
        const TFirewallVerdict judged = JudgeFirewallFacts(check.Facts, check.Program, TableSpelling());
        // Known says that Windows Firewall itself decides in the profiles judged, not that the
        // player gets through. It holds for the blocked rows too, and for the one where the
        // firewall is off on a profile that is not in use.
        EXPECT_TRUE(judged.Known) << check.Name;
        EXPECT_EQ(judged.KeepsPlayersOut, check.KeepsPlayersOut) << check.Name;
        EXPECT_EQ(judged.ButtonMends, check.ButtonMends) << check.Name;
        EXPECT_EQ(judged.Lines, check.Lines) << check.Name;
    }
}

// The flag picks the plural ending for two or more networks: «доменной» goes with « сети»,
// «частной и общественной» with « сетях». The caller joins the adjectives itself.
std::string FirewallOff(const std::string& networks, bool many = false)
{
    return "Брандмауэр Windows выключен в " + networks + (many ? " сетях" : " сети")
        + ", и пропустит ли запросы плеера, решает другой брандмауэр, часто антивирусный: если плеер не найдёт программу, "
          "разрешите в нём этой программе (всей программе, не одному порту 69) входящие подключения по UDP из сети 192.168.1.x.";
}

// Windows turns its firewall off where another one has taken over: whether the player
// gets through is then that one's to say, and the verdict never claims it does.
TEST(JudgeFirewallFacts, LeavesAProfileWithWindowsFirewallOffToAnotherFirewall)
{
    // In a profile whose firewall is off, neither a leftover block rule nor the "block all"
    // setting counts against the player. A profile that is still on is judged as usual, so one
    // verdict can hold both the button's line and the one about another firewall. "Off everywhere"
    // names three networks though two are in use, since Public is judged as well.
    const std::vector<TVerdictCase> cases = {
        {"off on Public, a block rule left behind", With(Facts(Public, {PromptRule(true, Public)}), OffOn(Public)), false, false,
            {FirewallOff("общественной")}},
        {"off on Public, the loader's rule in place", With(Facts(Public, {LoadersRule()}), OffOn(Public)), false, false,
            {FirewallOff("общественной")}},
        {"off on Public, on and blocking on Private in use", With(Facts(Private, {PromptRule(true, AllProfiles)}), OffOn(Public)),
            true, true, {PressTheButton, FirewallOff("общественной")}},
        {"off on Domain in use, the loader's rule on Public", With(Facts(Domain, {LoadersRule()}), OffOn(Domain)), false, false,
            {FirewallOff("доменной")}},
        {"off everywhere", With(Facts(Domain | Private, {}), OffOn(AllProfiles)), false, false,
            {FirewallOff("доменной, частной и общественной", true)}},
        {"off on Private and Public, block all incoming left set",
            With(With(Facts(Private, {}), OffOn(Private | Public)),
                [](auto& f) { f.Of(TFirewallProfile::Public).BlockAllInbound = true; }),
            false, false, {FirewallOff("частной и общественной", true)}},
    };
    for (const auto& check : cases) {
        const TFirewallVerdict judged = JudgeFirewallFacts(check.Facts, check.Program, TableSpelling());
        // One judged profile that is off is enough to make the verdict unknown, even in the row
        // where another profile is found to block the player.
        EXPECT_FALSE(judged.Known) << check.Name;
        EXPECT_EQ(judged.KeepsPlayersOut, check.KeepsPlayersOut) << check.Name;
        EXPECT_EQ(judged.ButtonMends, check.ButtonMends) << check.Name;
        EXPECT_EQ(judged.Lines, check.Lines) << check.Name;
        // Drawn again after the button: still another firewall's to say, never «opened».
        const auto after = FirewallOutcomeLines(judged);
        // The guard keeps back() from being called on an empty list, so an outcome without lines
        // shows up as a failed comparison and not as undefined behaviour.
        EXPECT_EQ(after.empty() ? std::string() : after.back(), check.Lines.back()) << check.Name;
        // Known is false here and KeepsPlayersOut mostly is too, so an outcome that looked at the
        // second flag alone would wrongly report the firewall as opened.
        EXPECT_EQ(std::count(after.begin(), after.end(), std::string(AddressTexts::FirewallOpened)), 0) << check.Name;
    }
}

// An answer that could not be read counts the same as a condition that is set. Otherwise a
// narrowed allow rule whose details were untold would pass for an open one, and the player would
// be reported as let in.
TEST(HasUnweighedCondition, EveryConditionBeyondTheScopeOrUntoldNarrowsTheRule)
{
    // Starts from plain conditions and changes a single field, so each row shows that its field is
    // enough by itself.
    const auto with = [](auto change) {
        TFirewallRuleConditions conditions;
        change(conditions);
        return conditions;
    };
    // An empty optional means that the rule did not tell; a filled one holds what it said.
    // Interfaces, owner and IPsec flags are tried in both forms.
    const std::vector<std::pair<const char*, TFirewallRuleConditions>> narrowing = {
        {"named interfaces", with([](auto& c) { c.NamedInterfaces = 1; })},
        {"interfaces untold", with([](auto& c) { c.NamedInterfaces = std::nullopt; })},
        {"an app package", with([](auto& c) { c.AppPackageId = "S-1-15-2-1"; })},
        {"an owner", with([](auto& c) { c.UserOwner = "S-1-5-21-1-2-3-1001"; })},
        {"authorised local users", with([](auto& c) { c.LocalUsers = "O:LSD:(A;;CC;;;S-1-5-21-1)"; })},
        {"authorised remote users", with([](auto& c) { c.RemoteUsers = "O:LSD:(A;;CC;;;AU)"; })},
        {"authorised remote machines", with([](auto& c) { c.RemoteMachines = "O:LSD:(A;;CC;;;DC)"; })},
        {"an owner untold", with([](auto& c) { c.UserOwner = std::nullopt; })},
        {"IPsec demanded", with([](auto& c) { c.SecureFlags = 1; })},
        {"IPsec flags untold", with([](auto& c) { c.SecureFlags = std::nullopt; })},
    };
    // The baseline for the table: if default conditions already counted as narrowing, the rows
    // below would pass without proving anything.
    EXPECT_FALSE(HasUnweighedCondition(TFirewallRuleConditions{})) << "a plain rule";
    for (const auto& [name, conditions] : narrowing)
        EXPECT_TRUE(HasUnweighedCondition(conditions)) << name;
}

TEST(AddressList, HoldsThePlayersSubnetInTheFirewallsOwnSyntax)
{
    struct TCase {
        const char* List;
        // Certain cover of the subnet from .0 to .255, by one entry or by several together.
        bool Holds;
        bool Touches;
    };
    const std::vector<TCase> cases = {
        {"*", true, true},
        {"", true, true},
        {"LocalSubnet", true, true},
        {"localsubnet", true, true},
        {"192.168.1.0/24", true, true},
        {"192.168.1.0/255.255.255.0", true, true},
        {"192.168.1.77/24", true, true},
        {"192.168.0.0/16", true, true},
        {"0.0.0.0/0", true, true},
        {"192.168.0.0-192.168.1.255", true, true},
        {" 10.0.0.0/8 , 192.168.1.0/24 ", true, true},
        {"192.168.1.0/25,192.168.1.128/25", true, true},
        {"192.168.1.128/25,192.168.1.0-192.168.1.130", true, true},
        {"192.168.1.0/25", false, true},
        {"192.168.1.0/25,192.168.1.129-192.168.1.255", false, true},
        {"192.168.1.20", false, true},
        {"192.168.1.255-192.168.2.10", false, true},
        {"192.168.0.0/24", false, false},
        {"10.0.0.0/8", false, false},
        // What the reading cannot place plainly holds nothing, but may hold anything.
        {"192.168.2.0-192.168.1.0", false, true},
        {"Internet", false, true},
        {"Intranet,PlayToDevice", false, true},
        {"192.168.1.300", false, true},
        {"192.168.1.0/33", false, true},
        {"192.168.1.0/255.0.255.0", false, true},
        {"192.168.1", false, true},
        // The PC's own servers and IPv6 are never a player.
        {"DefaultGateway,DNS,DHCP,WINS", false, false},
        {"fe80::/64", false, false},
        {"fe80::/64,10.0.0.0/8", false, false},
    };
    // The raw list is printed on failure, since the rows have no names of their own.
    for (const auto& check : cases) {
        EXPECT_EQ(AddressListHoldsPlayersSubnet(check.List), check.Holds) << check.List;
        EXPECT_EQ(AddressListTouchesPlayersSubnet(check.List), check.Touches) << check.List;
    }
}

// Block and allow rules are matched to the program by path, so a letter that fails to fold would
// make the judge overlook a rule of this very program.
TEST(EqualIgnoringCase, FoldsTheLettersOfProgramPaths)
{
    struct TCase {
        std::string A;
        std::string B;
        bool Equal;
    };
    // Letters that merely look alike or are related stay different: Ё is not Е, and a Latin x is
    // not a Cyrillic х. The last two rows are bytes that are not valid UTF-8: equal bytes have to
    // stay equal, and different ones must not fall together as one unreadable character.
    const std::vector<TCase> cases = {
        {"C:\\Program Files\\quarnel.exe", "c:\\PROGRAM FILES\\QUARNEL.EXE", true},
        {"C:\\Users\\Техник\\Ёлка", "C:\\USERS\\ТЕХНИК\\ЁЛКА", true},
        {"D:\\Прошивки\\Загрузчик", "d:\\прошивки\\загрузчик", true},
        {"C:\\Users\\Łukasz\\Ångström", "c:\\users\\łukasz\\ångström", true},
        {"C:\\Users\\Čeněk Dvořák", "C:\\USERS\\ČENĚK DVOŘÁK", true},
        {"C:\\Users\\Ελένη", "C:\\USERS\\ΕΛΈΝΗ", false}, // accented capitals are letters of their own
        {"C:\\Users\\ελενη", "C:\\USERS\\ΕΛΕΝΗ", true},
        {"C:\\Техник", "C:\\Техники", false},
        {"C:\\Техник", "C:\\Тexник", false}, // a Latin x among Cyrillic letters
        {"C:\\Ёлка", "C:\\Елка", false},
        {"\xff\xfe", "\xff\xfe", true},
        {"\xff", "\xfe", false},
    };
    for (const auto& check : cases)
        EXPECT_EQ(EqualIgnoringCase(check.A, check.B), check.Equal) << check.A << " / " << check.B;
}

// The button's commands as the firewall carries them out, for the few parameters they use.
void ApplyNetshCommand(TFirewallFacts& facts, const std::string& command, const TPathSpelling& spelling)
{
    // The command is split into name=value pairs and plain words; the first four words tell a
    // delete from an add, and the pairs fill or select the rules in facts. The function returns
    // void because ASSERT needs that, and a failed ASSERT leaves this function alone, not the test
    // that called it.
    std::map<std::string, std::string> values;
    std::vector<std::string> words;
    // The header has no increment: the blank branch and the inner loop move the position on
    // themselves.
    for (std::size_t at = 0; at < command.size();) {
        if (command[at] == ' ') {
            ++at;
            continue;
        }
        std::string word;
        bool quoted = false;
        // A quote may open in the middle of a word and is itself left out. So program="C:\Program
        // Files\quarnel\quarnel.exe" stays one word despite its blank, and the word ends at the
        // first blank outside quotes.
        for (; at < command.size() && (quoted || command[at] != ' '); ++at) {
            if (command[at] == '"')
                quoted = !quoted;
            else
                word += command[at];
        }
        // An unclosed quote would have swallowed the rest of the command into one word, so the
        // command is refused here and not half understood.
        ASSERT_FALSE(quoted) << command;
        // Splits at the first equals sign; a later one, in a path for instance, stays part of the
        // value.
        if (const auto equals = word.find('='); equals != std::string::npos)
            values[word.substr(0, equals)] = word.substr(equals + 1);
        else
            words.push_back(word);
    }
    // Looking up a missing key gives an empty text, so a command without dir=in fails here like
    // one with another direction. The facts hold inbound rules alone.
    ASSERT_EQ(values["dir"], "in") << command;
    // The bound keeps the range inside the list when a command has fewer than four plain words;
    // such a command then matches neither head and fails below.
    const std::vector<std::string> head(words.begin(), words.begin() + std::min<std::size_t>(words.size(), 4));
    if (head == std::vector<std::string>{"advfirewall", "firewall", "delete", "rule"}) {
        // The delete has to reach the program's rules under whatever name they bear; the prompt's
        // rules are not called what the loader's is.
        ASSERT_EQ(values["name"], "all") << command;
        // Rules with no program belong to every program and stay. The others are compared as
        // paths, not as text, so a block rule written with the 8.3 name is removed as well.
        std::erase_if(facts.InboundRules, [&](const TFirewallRuleFacts& rule) {
            return !rule.ApplicationName.empty() && SameProgramPath(rule.ApplicationName, values["program"], spelling);
        });
        return;
    }
    // Knows no command but delete and add: a new kind among the button's commands fails here until
    // it is modelled.
    ASSERT_EQ(head, (std::vector<std::string>{"advfirewall", "firewall", "add", "rule"})) << command;
    TFirewallRuleFacts rule;
    rule.Name = values["name"];
    rule.ApplicationName = values["program"];
    // Anything other than "allow", a missing action included, makes a blocking rule, so a command
    // that forgot to allow would show up as a player kept out.
    rule.Blocks = values["action"] != "allow";
    // A rule is enabled unless told otherwise, as in netsh. The count comes first because the
    // lookup by brackets would itself create the key.
    rule.Enabled = values.count("enable") == 0 || values["enable"] == "yes";
    const std::map<std::string, int> protocols = {{"UDP", UdpProtocol}, {"TCP", TcpProtocol}, {"any", AnyProtocol}};
    // Checked before at() below, so an unknown protocol is reported with its command and does not
    // end the test with an exception.
    ASSERT_TRUE(values.count("protocol") == 0 || protocols.count(values["protocol"])) << command;
    rule.Protocol = values.count("protocol") ? protocols.at(values["protocol"]) : AnyProtocol;
    // Holds single names: a combined value such as "private,public" is not in the table and fails
    // the assertion that follows.
    const std::map<std::string, long> profiles
        = {{"any", AllProfiles}, {"public", Public}, {"private", Private}, {"domain", Domain}};
    ASSERT_TRUE(values.count("profile") == 0 || profiles.count(values["profile"])) << command;
    // Without a profile the rule covers all three networks, which is what lets one added rule
    // satisfy both Public and the network in use.
    rule.Profiles = values.count("profile") ? profiles.at(values["profile"]) : AllProfiles;
    rule.LocalPorts = values.count("localport") ? values["localport"] : "*";
    rule.RemoteAddresses = values["remoteip"] == "localsubnet" ? "LocalSubnet"
        : values.count("remoteip")                             ? values["remoteip"]
                                                               : "*";
    facts.InboundRules.push_back(rule);
}

// The judge that finds the fault also judges the mend, so the commands and the verdict cannot
// drift apart: a rule narrower than the judge demands would fail here.
TEST(FirewallOpeningCommands, LeaveARuleTheVerdictAcceptsAndNoBlockRuleOfTheProgram)
{
    // Added to the facts of each case, to show that the delete command spares the rules of other
    // programs.
    const TFirewallRuleFacts otherProgramsBlock = PromptRule(true, AllProfiles, "C:\\Games\\game.exe");
    // Names this program by its 8.3 path. If the delete missed it, it would go on outweighing the
    // newly added allow rule.
    const TFirewallRuleFacts shortNameBlock = PromptRule(true, Public, "C:\\Users\\9F2C~1\\Desktop\\QUARNE~1.0-W\\quarnel.exe");
    const std::vector<std::pair<const char*, TFirewallFacts>> cases = {
        {"the first prompt's defaults", Facts(Private, {PromptRule(false, Private), PromptRule(true, Public)})},
        {"no rule at all", Facts(Domain, {})},
        {"a TCP rule and a block rule by the 8.3 name", Facts(Public, {PromptRule(false, Public | Private), shortNameBlock})},
        {"an old rule of this name for TCP", Facts(Public, {With(LoadersRule(), [](auto& r) { r.Protocol = TcpProtocol; })})},
    };
    const auto commands = FirewallOpeningCommands(ProgramPath);
    // An ASSERT, since the rest of the test takes it that there is one command to clear the old
    // rules and one to add the new.
    ASSERT_EQ(commands.size(), 2u);
    // Taken by value: the cases are const, and the facts are changed by the commands.
    for (auto [name, facts] : cases) {
        facts.InboundRules.push_back(otherProgramsBlock);
        const TFirewallVerdict before = JudgeFirewallFacts(facts, ProgramPath, TableSpelling());
        // Each case has to begin with a fault that the button claims to mend; otherwise the open
        // verdict afterwards would prove nothing.
        ASSERT_TRUE(before.KeepsPlayersOut && before.ButtonMends) << name;
        // Carried out in the order given. The delete has to come before the add, because the new
        // rule names the same program and would be removed along with the old ones.
        for (const auto& command : commands)
            ApplyNetshCommand(facts, command, TableSpelling());
        const TFirewallVerdict after = JudgeFirewallFacts(facts, ProgramPath, TableSpelling());
        EXPECT_FALSE(after.KeepsPlayersOut) << name;
        EXPECT_EQ(FirewallOutcomeLines(after), std::vector<std::string>{AddressTexts::FirewallOpened}) << name;
        // Compares the paths as plain text, so a rule left under the 8.3 spelling would not be
        // counted here; the verdict above catches that one, as it blocks.
        EXPECT_EQ(std::count_if(facts.InboundRules.begin(), facts.InboundRules.end(),
                      [](const TFirewallRuleFacts& rule) { return rule.ApplicationName == ProgramPath; }),
            1)
            << name << ": the program's one rule is the loader's";
        EXPECT_NE(std::find_if(facts.InboundRules.begin(), facts.InboundRules.end(),
                      [&](const TFirewallRuleFacts& rule) { return rule.ApplicationName == otherProgramsBlock.ApplicationName; }),
            facts.InboundRules.end())
            << name << ": other programs' rules stay";
    }
}

TEST(FirewallOpeningCommands, NeverTouchTheUsersBlockAllSetting)
{
    // Searches the text itself for the words by which netsh changes a profile's policy or switches
    // its firewall on and off. "set " is sought with its blank, so that it matches the command
    // word and not the start of a longer one.
    for (const auto& command : FirewallOpeningCommands(ProgramPath)) {
        EXPECT_EQ(command.find("firewallpolicy"), std::string::npos) << command;
        EXPECT_EQ(command.find("set "), std::string::npos) << command;
        EXPECT_EQ(command.find("state"), std::string::npos) << command;
    }
    // Two things stand in the way on Public: the program's block rule, which the commands remove,
    // and the "block all" setting, which has to outlive them.
    TFirewallFacts facts = Facts(Private, {PromptRule(true, Public)});
    facts.Of(TFirewallProfile::Public).BlockAllInbound = true;
    for (const auto& command : FirewallOpeningCommands(ProgramPath))
        ApplyNetshCommand(facts, command, TableSpelling());
    const TFirewallVerdict after = JudgeFirewallFacts(facts, ProgramPath, TableSpelling());
    EXPECT_TRUE(after.KeepsPlayersOut);
    // The rules are in order by now, so pressing the button again would change nothing; what
    // remains is the user's own setting, and the lines below point to it.
    EXPECT_FALSE(after.ButtonMends);
    EXPECT_EQ(FirewallOutcomeLines(after), (std::vector<std::string>{BlocksAllInbound("общественной"), BlocksAllInboundPath}));
}

TEST(FirewallOutcomeLines, SayWhatTheButtonLeftAndWhatToDoNext)
{
    // An open verdict has no lines of its own; the outcome then supplies the sentence that says
    // the firewall was opened.
    const TFirewallVerdict open = JudgeFirewallFacts(Facts(Public, {LoadersRule()}), ProgramPath, TableSpelling());
    // Judged as if the button had been tried and the block rule had stayed. The advice to press
    // the button would lead nowhere now, so the outcome gives the steps by hand in its place.
    const TFirewallVerdict byRule = JudgeFirewallFacts(Facts(Public, {PromptRule(true, Public)}), ProgramPath, TableSpelling());
    // The outcome swaps the button's line for the steps by hand and keeps the lines on the setting
    // after them: with a block rule everywhere and "block all" on Public, both have to be told.
    const TFirewallVerdict byRuleAndSetting
        = JudgeFirewallFacts(With(Facts(Private, {PromptRule(true, AllProfiles)}),
                                 [](auto& f) { f.Of(TFirewallProfile::Public).BlockAllInbound = true; }),
            ProgramPath, TableSpelling());
    // The loader's own rule is in place, so what blocks is the rule without a program; its line
    // already names the remedy and passes into the outcome unchanged.
    const TFirewallVerdict byForeignRule = JudgeFirewallFacts(
        Facts(Public, {LoadersRule(), With(PromptRule(true, Public, ""), [](auto& r) { r.Name = "Block 69"; })}), ProgramPath,
        TableSpelling());
    // The sentence on success is spelled out here, while other tests compare with
    // AddressTexts::FirewallOpened, so a change of wording has to be made in this table too. The
    // two unread verdicts give no outcome at all: nothing is known, so nothing is claimed.
    const std::vector<std::pair<TFirewallVerdict, std::vector<std::string>>> cases = {
        {open,
            {"Брандмауэр Windows теперь пропускает запросы плеера к этой программе: ей разрешён приём по UDP из локальной "
             "сети."}},
        {byRule, ByHand},
        {byRuleAndSetting, Joined(ByHand, {BlocksAllInbound("общественной"), BlocksAllInboundPath})},
        {byForeignRule, {ForeignRule("Block 69")}},
        {JudgeFirewallFacts(
             With(Facts(Public, {}), [](auto& f) { f.LocalRulesOverridden = true; }), ProgramPath, TableSpelling()),
            GroupPolicy},
        {UnreadFirewallVerdict(true), {}},
        {UnreadFirewallVerdict(false), {}},
    };
    // An open or unread verdict may have no lines, so front() is asked for only when there is one.
    for (const auto& [verdict, lines] : cases)
        EXPECT_EQ(FirewallOutcomeLines(verdict), lines) << (verdict.Lines.empty() ? "" : verdict.Lines.front());
}

TEST(UnreadFirewallVerdict, ClaimsNothingAndSaysSoOnlyWhereAWindowsFirewallIsExpected)
{
    // The argument says whether a Windows firewall is expected: with true the user gets one line
    // of advice, with false none.
    const TFirewallVerdict windows = UnreadFirewallVerdict(true);
    EXPECT_FALSE(windows.Known);
    EXPECT_FALSE(windows.KeepsPlayersOut);
    // False although the line recommends the button: no fault was established, so no mend is
    // promised.
    EXPECT_FALSE(windows.ButtonMends);
    EXPECT_EQ(windows.Lines,
        std::vector<std::string>{"Не удалось узнать, пропускает ли брандмауэр Windows запросы плеера: кнопка «IP "
                                 "адрес» откроет его для плеера (права администратора Windows запросит один раз). "
                                 "Если плеер и тогда не найдёт программу, разрешите ей входящие подключения по UDP в "
                                 "брандмауэре или антивирусе вручную (всей программе, не одному порту 69)."});
    const TFirewallVerdict elsewhere = UnreadFirewallVerdict(false);
    EXPECT_FALSE(elsewhere.Known);
    EXPECT_FALSE(elsewhere.KeepsPlayersOut);
    EXPECT_TRUE(elsewhere.Lines.empty());
}

#ifndef _WIN32
TEST(JudgeSystemFirewall, SaysNothingWhereThereIsNoWindowsFirewall)
{
    // Gives the same silence as UnreadFirewallVerdict(false), so a user without Windows is told
    // nothing about a firewall that is not there.
    const TFirewallVerdict verdict = JudgeSystemFirewall("/opt/quarnel/quarnel");
    EXPECT_FALSE(verdict.Known);
    EXPECT_FALSE(verdict.KeepsPlayersOut);
    EXPECT_FALSE(verdict.ButtonMends);
    EXPECT_TRUE(verdict.Lines.empty());
}
#else
// The test's own executable as UTF-8, or an empty text when the path could not be had, which the
// caller asserts against.
std::string RunningProgram()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Zero means failure, and a length equal to the buffer's size means that the path was cut
    // short; a cut path would name another program, so both give an empty text.
    return length > 0 && length < MAX_PATH ? WideToUtf8(path) : std::string();
}

// Under Wine the firewall's interface is a stand-in: the verdict says nothing there. On
// Windows it is read, and what it says agrees with the facts it was drawn from.
TEST(JudgeSystemFirewall, ReadsWindowsAndKeepsQuietUnderWine)
{
    const std::string program = RunningProgram();
    ASSERT_FALSE(program.empty());
    const TFirewallVerdict verdict = JudgeSystemFirewall(program);
    // An empty path marks a rule of every program, so it cannot stand for a program to ask about.
    // This is checked before the split between Wine and Windows and holds on both.
    EXPECT_FALSE(ReadFirewallFacts("").has_value());
    if (RunningUnderWine()) {
        EXPECT_FALSE(verdict.Known);
        EXPECT_TRUE(verdict.Lines.empty());
        // The reading itself runs through Wine's stand-ins without harm, whatever they answer.
        const auto standIn = ReadFirewallFacts(program);
        // What this test checks depends on the machine, so the branch taken is noted in the test
        // report.
        RecordProperty("firewall", standIn ? "Wine, stand-in answers" : "Wine, unread");
        return;
    }
    // Read separately from the verdict above. The comparisons below suppose that the firewall's
    // settings do not change between the two calls.
    const auto facts = ReadFirewallFacts(program);
    RecordProperty("firewall", facts ? "read" : "unread");
    if (!facts) {
        // Without facts the verdict must be the one line that admits it, with no claim about the
        // player.
        EXPECT_EQ(verdict.Lines, std::vector<std::string>{AddressTexts::FirewallUnknown});
        return;
    }
    EXPECT_TRUE(verdict.Known);
    EXPECT_NE(facts->CurrentProfiles, 0) << "some profile is always in use";
    EXPECT_EQ(verdict.KeepsPlayersOut, !verdict.Lines.empty());
    // A program the firewall has never seen: nothing lets it in where Public blocks by default.
    const TFirewallProfileFacts& publicProfile = facts->Of(TFirewallProfile::Public);
    // A rule that names no program and admits players would let in even a program that was never
    // started, so the check at the end has to be left out on such a machine.
    const bool portRuleLetsPlayersIn
        = std::any_of(facts->InboundRules.begin(), facts->InboundRules.end(), [](const TFirewallRuleFacts& rule) {
              return rule.ApplicationName.empty() && rule.Enabled && ScopeLetsAllPlayersIn(rule);
          });
    const std::string unseen = "C:\\quarnel-no-such-folder\\never-started.exe";
    // A program that does not exist still gets its facts: the profiles' settings can be read, and
    // having no rule of its own is a valid answer.
    const auto unseenFacts = ReadFirewallFacts(unseen);
    ASSERT_TRUE(unseenFacts.has_value());
    // The expectation depends on this machine's settings. With the firewall off, or open by
    // default, a missing rule blocks nobody; "block all" is a fault of another kind; a port rule
    // for every program lets the unseen one in.
    if (publicProfile.Enabled && publicProfile.DefaultInboundBlocks && !publicProfile.BlockAllInbound && !portRuleLetsPlayersIn) {
        const TFirewallVerdict never = JudgeFirewallFacts(*unseenFacts, unseen, WindowsPathSpelling());
        EXPECT_TRUE(never.KeepsPlayersOut);
        EXPECT_TRUE(never.ButtonMends);
    }
}

TEST(WindowsPathSpelling, ExpandsVariablesAndFindsLongNames)
{
    const TPathSpelling spelling = WindowsPathSpelling();
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // Compared without regard to letter case, since the variable and the API may spell the Windows
    // folder differently.
    EXPECT_TRUE(
        EqualIgnoringCase(spelling.ExpandEnvironment("%SystemRoot%\\notepad.exe"), WideToUtf8(windows) + "\\notepad.exe"));
    // A lone percent sign is a legal character in a folder name and must survive the expansion.
    EXPECT_EQ(spelling.ExpandEnvironment("C:\\100%\\quarnel.exe"), "C:\\100%\\quarnel.exe");
    // There is no file to ask about, so the name stays as given; a rule may well point to a
    // program that has since been deleted.
    EXPECT_EQ(spelling.LongName("C:\\quarnel-no-such-folder\\QUARNE~1.EXE"), "C:\\quarnel-no-such-folder\\QUARNE~1.EXE");

    // Blanks and more than eight letters make the name unfit for 8.3, so a volume that keeps short
    // names has to make one up.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"quarnel firewall long folder name";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / L"загрузчик прошивок.exe";
    // The file must exist, because the short name is looked up on the disk. The temporary stream
    // closes at the end of the statement, so the folder can be removed later.
    std::ofstream(program).put('x');
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(program.c_str(), shortName, MAX_PATH);
    const std::string longPath = WideToUtf8(program.wstring());
    // Zero is a failure and a length of MAX_PATH or more means that the buffer was too small; both
    // leave the short path empty.
    const std::string shortPath = length > 0 && length < MAX_PATH ? WideToUtf8(shortName) : std::string();
    // Where no short names are kept the call may hand the long path back, and comparing a path
    // with itself would prove nothing.
    const bool kept = !shortPath.empty() && shortPath != longPath;
    if (kept) {
        EXPECT_TRUE(SameProgramPath(shortPath, longPath, spelling)) << shortPath;
        // With no spelling to help, the same two paths differ, so the match above comes from
        // finding the long name and not from a loose comparison of text.
        EXPECT_FALSE(SameProgramPath(shortPath, longPath, TPathSpelling{})) << shortPath;
    }
    std::error_code ignored;
    // Comes before the skip, which leaves the test at once. The error_code overload keeps a failed
    // clean-up from throwing.
    std::filesystem::remove_all(folder, ignored);
    if (!kept)
        GTEST_SKIP() << "this volume keeps no 8.3 names";
}

// A rule as the firewall's COM interface hands it over, for the reading's own code: the
// conditions it is asked about answer as set, everything else is not implemented.
class TFakeFirewallRule final : public INetFwRule3 {
public:
    // In this and the following optionals an unset value makes the getter fail, which stands for
    // an answer the rule will not give; an empty list, an empty text or zero means that there is
    // no such condition.
    std::optional<std::vector<std::wstring>> Interfaces = std::vector<std::wstring>{};
    std::optional<std::wstring> PackageId = L"";
    std::optional<std::wstring> Owner = L"";
    std::optional<std::wstring> LocalUsers = L"";
    std::optional<std::wstring> RemoteUsers = L"";
    std::optional<std::wstring> RemoteMachines = L"";
    std::optional<LONG> SecureFlags = 0;
    // Windows 7's rules have no INetFwRule3; an empty text may come as a null BSTR.
    bool HasRule3 = true;
    bool NullForEmpty = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        // The two later interfaces are granted or refused together through HasRule3; the plain
        // ones are granted in either case, so the reader can still ask an old rule for its
        // interfaces.
        const bool rule3 = id == __uuidof(INetFwRule2) || id == __uuidof(INetFwRule3);
        if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(INetFwRule) || (rule3 && HasRule3)) {
            *out = static_cast<INetFwRule3*>(this);
            // COM's rule: an interface handed out carries a reference that the caller must
            // release. The test counts on this to see whether the reader gives back what it took.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    // Counts but does not delete at zero: the fake lives on the test's stack, and its lifetime is
    // not governed by references.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }
    long References() const { return references_; }

    HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT* interfaces) override
    {
        // Done before the possible failure, so the caller may clear the variant whatever the
        // result.
        VariantInit(interfaces);
        if (!Interfaces)
            return E_FAIL;
        // Success with an empty variant means that the rule names no interfaces, which differs
        // from the failure above, where it does not tell.
        if (Interfaces->empty())
            return S_OK;
        // An array of variants that each hold a text, not an array of texts: the reader has to
        // unpack two layers.
        SAFEARRAY* names = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(Interfaces->size()));
        for (LONG at = 0; at < static_cast<LONG>(Interfaces->size()); ++at) {
            VARIANT name;
            VariantInit(&name);
            name.vt = VT_BSTR;
            name.bstrVal = SysAllocString((*Interfaces)[static_cast<std::size_t>(at)].c_str());
            // SafeArrayPutElement stores a copy, text included, so the local variant is cleared
            // right after; without that each name would leak.
            SafeArrayPutElement(names, &at, &name);
            VariantClear(&name);
        }
        // Hands the array over with the variant: the caller frees it, texts and all, by clearing
        // the variant.
        interfaces->vt = VT_ARRAY | VT_VARIANT;
        interfaces->parray = names;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_LocalAppPackageId(BSTR* text) override { return Text(PackageId, text); }
    HRESULT STDMETHODCALLTYPE get_LocalUserOwner(BSTR* text) override { return Text(Owner, text); }
    HRESULT STDMETHODCALLTYPE get_LocalUserAuthorizedList(BSTR* text) override { return Text(LocalUsers, text); }
    HRESULT STDMETHODCALLTYPE get_RemoteUserAuthorizedList(BSTR* text) override { return Text(RemoteUsers, text); }
    HRESULT STDMETHODCALLTYPE get_RemoteMachineAuthorizedList(BSTR* text) override { return Text(RemoteMachines, text); }
    HRESULT STDMETHODCALLTYPE get_SecureFlags(LONG* flags) override
    {
        // Fails without writing to the output, so a reader that ignored the result would take up
        // whatever its variable held before.
        if (!SecureFlags)
            return E_FAIL;
        *flags = *SecureFlags;
        return S_OK;
    }

    // These and the methods below are there because a class with pure virtual functions left over
    // cannot be created. They write nothing to their outputs, so if the condition reader comes to
    // need another property, it has to be given a real answer here.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Description(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ServiceName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Grouping(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Grouping(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Profiles(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Profiles(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EdgeTraversalOptions(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_EdgeTraversalOptions(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalAppPackageId(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalUserOwner(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalUserAuthorizedList(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteUserAuthorizedList(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteMachineAuthorizedList(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SecureFlags(LONG) override { return E_NOTIMPL; }

private:
    // Serves the five text getters. An unset value fails and leaves the output alone; otherwise
    // the caller gets a BSTR of its own to free, or null for an empty text when NullForEmpty is
    // set.
    HRESULT Text(const std::optional<std::wstring>& value, BSTR* text) const
    {
        if (!value)
            return E_FAIL;
        *text = value->empty() && NullForEmpty ? nullptr : SysAllocString(value->c_str());
        return S_OK;
    }

    // Starts at one for the test that holds the object, so a balanced reader leaves it at one
    // again.
    long references_ = 1;
};

// Runs the reader and the judge of conditions together: the fake answers through COM,
// ReadRuleConditions collects, HasUnweighedCondition decides. A row fails if a value is lost or
// misread on the way.
TEST(ReadRuleConditions, ReadsWhatTheRuleSaysBeyondItsScope)
{
    struct TCase {
        const char* Name;
        // Changes a plain fake rule before it is read; an empty lambda leaves it plain.
        std::function<void(TFakeFirewallRule&)> Set;
        bool Unweighed;
    };
    const std::vector<TCase> cases = {
        {"a plain rule", [](auto&) {}, false},
        {"a plain rule, its empty texts as null", [](auto& r) { r.NullForEmpty = true; }, false},
        {"a rule of Windows 7, without INetFwRule3", [](auto& r) { r.HasRule3 = false; }, false},
        {"two interfaces named",
            [](auto& r) {
                r.Interfaces = std::vector<std::wstring>{L"Ethernet", L"Ethernet 2"};
            },
            true},
        {"interfaces untold", [](auto& r) { r.Interfaces = std::nullopt; }, true},
        {"an app package", [](auto& r) { r.PackageId = L"S-1-15-2-1"; }, true},
        {"an owner", [](auto& r) { r.Owner = L"S-1-5-21-1-2-3-1001"; }, true},
        {"authorised local users", [](auto& r) { r.LocalUsers = L"O:LSD:(A;;CC;;;S-1-5-21-1)"; }, true},
        {"authorised remote users", [](auto& r) { r.RemoteUsers = L"O:LSD:(A;;CC;;;AU)"; }, true},
        {"authorised remote machines", [](auto& r) { r.RemoteMachines = L"O:LSD:(A;;CC;;;DC)"; }, true},
        {"IPsec demanded", [](auto& r) { r.SecureFlags = 1; }, true},
        {"IPsec flags untold", [](auto& r) { r.SecureFlags = std::nullopt; }, true},
        {"an owner on a rule without INetFwRule3 is never asked for",
            [](auto& r) {
                // The owner is set but belongs to INetFwRule3, which the rule now refuses, so the
                // reader cannot learn of it and the rule has to count as plain, not as untold.
                r.HasRule3 = false;
                r.Owner = L"S-1-5-21-1-2-3-1001";
            },
            false},
    };
    for (const auto& check : cases) {
        // A fresh fake for each row, so neither settings nor references carry over.
        TFakeFirewallRule rule;
        check.Set(rule);
        EXPECT_EQ(HasUnweighedCondition(ReadRuleConditions(rule)), check.Unweighed) << check.Name;
        // A forgotten Release would leave the count above one, and one too many would bring it
        // below.
        EXPECT_EQ(rule.References(), 1) << check.Name << ": every interface taken was given back";
    }
}

#endif

} // namespace
} // namespace quarnel
