// The real TFTP clients that stand in for the players: how each is called to fetch one
// file, and what it asks the server for.
#pragma once

#include <string>
#include <vector>

namespace quarnel::interop {

struct TftpClient {
    std::string Name; // for test names: letters, digits and underscores only
    std::string Executable; // looked up on PATH
    // 0: sends no "blksize" the server understands (none at all, or not as the first
    // option), so the server must answer with 512-byte blocks and no OACK.
    int BlockSize = 0;
    // The argument vector that fetches remote from 127.0.0.1:port into local.
    std::vector<std::string> Arguments(int port, const std::string& remote, const std::string& local) const;
};

// curl (puts "tsize" before "blksize"), tftp-hpa (no options), atftp with and without a
// "blksize" option, busybox with "blksize" first.
const std::vector<TftpClient>& AllClients();
const TftpClient& ClientNamed(const std::string& name);

// The block size the server is expected to use for a client.
inline int EffectiveBlockSize(const TftpClient& client)
{
    return client.BlockSize > 0 ? client.BlockSize : 512;
}

} // namespace quarnel::interop
