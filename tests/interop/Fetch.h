// One fetch by a real client from the image server, with the hand-over to the main
// thread served while the client runs.
#pragma once

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "ServedImage.h"
#include "TftpClients.h"

namespace quarnel::interop {

struct FetchResult {
    ChildOutcome Outcome;
    std::string ClientOutput;
};

// Runs client against host:port, writing to local; kills it after limit.
FetchResult FetchWith(const TftpClient& client, const std::string& host, int port, const std::string& remote,
    const std::string& local, ImageServer& server, std::chrono::milliseconds limit);
// The same against 127.0.0.1:port.
inline FetchResult FetchWith(const TftpClient& client, int port, const std::string& remote, const std::string& local,
    ImageServer& server, std::chrono::milliseconds limit)
{
    return FetchWith(client, "127.0.0.1", port, remote, local, server, limit);
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace quarnel::interop
