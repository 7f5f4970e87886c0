/*
 * Turns a table of client descriptions into command lines and into the OACK bytes that each client
 * should receive. A row is picked by name; Arguments then branches on its Executable, while
 * ExpectedOack reads its BlockSize, AsksTransferSize and BlockSizeFirst. For curl and busybox one
 * BlockSize feeds both the command and the expectation. An atftp row repeats it as text in
 * Options, so there the two must be changed together.
 */
#include "TftpClients.h"

#include <stdexcept>

namespace quarnel::interop {

std::vector<std::string> TftpClient::Arguments(
    const std::string& host, int port, const std::string& remote, const std::string& local) const
{
    const std::string portText = std::to_string(port);
    if (Executable == "curl") {
        std::vector<std::string> args{"curl", "--silent", "--show-error", "--interface", host, "--output", local};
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
        for (const auto& option : Options) {
            args.insert(args.end(), {"--option", option});
        }
        args.insert(args.end(), {"--get", "-r", remote, "-l", local, host, portText});
        return args;
    }
    if (Executable == "busybox") {
        // The block size is passed unconditionally here, so a busybox row needs a positive
        // BlockSize.
        return {"busybox", "tftp", "-b", std::to_string(BlockSize), "-g", "-r", remote, "-l", local, host, portText};
    }
    throw std::logic_error("no command line for " + Executable);
}

const std::vector<TftpClient>& AllClients()
{
    // Built once, on the first call, so references from ClientNamed stay valid between calls.
    static const std::vector<TftpClient> clients{
        {"curl", "curl", 512, true, false, {}},
        {"tftp_hpa", "tftp", 0, false, false, {}},
        {"atftp", "atftp", 0, false, false, {}},
        {"atftp_blksize1428", "atftp", 1428, false, true, {"blksize 1428"}},
        // atftp puts its options on the wire in an order of its own, never "blksize" first
        // when others are given: these show blksize and tsize asked beside other options.
        {"atftp_uboot_options", "atftp", 1468, false, false, {"timeout 5", "blksize 1468"}},
        {"atftp_ipxe_options", "atftp", 1432, true, false, {"blksize 1432", "tsize 0"}},
        {"atftp_mixed_case", "atftp", 1024, true, false, {"TSize 0", "BlkSize 1024"}},
        {"busybox_blksize1428", "busybox", 1428, true, true, {}},
    };
    return clients;
}

std::string ExpectedOack(const TftpClient& client, size_t size, bool sizeKnown)
{
    std::string fields;
    if (client.BlockSize > 0) {
        // The explicit length 8 keeps the zero after the seven letters, which a plain C string
        // would lose. For 1428 the field takes 8 + 4 + 1 = 13 bytes.
        fields += std::string("blksize\0", 8) + std::to_string(client.BlockSize) + '\0';
    }
    if (client.AsksTransferSize && sizeKnown && size > 0) {
        fields += std::string("tsize\0", 6) + std::to_string(size) + '\0';
    }
    if (fields.empty()) {
        return {};
    }
    // Opcode 6 in network byte order goes first. For busybox_blksize1428 and a known size of 1000
    // the whole is 2 + 13 + 11 + 1 = 27 bytes.
    return std::string("\0\6", 2) + fields + (client.BlockSizeFirst ? std::string(1, '\0') : std::string());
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
