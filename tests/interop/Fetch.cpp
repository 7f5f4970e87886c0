/*
 * Runs a client process against the image server and collects its outcome and output, and manages
 * the temporary folder such runs can write to.
 */
#include "Fetch.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quarnel::interop {

FetchResult FetchWith(const TftpClient& client, const std::string& host, int port, const std::string& remote,
    const std::string& local, ImageServer& server, std::chrono::milliseconds limit)
{
    const std::string log = local + ".log";
    FetchResult result;
    {
        ChildProcess child(client.Arguments(host, port, remote, local), log);
        // Waiting and pumping share this thread, so the server gets its main-thread calls served
        // between two looks at the child.
        result.Outcome = child.Wait(limit, [&server] { server.Pump(5); });
    }
    result.ClientOutput = ReadTextFile(log);
    return result;
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-interop-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace quarnel::interop
