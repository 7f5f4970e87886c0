// Asking a system tool something: run it, read what it prints, give up on it in time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// Runs program (looked up in PATH) with arguments, no input and its errors discarded,
// and returns what it wrote to its standard output. nullopt when it cannot be started,
// ends with a failure, or has not ended after timeoutMs (it is then killed).
// environment ("NAME=value") is set over the loader's own for this run.
std::optional<std::string> RunForOutput(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
    const std::vector<std::string>& environment = {});

} // namespace quarnel
