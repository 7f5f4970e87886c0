// Reading Windows' firewall through its COM interface (HNetCfg.FwPolicy2), which answers
// any user. Anything it will not answer leaves the state unknown, and then the loader
// says nothing about the firewall rather than something wrong.
#include "hostaddr/FirewallRule.h"
#include "platform/WideText.h"

#include <windows.h>

#include <netfw.h>
#include <oleauto.h>

#include <memory>

namespace quarnel {

namespace {

constexpr int MaxRulesRead = 100000; // a policy has a few hundred; bounds a broken enumerator

template <typename Interface> struct TRelease {
    void operator()(Interface* pointer) const
    {
        if (pointer)
            pointer->Release();
    }
};
template <typename Interface> using TComPtr = std::unique_ptr<Interface, TRelease<Interface>>;

bool SamePath(const std::wstring& program, BSTR application)
{
    if (!application)
        return false;
    return CompareStringOrdinal(program.c_str(), -1, application, -1, TRUE) == CSTR_EQUAL;
}

std::optional<TFirewallRuleFacts> ProgramRuleFacts(INetFwRule& rule, const std::wstring& program)
{
    BSTR application = nullptr;
    if (FAILED(rule.get_ApplicationName(&application)))
        return std::nullopt;
    const bool ours = SamePath(program, application);
    SysFreeString(application);
    if (!ours)
        return std::nullopt;
    TFirewallRuleFacts facts;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    long profiles = 0;
    long protocol = 0;
    if (FAILED(rule.get_Direction(&direction)) || FAILED(rule.get_Enabled(&enabled)) || FAILED(rule.get_Action(&action))
        || FAILED(rule.get_Profiles(&profiles)) || FAILED(rule.get_Protocol(&protocol)))
        return std::nullopt;
    facts.Inbound = direction == NET_FW_RULE_DIR_IN;
    facts.Enabled = enabled != VARIANT_FALSE;
    facts.Blocks = action == NET_FW_ACTION_BLOCK;
    facts.Profiles = profiles;
    facts.Protocol = static_cast<int>(protocol);
    return facts;
}

std::optional<std::vector<TFirewallRuleFacts>> ProgramRules(INetFwPolicy2& policy, const std::wstring& program)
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

    std::vector<TFirewallRuleFacts> found;
    for (int read = 0; read < MaxRulesRead; ++read) {
        VARIANT item;
        VariantInit(&item);
        ULONG fetched = 0;
        if (enumerator->Next(1, &item, &fetched) != S_OK || fetched != 1)
            break;
        INetFwRule* rawRule = nullptr;
        if (item.vt == VT_DISPATCH && item.pdispVal
            && SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void**>(&rawRule))) && rawRule) {
            TComPtr<INetFwRule> rule(rawRule);
            if (auto facts = ProgramRuleFacts(*rule, program))
                found.push_back(*facts);
        }
        VariantClear(&item);
    }
    return found;
}

std::optional<TFirewallState> ReadWithPolicy(INetFwPolicy2& policy, const std::wstring& program)
{
    long current = 0;
    if (FAILED(policy.get_CurrentProfileTypes(&current)))
        return std::nullopt;
    bool enabled = false;
    for (NET_FW_PROFILE_TYPE2 profile : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
        VARIANT_BOOL on = VARIANT_FALSE;
        if ((current & profile) == 0)
            continue;
        if (FAILED(policy.get_FirewallEnabled(profile, &on)))
            return std::nullopt;
        enabled = enabled || on != VARIANT_FALSE;
    }
    auto rules = ProgramRules(policy, program);
    if (!rules)
        return std::nullopt;
    return SummarizeFirewall(enabled, current, *rules);
}

} // namespace

std::optional<TFirewallState> ReadFirewallState(const std::string& programPath)
{
    if (programPath.empty())
        return std::nullopt;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<TFirewallState> state;
    CLSID policyClass{};
    INetFwPolicy2* rawPolicy = nullptr;
    if (SUCCEEDED(CLSIDFromProgID(L"HNetCfg.FwPolicy2", &policyClass))
        && SUCCEEDED(CoCreateInstance(policyClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2), reinterpret_cast<void**>(&rawPolicy)))
        && rawPolicy) {
        TComPtr<INetFwPolicy2> policy(rawPolicy);
        state = ReadWithPolicy(*policy, Utf8ToWide(programPath));
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return state;
}

} // namespace quarnel
