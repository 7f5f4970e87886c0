/*
 * Splits the words after a command into positional arguments, valued options and flags, and throws
 * UsageError for what does not fit. ParseArguments walks the words once and hands options to
 * TakeOption, which may advance the shared index to consume the following word. A command calls
 * RequirePositional on the result before it indexes Positional.
 */
#include "CommandLine.h"

namespace quarnel::tools {

std::optional<std::string> ParsedArguments::Value(const std::string& name) const
{
    const auto found = Values.find(name);
    if (found == Values.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

void TakeOption(ParsedArguments& parsed, const std::string& name, const std::optional<std::string>& inlineValue,
    const std::vector<std::string>& words, size_t& i, const std::set<std::string>& valueOptions,
    const std::set<std::string>& flags)
{
    // A flag written with "=value" falls through to the valued options, so "--force=1" is an
    // unknown option unless that set lists the name too.
    if (flags.count(name) > 0 && !inlineValue) {
        parsed.Flags.insert(name);
        return;
    }
    if (valueOptions.count(name) == 0) {
        throw UsageError("unknown option " + name);
    }
    std::string value;
    if (inlineValue) {
        value = *inlineValue;
    } else if (i + 1 < words.size()) {
        // The next word is taken as it stands, even if it begins with "--". Since i is the
        // caller's loop index, moving it keeps the value from being parsed again.
        value = words[++i];
    } else {
        throw UsageError("option " + name + " needs a value");
    }
    if (!parsed.Values.emplace(name, value).second) {
        throw UsageError("option " + name + " given twice");
    }
}

} // namespace

ParsedArguments ParseArguments(
    const std::vector<std::string>& words, const std::set<std::string>& valueOptions, const std::set<std::string>& flags)
{
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            parsed.Positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else {
            const auto equals = word.find('=');
            // Without '=', equals is npos and substr takes the whole word. "--level=" gives an
            // empty value, not a missing one.
            const std::string name = word.substr(0, equals);
            const auto inlineValue = equals == std::string::npos ? std::nullopt : std::optional(word.substr(equals + 1));
            TakeOption(parsed, name, inlineValue, words, i, valueOptions, flags);
        }
    }
    return parsed;
}

void RequirePositional(const ParsedArguments& arguments, const std::vector<std::string>& names)
{
    // The number of words given is the index of the first missing name: one word for PAYLOAD and
    // OUT reports "missing OUT".
    if (arguments.Positional.size() < names.size()) {
        throw UsageError("missing " + names[arguments.Positional.size()]);
    }
    if (arguments.Positional.size() > names.size()) {
        throw UsageError("unexpected argument \"" + arguments.Positional[names.size()] + "\"");
    }
}

} // namespace quarnel::tools
