// Nothing the loader opens is handed to the programs it starts (the address command's
// tools, the help viewer): they would hold port 69, the transfers' ports and the open
// image, port 69 even after the loader has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "platform/Stream.h"
#include "platform/Udp.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef _WIN32
extern char** environ;
#endif

namespace quarnel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
using Handle = uintptr_t;

// Whether a program started with inheritance on would get the handle.
bool Inheritable(Handle handle)
{
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

// Every handle of this process, with whether it is inheritable. Handle values are
// multiples of 4, and a test process holds far fewer than this bound.
std::map<Handle, bool> OpenHandles()
{
    std::map<Handle, bool> handles;
    for (Handle value = 4; value < (1u << 16); value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            handles[value] = (flags & HANDLE_FLAG_INHERIT) != 0;
        }
    }
    return handles;
}
#else
using Handle = int;

// Whether a program started by exec would get the descriptor.
bool Inheritable(Handle descriptor)
{
    const int flags = fcntl(descriptor, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// Every descriptor of this process, with whether it is inheritable.
std::map<Handle, bool> OpenHandles()
{
    std::map<Handle, bool> handles;
    std::vector<int> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        descriptors.push_back(std::stoi(entry.path().filename().string()));
    }
    // The listing's own descriptor is gone by now; fcntl no longer finds it.
    for (const int descriptor : descriptors) {
        if (fcntl(descriptor, F_GETFD) >= 0) {
            handles[descriptor] = Inheritable(descriptor);
        }
    }
    return handles;
}

std::string LinkTarget(const std::string& link)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}
#endif

// What a loader that serves an image holds: a listening server (its binding and the
// socket that wakes its listener), a transfer's client socket and the open image file.
class LoaderHandles {
public:
    LoaderHandles()
        : file_(fs::temp_directory_path() / ("quarnel-inherit-" + std::to_string(std::random_device{}()) + ".rom"))
    {
        std::ofstream(file_, std::ios::binary) << "image";
        server_.DefaultPort = 0;
        server_.ThreadedEvent = true; // the datagram below is handled on the listener, not here
        server_.SetActive(true);
        client_.Host = "127.0.0.1";
        client_.Port = server_.Bindings[0]->Port;
        const uint8_t hello[] = {0, 4, 0, 0};
        client_.SendBuffer(hello, sizeof hello);
        image_ = std::make_unique<TFileStream>(file_, fmOpenRead | fmShareExclusive);
    }
    ~LoaderHandles()
    {
        image_.reset();
        server_.SetActive(false);
        std::error_code ignored;
        fs::remove(file_, ignored);
    }

    Handle Binding() const { return static_cast<Handle>(server_.Bindings[0]->Handle()); }
    const fs::path& File() const { return file_; }

private:
    fs::path file_;
    TUDPServer server_;
    TUDPClient client_;
    std::unique_ptr<TFileStream> image_;
};

// Sockets are made once before the first count, so that the socket layer's own start-up
// is not counted among the loader's handles.
void StartSocketLayer()
{
    TUDPServer warmUp;
    warmUp.DefaultPort = 0;
    warmUp.SetActive(true);
    warmUp.SetActive(false);
}

TEST(Inheritance, NothingTheLoaderOpensIsInheritable)
{
    StartSocketLayer();
    const auto before = OpenHandles();
    LoaderHandles loader;
    const auto after = OpenHandles();

    EXPECT_FALSE(Inheritable(loader.Binding())) << "the socket bound to the server's port";
    std::set<Handle> opened;
    for (const auto& [handle, inheritable] : after) {
        if (before.count(handle) == 0) {
            opened.insert(handle);
            EXPECT_FALSE(inheritable) << "handle " << handle << " is inheritable";
        }
    }
    EXPECT_EQ(opened.count(loader.Binding()), 1u);
    // The binding, the listener's wake socket, the client's socket and the file at least.
    EXPECT_GE(opened.size(), 4u);
}

#ifndef _WIN32
// What a started program itself sees: it lists its own descriptors while the loader's
// are open. posix_spawn closes nothing by itself, as the toolkit's starter (the help
// viewer's) does not either; only close-on-exec keeps the loader's descriptors home.
TEST(Inheritance, StartedProgramHoldsNoneOfThem)
{
    StartSocketLayer();
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const auto before = OpenHandles();
    std::string listing;
    std::set<std::string> loaderTargets;
    {
        LoaderHandles loader;
        for (const auto& [descriptor, inheritable] : OpenHandles()) {
            if (before.count(descriptor) == 0) {
                loaderTargets.insert(LinkTarget("/proc/self/fd/" + std::to_string(descriptor)));
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        char ls[] = "ls";
        char longFormat[] = "-l";
        char folder[] = "/proc/self/fd";
        char* argv[] = {ls, longFormat, folder, nullptr};
        pid_t child = -1;
        const int started = posix_spawnp(&child, "ls", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        ASSERT_EQ(started, 0);
        char buffer[4096];
        ssize_t count;
        while ((count = read(output[0], buffer, sizeof buffer)) > 0) {
            listing.append(buffer, static_cast<size_t>(count));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
    }
    const std::string pipeTarget = LinkTarget("/proc/self/fd/" + std::to_string(output[0]));
    close(output[0]);

    ASSERT_GE(loaderTargets.size(), 4u);
    std::set<std::string> childTargets;
    size_t at = 0;
    while ((at = listing.find(" -> ", at)) != std::string::npos) {
        at += 4;
        const size_t end = listing.find('\n', at);
        childTargets.insert(listing.substr(at, end - at));
    }
    // The child's standard output is the pipe: the listing is the child's own.
    EXPECT_EQ(childTargets.count(pipeTarget), 1u) << listing;
    for (const std::string& target : loaderTargets) {
        EXPECT_EQ(childTargets.count(target), 0u) << target << " reached the started program:\n" << listing;
    }
}
#endif

} // namespace
} // namespace quarnel
