// The words after a command: positional arguments and "--name value" options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel::tools {

// A command line that does not say what the tool should do: exit code 2 with a hint.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ParsedArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Values; // "--name value" and "--name=value"
    std::set<std::string> Flags; // "--name"

    std::optional<std::string> Value(const std::string& name) const;
    bool Has(const std::string& flag) const { return Flags.count(flag) > 0; }
};

// valueOptions take a value, flags do not; anything else that starts with "--" is a
// UsageError, as is a missing value or a repeated option. "--" ends the options.
ParsedArguments ParseArguments(
    const std::vector<std::string>& words, const std::set<std::string>& valueOptions, const std::set<std::string>& flags);

// Exactly count positional arguments, named for the message when they are not there.
void RequirePositional(const ParsedArguments& arguments, const std::vector<std::string>& names);

} // namespace quarnel::tools
