#include "platform/Socket.h"
#include "platform/Handles.h"

#include <type_traits>

#include <array>
#include <chrono>
#include <limits>
#include <vector>

#ifdef _WIN32
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace quarnel::Sockets {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
using PollEntry = WSAPOLLFD;
using AddressLength = int;

// WSA_FLAG_NO_HANDLE_INHERIT, which not every MinGW-w64 release declares.
constexpr DWORD NoHandleInherit = 0x80;

// Winsock needs one start-up per process before its first call; it is never undone, so
// sockets may still be closed while the process ends.
void EnsureStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

int PollSockets(PollEntry* entries, size_t count, int timeoutMs)
{
    return WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

bool Interrupted(int error)
{
    return error == WSAEINTR;
}

bool TimedOut(int error)
{
    return error == WSAETIMEDOUT;
}
#else
using NativeSocket = int;
using PollEntry = pollfd;
using AddressLength = socklen_t;

void EnsureStarted()
{
}

int PollSockets(PollEntry* entries, size_t count, int timeoutMs)
{
    return poll(entries, static_cast<nfds_t>(count), timeoutMs);
}

bool Interrupted(int error)
{
    return error == EINTR;
}

bool TimedOut(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}
#endif

NativeSocket Native(SocketId socket)
{
    return static_cast<NativeSocket>(socket);
}

sockaddr_in ToSockaddr(const TIPv4Endpoint& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.Address);
    address.sin_port = htons(endpoint.Port);
    return address;
}

TIPv4Endpoint FromSockaddr(const sockaddr_in& address)
{
    return TIPv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

bool Refused(int error)
{
#ifdef _WIN32
    (void)error;
    return false;
#else
    return error == ECONNREFUSED;
#endif
}

// The caller of a blocking receive decides what a time-out, a signal or a refusal means
// to it: only it knows how much of its wait is left.
ReceiveStatus FailureStatus(int error)
{
    if (TimedOut(error)) {
        return ReceiveStatus::TimedOut;
    }
    if (Refused(error)) {
        return ReceiveStatus::Refused;
    }
    return Interrupted(error) ? ReceiveStatus::Interrupted : ReceiveStatus::Failed;
}

void CheckSendSize(size_t size)
{
    // A datagram never exceeds 64 KiB; anything the send length cannot even express is too big.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw EPackageSizeTooBig();
    }
}

[[noreturn]] void ThrowSendFailure(int error)
{
    if (error == ErrorMessageTooLong()) {
        throw EPackageSizeTooBig();
    }
    throw ESocketError(error);
}

bool AddressInUse(int error)
{
#ifdef _WIN32
    return error == WSAEADDRINUSE;
#else
    return error == EADDRINUSE;
#endif
}

} // namespace

int LastError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

int ErrorInvalidArgument()
{
#ifdef _WIN32
    return WSAEINVAL;
#else
    return EINVAL;
#endif
}

int ErrorNotASocket()
{
#ifdef _WIN32
    return WSAENOTSOCK;
#else
    return ENOTSOCK;
#endif
}

int ErrorMessageTooLong()
{
#ifdef _WIN32
    return WSAEMSGSIZE;
#else
    return EMSGSIZE;
#endif
}

// Sockets are never inherited: a program that the loader starts (the address command's
// tools, the help viewer) would otherwise hold port 69 and the transfers' ports, even
// after the loader has ended.
SocketId OpenDatagram()
{
    EnsureStarted();
#ifdef _WIN32
    // The flags that socket() itself uses, and no inheritance. Systems older than
    // Windows 7 SP1 do not know the flag; there the handle is made private afterwards.
    TSocket socket(static_cast<SocketId>(
        WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | NoHandleInherit)));
    if (!socket && LastError() == WSAEINVAL) {
        socket.Reset(static_cast<SocketId>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
        if (socket && !SetHandleInformation(reinterpret_cast<HANDLE>(socket.Get()), HANDLE_FLAG_INHERIT, 0)) {
            throw ESocketError(static_cast<int>(GetLastError()));
        }
    }
    if (!socket) {
        throw ESocketError(LastError());
    }
    return socket.Release();
#else
    const NativeSocket socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket < 0) {
        throw ESocketError(LastError());
    }
    return static_cast<SocketId>(socket);
#endif
}

void Bind(SocketId socket, uint32_t address, uint16_t port)
{
    const sockaddr_in local = ToSockaddr(TIPv4Endpoint{address, port});
    if (::bind(Native(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = LastError();
        if (AddressInUse(error)) {
            throw ECouldNotBindSocket();
        }
        throw ESocketError(error);
    }
}

TIPv4Endpoint LocalEndpoint(SocketId socket)
{
    sockaddr_in local{};
    AddressLength length = sizeof local;
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) {
        return {};
    }
    return FromSockaddr(local);
}

void SetBroadcast(SocketId socket, bool enabled)
{
#ifdef _WIN32
    const BOOL value = enabled ? TRUE : FALSE;
    const char* option = reinterpret_cast<const char*>(&value);
#else
    const int value = enabled ? 1 : 0;
    const int* option = &value;
#endif
    if (::setsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST, option, sizeof value) != 0) {
        throw ESocketError(LastError());
    }
}

void IgnoreConnectionReset(SocketId socket)
{
#ifdef _WIN32
    BOOL report = FALSE;
    DWORD returned = 0;
    // Best effort: without it a stray ICMP only costs one dropped receive.
    WSAIoctl(Native(socket), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
#else
    // POSIX systems do not report ICMP errors on unconnected datagram sockets.
    (void)socket;
#endif
}

void SetReceiveTimeout(SocketId socket, int timeoutMs)
{
    const int ms = timeoutMs > 0 ? timeoutMs : 0;
#ifdef _WIN32
    const DWORD value = static_cast<DWORD>(ms);
    const char* option = reinterpret_cast<const char*>(&value);
#else
    timeval value{};
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
    const timeval* option = &value;
#endif
    if (::setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, option, sizeof value) != 0) {
        throw ESocketError(LastError());
    }
}

void SendDatagram(SocketId socket, const TIPv4Endpoint& to, const uint8_t* data, size_t size)
{
    if (socket == InvalidSocket) {
        throw ESocketError(ErrorNotASocket());
    }
    CheckSendSize(size);
    const sockaddr_in peer = ToSockaddr(to);
#ifdef _WIN32
    const int sent = ::sendto(Native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
        reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
#else
    ssize_t sent;
    do {
        sent = ::sendto(Native(socket), data, size, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (sent < 0 && Interrupted(LastError()));
#endif
    if (sent < 0) {
        ThrowSendFailure(LastError());
    }
    if (static_cast<size_t>(sent) != size) {
        throw ENotAllBytesSent();
    }
}

bool Connect(SocketId socket, const TIPv4Endpoint& peer)
{
    if (socket == InvalidSocket) {
        return false;
    }
    const sockaddr_in address = ToSockaddr(peer);
    return ::connect(Native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void SendConnected(SocketId socket, const uint8_t* data, size_t size)
{
    if (socket == InvalidSocket) {
        throw ESocketError(ErrorNotASocket());
    }
    CheckSendSize(size);
#ifdef _WIN32
    const int sent = ::send(Native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
#else
    ssize_t sent;
    do {
        sent = ::send(Native(socket), data, size, 0);
    } while (sent < 0 && Interrupted(LastError()));
#endif
    if (sent < 0) {
        ThrowSendFailure(LastError());
    }
    if (static_cast<size_t>(sent) != size) {
        throw ENotAllBytesSent();
    }
}

int ErrorRefused()
{
#ifdef _WIN32
    return 0;
#else
    return ECONNREFUSED;
#endif
}

ReceiveResult ReceiveDatagram(SocketId socket, uint8_t* buffer, size_t capacity, TIPv4Endpoint& from)
{
    ReceiveResult result;
    sockaddr_in peer{};
#ifdef _WIN32
    // Winsock reports a datagram longer than the buffer as WSAEMSGSIZE, the datagram gone.
    AddressLength length = sizeof peer;
    const int capacityInt = capacity > static_cast<size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                            : static_cast<int>(capacity);
    const int received = ::recvfrom(
        Native(socket), reinterpret_cast<char*>(buffer), capacityInt, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (received == SOCKET_ERROR) {
        const int error = LastError();
        if (error == WSAEMSGSIZE) {
            from = FromSockaddr(peer);
            result.Status = ReceiveStatus::TooLong;
        } else {
            result.Status = FailureStatus(error);
            result.Error = error;
        }
        return result;
    }
    result.Size = static_cast<size_t>(received);
#elif defined(__linux__)
    // With MSG_TRUNC Linux returns a datagram's whole length even where the buffer took
    // less (the rest is discarded): one call, lighter than recvmsg's, tells both.
    AddressLength length = sizeof peer;
    const ssize_t received = ::recvfrom(Native(socket), buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&peer), &length);
    if (received < 0) {
        result.Error = LastError();
        result.Status = FailureStatus(result.Error);
        return result;
    }
    if (static_cast<size_t>(received) > capacity) {
        from = FromSockaddr(peer);
        result.Status = ReceiveStatus::TooLong;
        return result;
    }
    result.Size = static_cast<size_t>(received);
#else
    // recvmsg flags a datagram cut to the buffer with MSG_TRUNC (the rest is discarded).
    iovec piece{buffer, capacity};
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(Native(socket), &message, 0);
    if (received < 0) {
        result.Error = LastError();
        result.Status = FailureStatus(result.Error);
        return result;
    }
    if (message.msg_flags & MSG_TRUNC) {
        from = FromSockaddr(peer);
        result.Status = ReceiveStatus::TooLong;
        return result;
    }
    result.Size = static_cast<size_t>(received);
#endif
    from = FromSockaddr(peer);
    result.Status = ReceiveStatus::Received;
    return result;
}

int WaitReadable(const SocketId* sockets, bool* readable, size_t count, int timeoutMs)
{
    // A transfer waits on one socket, a server on a few: no allocation on that path.
    std::array<PollEntry, 8> fixed{};
    std::vector<PollEntry> grown;
    PollEntry* entries = fixed.data();
    if (count > fixed.size()) {
        grown.resize(count);
        entries = grown.data();
    }
    for (size_t i = 0; i < count; ++i) {
        entries[i] = PollEntry{};
        entries[i].fd = Native(sockets[i]);
        entries[i].events = POLLIN;
        readable[i] = false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int ready;
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        ready = PollSockets(entries, count, wait);
        if (ready >= 0 || !Interrupted(LastError())) {
            break;
        }
    }
    if (ready <= 0) {
        return ready;
    }
    for (size_t i = 0; i < count; ++i) {
        // An error or hang-up condition is readable too: the receive reports it.
        readable[i] = entries[i].revents != 0;
    }
    return ready;
}

} // namespace quarnel::Sockets

namespace quarnel {

static_assert(std::is_same_v<TSocketTraits::Native, SocketId> && TSocketTraits::Invalid() == InvalidSocket);

void TSocketTraits::Close(Native socket) noexcept
{
    if (socket == InvalidSocket) {
        return;
    }
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(socket));
#else
    ::close(static_cast<int>(socket));
#endif
}

} // namespace quarnel
