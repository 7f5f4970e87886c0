/*
 * Starts a program with posix_spawn and follows it until its exit status has been collected. The
 * constructor resolves the program, builds the argument and environment arrays and stores the new
 * pid; Running, Wait, Stop and the destructor then all go through Reap, which alone calls waitpid
 * and fills reaped_ and status_. Signals are sent only while reaped_ is false, because the system
 * may give a collected pid to another process. The child leads its own process group, so a
 * negative pid in kill addresses it together with its descendants in that group.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quarnel::interop {

std::string FindExecutable(const std::string& name)
{
    // A name with a slash is taken as a path and never searched for on PATH.
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory: with "/bin::/usr/bin" the second
        // candidate is "./" plus the name.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat info { };
        // Directories pass the X_OK test too, since for them it means search permission, so a
        // regular file is required.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

namespace {

// The pointers reach into the strings themselves, so texts must stay alive and unchanged while the
// result is in use. The closing null is how posix_spawn finds the end.
std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// For "TZ=UTC" this gives "TZ"; an entry without '=' is returned whole, as substr accepts npos for
// its length.
std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// Ours, with each extra entry replacing one of the same name: a lookup finds the first.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = NameOf(*entry);
        const bool replaced
            = std::any_of(extra.begin(), extra.end(), [&name](const std::string& e) { return NameOf(e) == name; });
        if (!replaced) {
            entries.emplace_back(*entry);
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

} // namespace

ChildProcess::ChildProcess(
    const std::vector<std::string>& argv, const std::string& outputPath, const std::vector<std::string>& extraEnvironment)
{
    if (argv.empty()) {
        throw std::runtime_error("no program to start");
    }
    const std::string program = FindExecutable(argv[0]);
    if (program.empty()) {
        throw std::runtime_error("program not found: " + argv[0]);
    }
    // A copy, because the spawn call wants char* and argv is const. Both string vectors must live
    // until posix_spawn has returned.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = EnvironmentWith(extraEnvironment);
    std::vector<char*> argPointers = PointersTo(args);
    std::vector<char*> envPointers = PointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added: descriptor 2 can copy
    // descriptor 1 only after 1 is the output file. Sharing one open file keeps both outputs in
    // sequence.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group, so that a kill reaches whatever the child started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id equals the child's pid; kill(-pid_) depends on that.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The error number comes back as the return value, not through errno.
    const int error = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        // The group goes first; the second kill still reaches the child if it has moved to another
        // group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        // Blocks until the child is gone, so that no zombie is left.
        Reap(0);
    }
}

// With WNOHANG, waitpid returns 0 for a child that still runs, which leaves reaped_ false; with 0
// it blocks. Later calls return at once and keep the first status.
bool ChildProcess::Reap(int options)
{
    if (reaped_) {
        return true;
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

bool ChildProcess::Running()
{
    return !Reap(WNOHANG);
}

namespace {

// Only one of the two fields is set: a child ended by SIGKILL has TermSignal 9 and keeps ExitCode
// -1.
ChildOutcome OutcomeOf(int status, bool timedOut)
{
    ChildOutcome outcome;
    outcome.TimedOut = timedOut;
    if (WIFEXITED(status)) {
        outcome.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.TermSignal = WTERMSIG(status);
    }
    return outcome;
}

} // namespace

// Running is asked before the clock, so a child that has already ended reports its own result even
// with a limit of 0.
ChildOutcome ChildProcess::Wait(std::chrono::milliseconds limit, const std::function<void()>& whileWaiting)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            Reap(0);
            return OutcomeOf(status_, true);
        }
        // The callback sets the pace of the polling; without one, a short sleep keeps the loop
        // from spinning.
        if (whileWaiting) {
            whileWaiting();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return OutcomeOf(status_, false);
}

// The signal goes to the child alone, while the kill after the grace period takes the whole group.
// If the child was collected earlier, Wait just returns the stored result.
ChildOutcome ChildProcess::Stop(int signal, std::chrono::milliseconds grace)
{
    if (!reaped_) {
        kill(pid_, signal);
    }
    return Wait(grace);
}

// A file that cannot be opened gives an empty string.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace quarnel::interop
