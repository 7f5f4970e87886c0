#include "hostaddr/FirewallVerdict.h"

#include "hostaddr/AddressTexts.h"
#include "hostaddr/FirewallRule.h"

namespace quarnel {

TFirewallVerdict JudgeSystemFirewall(const std::string& programPath)
{
    TFirewallVerdict verdict;
#ifdef _WIN32
    // Unknown (Wine, another firewall in Windows' place) is not blocked: say nothing then.
    auto state = ReadFirewallState(programPath);
    if (!state)
        return verdict;
    verdict.Known = true;
    verdict.KeepsPlayersOut = FirewallKeepsPlayersOut(*state);
    verdict.ButtonMends = verdict.KeepsPlayersOut;
    if (verdict.KeepsPlayersOut)
        verdict.Lines.push_back(AddressTexts::FirewallBlocks);
#else
    (void)programPath;
#endif
    return verdict;
}

} // namespace quarnel
