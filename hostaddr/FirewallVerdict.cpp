#include "hostaddr/FirewallVerdict.h"

#include "hostaddr/AddressTexts.h"

#include <algorithm>

namespace quarnel {

namespace {

struct TProfileJudgement {
    // Windows Firewall is off here: another firewall, if any, decides.
    bool Off = false;
    bool BlocksAllInbound = false;
    // What the button's rule mends: a block rule for this program, or no allow rule where
    // the profile blocks by default.
    bool ProgramKeptOut = false;
    // Block rules that name no program, and so hold for every one: the user's, left alone.
    std::vector<std::string> ForeignBlockRules;
};

TProfileJudgement JudgeProfile(
    const TFirewallFacts& facts, TFirewallProfile profile, const std::string& programPath, const TPathSpelling& spelling)
{
    TProfileJudgement judgement;
    const TFirewallProfileFacts& settings = facts.Of(profile);
    if (!settings.Enabled) {
        judgement.Off = true;
        return judgement;
    }
    if (settings.BlockAllInbound) {
        // Every rule is set aside then, allow and block alike.
        judgement.BlocksAllInbound = true;
        return judgement;
    }
    bool allowed = false;
    bool blockedByProgramRule = false;
    for (const auto& rule : facts.InboundRules) {
        if (!rule.Enabled || (rule.Profiles & ProfileBit(profile)) == 0)
            continue;
        const bool everyProgram = rule.ApplicationName.empty();
        if (!everyProgram && !SameProgramPath(rule.ApplicationName, programPath, spelling))
            continue;
        if (rule.Blocks) {
            // A block rule beats every allow rule, even one that covers it only in part.
            if (!ScopeTouchesPlayers(rule))
                continue;
            if (everyProgram)
                judgement.ForeignBlockRules.push_back(rule.Name);
            else
                blockedByProgramRule = true;
        } else if (ScopeLetsAllPlayersIn(rule)) { // a condition it does not weigh leaves it out
            allowed = true;
        }
    }
    judgement.ProgramKeptOut = blockedByProgramRule || (settings.DefaultInboundBlocks && !allowed);
    return judgement;
}

// «Брандмауэр Windows выключен в частной и общественной сетях, …»
std::string FirewallOffLine(const std::vector<TFirewallProfile>& offProfiles)
{
    std::string networks;
    for (std::size_t at = 0; at < offProfiles.size(); ++at) {
        networks += at == 0 ? "" : at + 1 == offProfiles.size() ? " и " : ", ";
        networks += AddressTexts::FirewallProfileNames[static_cast<int>(offProfiles[at])];
    }
    return AddressTexts::FirewallOffHead + networks
        + (offProfiles.size() > 1 ? AddressTexts::FirewallOffTailMany : AddressTexts::FirewallOffTailOne);
}

} // namespace

TFirewallVerdict JudgeFirewallFacts(const TFirewallFacts& facts, const std::string& programPath, const TPathSpelling& spelling)
{
    TFirewallVerdict verdict;
    verdict.Known = true;
    const long judged = facts.CurrentProfiles | ProfileBit(TFirewallProfile::Public);
    std::vector<std::string> settingLines;
    std::vector<std::string> foreignRules;
    std::vector<TFirewallProfile> offProfiles;
    for (TFirewallProfile profile : FirewallProfiles) {
        if ((judged & ProfileBit(profile)) == 0)
            continue;
        const TProfileJudgement judgement = JudgeProfile(facts, profile, programPath, spelling);
        if (judgement.Off)
            offProfiles.push_back(profile);
        verdict.ButtonMends = verdict.ButtonMends || judgement.ProgramKeptOut;
        if (judgement.BlocksAllInbound) {
            settingLines.push_back(std::string(AddressTexts::FirewallBlocksAllInboundHead)
                + AddressTexts::FirewallProfileNames[static_cast<int>(profile)] + AddressTexts::FirewallBlocksAllInboundTail);
        }
        for (const auto& name : judgement.ForeignBlockRules) {
            if (std::find(foreignRules.begin(), foreignRules.end(), name) == foreignRules.end())
                foreignRules.push_back(name);
        }
    }
    verdict.KeepsPlayersOut = verdict.ButtonMends || !settingLines.empty() || !foreignRules.empty();
    if (!settingLines.empty())
        settingLines.push_back(AddressTexts::FirewallBlocksAllInboundPath);
    if (verdict.ButtonMends && facts.LocalRulesOverridden) {
        verdict.ButtonMends = false;
        verdict.Lines = {AddressTexts::FirewallGroupPolicy, AddressTexts::FirewallGroupPolicyAsk};
        verdict.AfterButtonLines = verdict.Lines;
    } else if (verdict.ButtonMends) {
        verdict.Lines.push_back(AddressTexts::FirewallBlocks);
        verdict.AfterButtonLines
            = {AddressTexts::FirewallStillBlocks, AddressTexts::FirewallDeleteBlockRules, AddressTexts::FirewallCreateAllowRule};
    }
    for (const auto& line : settingLines) {
        verdict.Lines.push_back(line);
        verdict.AfterButtonLines.push_back(line);
    }
    for (const auto& name : foreignRules) {
        const std::string line = AddressTexts::FirewallForeignRuleHead + name + AddressTexts::FirewallForeignRuleTail;
        verdict.Lines.push_back(line);
        verdict.AfterButtonLines.push_back(line);
    }
    // Windows switches its firewall off where another one (an antivirus's, most often)
    // has taken over, and says nothing of what that one lets in.
    if (!offProfiles.empty()) {
        verdict.Known = false;
        verdict.Lines.push_back(FirewallOffLine(offProfiles));
        verdict.AfterButtonLines.push_back(verdict.Lines.back());
    }
    return verdict;
}

TFirewallVerdict UnreadFirewallVerdict(bool windowsFirewallExpected)
{
    TFirewallVerdict verdict;
    if (windowsFirewallExpected) {
        verdict.Lines.push_back(AddressTexts::FirewallUnknown);
        verdict.Unread = true;
    }
    return verdict;
}

std::vector<std::string> FirewallOutcomeLines(const TFirewallVerdict& after)
{
    if (after.Known && !after.KeepsPlayersOut)
        return {AddressTexts::FirewallOpened};
    return after.AfterButtonLines;
}

TFirewallVerdict JudgeSystemFirewall(const std::string& programPath)
{
#ifdef _WIN32
    if (RunningUnderWine())
        return UnreadFirewallVerdict(false);
    if (auto facts = ReadFirewallFacts(programPath))
        return JudgeFirewallFacts(*facts, programPath, WindowsPathSpelling());
    return UnreadFirewallVerdict(true);
#else
    // No Windows firewall here; the host's own (nftables, firewalld) is the owner's.
    (void)programPath;
    return UnreadFirewallVerdict(false);
#endif
}

} // namespace quarnel
