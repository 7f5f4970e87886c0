// The real TFTP clients that stand in for the players: how each is called to fetch one
// file, and what it asks the server for.
#pragma once

#include <string>
#include <vector>

namespace quarnel::interop {

struct TftpClient {
    std::string Name; // for test names: letters, digits and underscores only
    std::string Executable; // looked up on PATH
    // The block size the server acknowledges; 0: none asked, so 512-byte blocks.
    int BlockSize = 0;
    // Asks "tsize": the OACK carries the size whenever the server knows it and it is not 0.
    bool AsksTransferSize = false;
    // Starts its options with "blksize", and so gets the OACK's closing zero byte.
    bool BlockSizeFirst = false;
    // atftp only: each "--option" given, in order.
    std::vector<std::string> Options;
    // The argument vector that fetches remote from host:port into local. curl binds its
    // own socket to host as well, so that it hears nobody on another loopback address.
    std::vector<std::string> Arguments(
        const std::string& host, int port, const std::string& remote, const std::string& local) const;
    std::vector<std::string> Arguments(int port, const std::string& remote, const std::string& local) const
    {
        return Arguments("127.0.0.1", port, remote, local);
    }
};

// curl (puts "tsize" before "blksize 512"), tftp-hpa (no options), atftp without options,
// with "blksize" alone, with U-Boot's options ("timeout", "blksize") and iPXE's ("blksize",
// "tsize"), and in mixed letter case; busybox with "blksize" first, then "tsize".
const std::vector<TftpClient>& AllClients();
const TftpClient& ClientNamed(const std::string& name);

// The OACK a client must get, given whether the server knows the size it sends; empty
// when none is due.
std::string ExpectedOack(const TftpClient& client, size_t size, bool sizeKnown);

// The block size the server is expected to use for a client.
inline int EffectiveBlockSize(const TftpClient& client)
{
    return client.BlockSize > 0 ? client.BlockSize : 512;
}

} // namespace quarnel::interop
