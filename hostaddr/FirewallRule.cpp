#include "hostaddr/FirewallRule.h"

#include "hostaddr/NetshConnection.h"

namespace quarnel {

const char* const FirewallRuleName = "Загрузчик прошивок формата rom и bin";

std::vector<std::string> FirewallOpeningCommands(const std::string& programPath)
{
    if (!CanBeQuoted(programPath))
        return {};
    const std::string program = "program=\"" + programPath + "\"";
    return {
        "advfirewall firewall delete rule name=all dir=in " + program,
        "advfirewall firewall add rule name=\"" + std::string(FirewallRuleName) + "\" dir=in action=allow " + program
            + " protocol=UDP remoteip=localsubnet profile=any enable=yes",
    };
}

bool FirewallKeepsPlayersOut(const TFirewallState& state)
{
    return state.EnabledForCurrentProfile && (state.BlockRule || !state.AllowRule);
}

TFirewallState SummarizeFirewall(bool enabledForCurrentProfile, long currentProfiles, const std::vector<TFirewallRuleFacts>& programRules)
{
    TFirewallState state;
    state.EnabledForCurrentProfile = enabledForCurrentProfile;
    for (const auto& rule : programRules) {
        const bool applies = rule.Inbound && rule.Enabled && (rule.Profiles & currentProfiles) != 0
            && (rule.Protocol == UdpProtocol || rule.Protocol == AnyProtocol);
        if (!applies)
            continue;
        (rule.Blocks ? state.BlockRule : state.AllowRule) = true;
    }
    return state;
}

} // namespace quarnel
