// Starting programs from a process that may run many threads: everything a child needs
// is prepared before fork, so that the child itself only calls what is safe there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// A program resolved to its file and ready to be executed with its argument vector.
class TPreparedProgram {
public:
    // Program is looked up in PATH unless it holds a '/'; nullopt when nothing runnable
    // is found. arguments follow the program's own name in the vector. environment
    // ("NAME=value") is set over a copy of the loader's own, taken now.
    static std::optional<TPreparedProgram> Prepare(
        const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

    TPreparedProgram(const TPreparedProgram& other);
    TPreparedProgram& operator=(const TPreparedProgram& other) = delete;

    // In a freshly forked child only: gives the program a clean start (default signal
    // handling, no inherited descriptors above the standard three, so that it never
    // holds on to the loader's sockets or files) and executes it. Never returns.
    [[noreturn]] void ExecuteInChild() const;

private:
    TPreparedProgram(std::string file, std::vector<std::string> arguments, std::vector<std::string> environment);
    void PointArgv();

    std::string file_;
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    // Empty: the program inherits the loader's environment as it is.
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
    int descriptorLimit_;
};

// Whether a runnable file of that name is found in PATH (or at that path).
bool ProgramIsInstalled(const std::string& program);

// Waits for a child that this process started, riding out interrupted waits.
// Returns the child's wait status, or nullopt when it cannot be waited for.
std::optional<int> WaitForChild(int pid);

} // namespace quarnel
