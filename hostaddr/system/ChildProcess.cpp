/*
 * Finds a program, readies what its start needs, and turns a child process into it. Prepare does
 * the searching, copying and allocating beforehand, so that ExecuteInChild works from finished
 * pointer arrays and a stored descriptor limit. The arrays point into the object's own strings, so
 * PointArgv has to run once those are in place.
 */
#include "hostaddr/ChildProcess.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace quarnel {

namespace {

// Closing descriptors one by one stops here, so that a huge limit never makes the
// child crawl before it executes.
constexpr int MaxDescriptorsToClose = 65536;

// A folder can pass the X_OK test too, where it means permission to enter, hence the check for a
// regular file.
bool IsRunnableFile(const std::string& path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindProgram(const std::string& program)
{
    if (program.empty())
        return std::nullopt;
    if (program.find('/') != std::string::npos)
        return IsRunnableFile(program) ? std::optional(program) : std::nullopt;
    const char* pathVariable = std::getenv("PATH");
    std::string searchPath = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        // After the last colon find gives npos, which min cuts to the size. "/a:/b" is cut at 0 to
        // 2 and 3 to 5; start = 6 then ends the loop.
        std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        std::string folder = searchPath.substr(start, end - start);
        // An empty entry would mean the working folder, where nobody should be able to
        // plant a program that the loader then starts in the system tools' place.
        if (!folder.empty() && IsRunnableFile(folder + "/" + program))
            return folder + "/" + program;
        start = end + 1;
    }
    return std::nullopt;
}

int DescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MaxDescriptorsToClose;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, MaxDescriptorsToClose));
}

void CloseInheritedDescriptors(int limit)
{
#ifdef SYS_close_range
    // Closes everything from 3 up in one call, leaving standard input, output and error; where the
    // kernel refuses, the loop below does it up to the limit.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int descriptor = 3; descriptor < limit; ++descriptor)
        close(descriptor);
}

std::string VariableName(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// The loader's environment with the given variables put over it, each name once.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables)
{
    std::vector<std::string> merged;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string name = VariableName(*entry);
        const bool replaced = std::any_of(
            variables.begin(), variables.end(), [&](const std::string& variable) { return VariableName(variable) == name; });
        if (!replaced)
            merged.emplace_back(*entry);
    }
    merged.insert(merged.end(), variables.begin(), variables.end());
    return merged;
}

// The pointers reach into the strings themselves, so texts must outlive them unchanged; exec finds
// the end by the closing null.
std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::optional<TPreparedProgram> TPreparedProgram::Prepare(
    const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    auto file = FindProgram(program);
    if (!file)
        return std::nullopt;
    // The program sees its name as it was asked for; the path found is kept apart, for exec.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return TPreparedProgram(*file, std::move(argv), environment.empty() ? environment : EnvironmentWith(environment));
}

TPreparedProgram::TPreparedProgram(std::string file, std::vector<std::string> arguments, std::vector<std::string> environment)
    : file_(std::move(file))
    , arguments_(std::move(arguments))
    , environment_(std::move(environment))
    , descriptorLimit_(DescriptorLimit())
{
    PointArgv();
}

// A memberwise copy would leave argv_ and envp_ pointing into the other object's strings.
TPreparedProgram::TPreparedProgram(const TPreparedProgram& other)
    : file_(other.file_)
    , arguments_(other.arguments_)
    , environment_(other.environment_)
    , descriptorLimit_(other.descriptorLimit_)
{
    PointArgv();
}

void TPreparedProgram::PointArgv()
{
    argv_ = PointersTo(arguments_);
    // With no variables given envp_ stays empty, and ExecuteInChild then takes execv, which passes
    // on the current environment.
    envp_ = environment_.empty() ? std::vector<char*>() : PointersTo(environment_);
}

void TPreparedProgram::ExecuteInChild() const
{
    // A handler or a blocked mask of the loader's would otherwise outlive the exec.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    CloseInheritedDescriptors(descriptorLimit_);
    if (envp_.empty())
        execv(file_.c_str(), argv_.data());
    else
        execve(file_.c_str(), argv_.data(), envp_.data());
    // Reached when exec has failed; _exit leaves out the exit handlers and stdio flushing that
    // belong to the parent.
    _exit(127);
}

bool ProgramIsInstalled(const std::string& program)
{
    return FindProgram(program).has_value();
}

// Gives the raw wait status, to be taken apart with WIFEXITED and its like; nullopt when waiting
// fails, as for a child already collected.
std::optional<int> WaitForChild(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    return status;
}

} // namespace quarnel
