#include "TftpClients.h"

#include <stdexcept>

namespace quarnel::interop {

std::vector<std::string> TftpClient::Arguments(int port, const std::string& remote, const std::string& local) const
{
    const std::string host = "127.0.0.1";
    const std::string portText = std::to_string(port);
    if (Executable == "curl") {
        std::vector<std::string> args{"curl", "--silent", "--show-error", "--output", local};
        if (BlockSize > 0) {
            args.insert(args.end(), {"--tftp-blksize", std::to_string(BlockSize)});
        }
        args.push_back("tftp://" + host + ":" + portText + "/" + remote);
        return args;
    }
    if (Executable == "tftp") {
        return {"tftp", "-m", "binary", host, portText, "-c", "get", remote, local};
    }
    if (Executable == "atftp") {
        std::vector<std::string> args{"atftp"};
        if (BlockSize > 0) {
            args.insert(args.end(), {"--option", "blksize " + std::to_string(BlockSize)});
        }
        args.insert(args.end(), {"--get", "-r", remote, "-l", local, host, portText});
        return args;
    }
    if (Executable == "busybox") {
        return {"busybox", "tftp", "-b", std::to_string(BlockSize), "-g", "-r", remote, "-l", local, host, portText};
    }
    throw std::logic_error("no command line for " + Executable);
}

const std::vector<TftpClient>& AllClients()
{
    static const std::vector<TftpClient> clients{
        {"curl", "curl", 0},
        {"tftp_hpa", "tftp", 0},
        {"atftp", "atftp", 0},
        {"atftp_blksize1428", "atftp", 1428},
        {"busybox_blksize1428", "busybox", 1428},
    };
    return clients;
}

const TftpClient& ClientNamed(const std::string& name)
{
    for (const auto& client : AllClients()) {
        if (client.Name == name) {
            return client;
        }
    }
    throw std::logic_error("no client named " + name);
}

} // namespace quarnel::interop
