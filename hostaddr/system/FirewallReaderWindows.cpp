// Reading Windows' firewall through its COM interface (HNetCfg.FwPolicy2), which answers
// any user. Anything it will not answer leaves the state unknown, and then the loader
// says nothing about the firewall rather than something wrong.
#include "hostaddr/FirewallRule.h"
#include "platform/ComPtr.h"
#include "platform/WideText.h"

#include <windows.h>

#include <netfw.h>
#include <oleauto.h>


namespace quarnel {

namespace {

constexpr int MaxRulesRead = 100000; // a policy has a few hundred; bounds a broken enumerator

// A BSTR property as UTF-8; nullopt when the rule will not tell it.
template <typename Getter> std::optional<std::string> TextProperty(Getter get)
{
    TBstr text;
    if (FAILED(get(text.Put())))
        return std::nullopt;
    return WideToUtf8(text.Get());
}

NET_FW_PROFILE_TYPE2 ProfileType(TFirewallProfile profile)
{
    return static_cast<NET_FW_PROFILE_TYPE2>(ProfileBit(profile));
}

// How many interfaces the rule names, from the array Interfaces holds; none for an empty
// value, nullopt for what cannot be counted.
std::optional<long> NamedInterfaces(INetFwRule& rule)
{
    TVariant held;
    if (FAILED(rule.get_Interfaces(held.Put())))
        return std::nullopt;
    const VARIANT& interfaces = held.Get();
    std::optional<long> count;
    if (interfaces.vt == VT_EMPTY || interfaces.vt == VT_NULL) {
        count = 0;
    } else if ((interfaces.vt & VT_ARRAY) != 0 && interfaces.parray) {
        LONG low = 0;
        LONG high = -1;
        if (SUCCEEDED(SafeArrayGetLBound(interfaces.parray, 1, &low))
            && SUCCEEDED(SafeArrayGetUBound(interfaces.parray, 1, &high)))
            count = high >= low ? high - low + 1 : 0;
    }
    return count;
}

// The conditions of INetFwRule3 (Windows 8 and later); a rule without that interface
// cannot carry them.
void ReadRule3Conditions(INetFwRule& rule, TFirewallRuleConditions& conditions)
{
    INetFwRule3* rawRule3 = nullptr;
    if (FAILED(rule.QueryInterface(__uuidof(INetFwRule3), reinterpret_cast<void**>(&rawRule3))) || !rawRule3)
        return;
    TComPtr<INetFwRule3> rule3(rawRule3);
    conditions.AppPackageId = TextProperty([&](BSTR* text) { return rule3->get_LocalAppPackageId(text); });
    conditions.UserOwner = TextProperty([&](BSTR* text) { return rule3->get_LocalUserOwner(text); });
    conditions.LocalUsers = TextProperty([&](BSTR* text) { return rule3->get_LocalUserAuthorizedList(text); });
    conditions.RemoteUsers = TextProperty([&](BSTR* text) { return rule3->get_RemoteUserAuthorizedList(text); });
    conditions.RemoteMachines = TextProperty([&](BSTR* text) { return rule3->get_RemoteMachineAuthorizedList(text); });
    LONG flags = 0;
    conditions.SecureFlags = SUCCEEDED(rule3->get_SecureFlags(&flags)) ? std::optional<long>(flags) : std::nullopt;
}

enum class TRuleReading { NotThisProgram, Read, Unreadable };

// The rule's facts when it may concern the program: inbound, of no service, and of this
// program or of none. Such a rule that will not tell its action, profiles or protocol
// leaves the whole verdict unknown. A scope the rule will not tell (ports have none for
// some protocols) is taken as the one that says nothing false: any for a block rule and
// for ports of another protocol, none for an allow rule. Conditions beyond the scope are
// only noted: the verdict does not let an allow rule with one count.
TRuleReading ReadProgramRule(
    INetFwRule& rule, const std::string& program, const TPathSpelling& spelling, TFirewallRuleFacts& facts)
{
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    if (FAILED(rule.get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN)
        return TRuleReading::NotThisProgram;
    const auto application = TextProperty([&](BSTR* text) { return rule.get_ApplicationName(text); });
    if (!application || (!application->empty() && !SameProgramPath(*application, program, spelling)))
        return TRuleReading::NotThisProgram;
    const auto service = TextProperty([&](BSTR* text) { return rule.get_ServiceName(text); });
    if (!service || !service->empty())
        return TRuleReading::NotThisProgram;

    VARIANT_BOOL enabled = VARIANT_FALSE;
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    long protocol = 0;
    if (FAILED(rule.get_Enabled(&enabled)) || FAILED(rule.get_Action(&action)) || FAILED(rule.get_Profiles(&facts.Profiles))
        || FAILED(rule.get_Protocol(&protocol)))
        return TRuleReading::Unreadable;
    facts.ApplicationName = *application;
    facts.Enabled = enabled != VARIANT_FALSE;
    facts.Blocks = action == NET_FW_ACTION_BLOCK;
    facts.Protocol = static_cast<int>(protocol);
    facts.Name = TextProperty([&](BSTR* text) { return rule.get_Name(text); }).value_or(std::string());
    const std::string untold = facts.Blocks ? "*" : "?";
    const std::string untoldPorts = facts.Blocks || facts.Protocol != UdpProtocol ? "*" : "?";
    facts.LocalPorts = TextProperty([&](BSTR* text) { return rule.get_LocalPorts(text); }).value_or(untoldPorts);
    facts.RemotePorts = TextProperty([&](BSTR* text) { return rule.get_RemotePorts(text); }).value_or(untoldPorts);
    facts.LocalAddresses = TextProperty([&](BSTR* text) { return rule.get_LocalAddresses(text); }).value_or(untold);
    facts.RemoteAddresses = TextProperty([&](BSTR* text) { return rule.get_RemoteAddresses(text); }).value_or(untold);
    facts.InterfaceTypes = TextProperty([&](BSTR* text) { return rule.get_InterfaceTypes(text); }).value_or(untold);
    facts.UnweighedCondition = HasUnweighedCondition(ReadRuleConditions(rule));
    return TRuleReading::Read;
}

std::optional<std::vector<TFirewallRuleFacts>> ProgramRules(INetFwPolicy2& policy, const std::string& program)
{
    INetFwRules* rawRules = nullptr;
    if (FAILED(policy.get_Rules(&rawRules)) || !rawRules)
        return std::nullopt;
    TComPtr<INetFwRules> rules(rawRules);
    IUnknown* rawUnknown = nullptr;
    if (FAILED(rules->get__NewEnum(&rawUnknown)) || !rawUnknown)
        return std::nullopt;
    TComPtr<IUnknown> unknown(rawUnknown);
    IEnumVARIANT* rawEnumerator = nullptr;
    if (FAILED(unknown->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(&rawEnumerator))) || !rawEnumerator)
        return std::nullopt;
    TComPtr<IEnumVARIANT> enumerator(rawEnumerator);

    const TPathSpelling spelling = WindowsPathSpelling();
    std::vector<TFirewallRuleFacts> found;
    bool unreadable = false;
    for (int read = 0; read < MaxRulesRead; ++read) {
        TVariant held;
        ULONG fetched = 0;
        if (enumerator->Next(1, held.Put(), &fetched) != S_OK || fetched != 1)
            break;
        const VARIANT& item = held.Get();
        INetFwRule* rawRule = nullptr;
        if (item.vt == VT_DISPATCH && item.pdispVal
            && SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void**>(&rawRule))) && rawRule) {
            TComPtr<INetFwRule> rule(rawRule);
            TFirewallRuleFacts facts;
            const TRuleReading reading = ReadProgramRule(*rule, program, spelling, facts);
            if (reading == TRuleReading::Read)
                found.push_back(std::move(facts));
            unreadable = unreadable || reading == TRuleReading::Unreadable;
        }
    }
    if (unreadable)
        return std::nullopt;
    return found;
}

std::optional<TFirewallFacts> ReadWithPolicy(INetFwPolicy2& policy, const std::string& program)
{
    TFirewallFacts facts;
    if (FAILED(policy.get_CurrentProfileTypes(&facts.CurrentProfiles)))
        return std::nullopt;
    for (TFirewallProfile profile : FirewallProfiles) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        VARIANT_BOOL blockAll = VARIANT_FALSE;
        NET_FW_ACTION inbound = NET_FW_ACTION_BLOCK;
        if (FAILED(policy.get_FirewallEnabled(ProfileType(profile), &enabled))
            || FAILED(policy.get_BlockAllInboundTraffic(ProfileType(profile), &blockAll))
            || FAILED(policy.get_DefaultInboundAction(ProfileType(profile), &inbound)))
            return std::nullopt;
        facts.Of(profile) = {enabled != VARIANT_FALSE, blockAll != VARIANT_FALSE, inbound == NET_FW_ACTION_BLOCK};
    }
    NET_FW_MODIFY_STATE modifyState = NET_FW_MODIFY_STATE_OK;
    if (FAILED(policy.get_LocalPolicyModifyState(&modifyState)))
        return std::nullopt;
    facts.LocalRulesOverridden = modifyState == NET_FW_MODIFY_STATE_GP_OVERRIDE;
    auto rules = ProgramRules(policy, program);
    if (!rules)
        return std::nullopt;
    facts.InboundRules = std::move(*rules);
    return facts;
}

} // namespace

TFirewallRuleConditions ReadRuleConditions(INetFwRule& rule)
{
    TFirewallRuleConditions conditions;
    conditions.NamedInterfaces = NamedInterfaces(rule);
    ReadRule3Conditions(rule, conditions);
    return conditions;
}

std::optional<TFirewallFacts> ReadFirewallFacts(const std::string& programPath)
{
    if (programPath.empty())
        return std::nullopt;
    // The multithreaded apartment: the reading's thread pumps no messages, and a
    // single-threaded apartment's hidden window would hold up the system's broadcasts.
    const TComApartment apartment(COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<TFirewallFacts> facts;
    CLSID policyClass{};
    INetFwPolicy2* rawPolicy = nullptr;
    if (SUCCEEDED(CLSIDFromProgID(L"HNetCfg.FwPolicy2", &policyClass))
        && SUCCEEDED(CoCreateInstance(
            policyClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2), reinterpret_cast<void**>(&rawPolicy)))
        && rawPolicy) {
        TComPtr<INetFwPolicy2> policy(rawPolicy);
        facts = ReadWithPolicy(*policy, programPath);
    }
    return facts;
}

TPathSpelling WindowsPathSpelling()
{
    TPathSpelling spelling;
    spelling.ExpandEnvironment = [](const std::string& path) {
        const std::wstring wide = Utf8ToWide(path);
        const DWORD needed = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
        if (needed == 0)
            return path;
        std::wstring expanded(needed, L'\0');
        const DWORD written = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), needed);
        if (written == 0 || written > needed)
            return path;
        expanded.resize(written - 1);
        return WideToUtf8(expanded);
    };
    // Only a path that exists has a long name; any other is compared as written.
    spelling.LongName = [](const std::string& path) {
        const std::wstring wide = Utf8ToWide(path);
        const DWORD needed = GetLongPathNameW(wide.c_str(), nullptr, 0);
        if (needed == 0)
            return path;
        std::wstring longName(needed, L'\0');
        const DWORD written = GetLongPathNameW(wide.c_str(), longName.data(), needed);
        if (written == 0 || written >= needed)
            return path;
        longName.resize(written);
        return WideToUtf8(longName);
    };
    return spelling;
}

bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace quarnel
