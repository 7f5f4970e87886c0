// The thin portable layer over POSIX sockets and Winsock that the UDP server and client
// are built on. IPv4 datagram sockets only. Internal to platform/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Udp.h"

namespace quarnel::Sockets {

// The system's number of the last socket failure on this thread (errno / WSAGetLastError).
int LastError();

// Error numbers that the layer tells apart, in the system's own numbering.
int ErrorInvalidArgument();
int ErrorNotASocket();
int ErrorMessageTooLong();

// A new IPv4 datagram socket, for a TSocket to own; raises ESocketError.
SocketId OpenDatagram();

// Binds to address:port (host byte order; address 0 = all local addresses). A port in
// use raises ECouldNotBindSocket, anything else ESocketError.
void Bind(SocketId socket, uint32_t address, uint16_t port);
// The local address and port, or a zero endpoint while the socket has none.
TIPv4Endpoint LocalEndpoint(SocketId socket);
// Raises ESocketError.
void SetBroadcast(SocketId socket, bool enabled);
// Windows reports an ICMP port-unreachable for an earlier send as a failure of the next
// receive on the same socket; a listening socket must not care what became of its replies.
void IgnoreConnectionReset(SocketId socket);

// Sends one datagram: raises ESocketError, EPackageSizeTooBig or ENotAllBytesSent.
void SendDatagram(SocketId socket, const TIPv4Endpoint& to, const uint8_t* data, size_t size);

// Fixes the socket's one peer (binding it first if it is not yet bound): from then on the
// system delivers datagrams from that peer alone, and sends need no address. Returns
// false, with the socket as it was, when the system refuses.
bool Connect(SocketId socket, const TIPv4Endpoint& peer);
// Sends one datagram to the connected peer. A refusal reported for an earlier datagram
// (see ReceiveStatus::Refused) raises ESocketError with ErrorRefused(); anything else as
// SendDatagram.
void SendConnected(SocketId socket, const uint8_t* data, size_t size);
// The error number of such a refusal on a connected socket where the system reports it
// only there (ECONNREFUSED); 0 on Windows, which reports it on any socket (WSAECONNRESET)
// and so leaves it a failure as it always was.
int ErrorRefused();

// How long a receive on the socket may block: timeoutMs > 0 milliseconds, 0 without end.
// Raises ESocketError.
void SetReceiveTimeout(SocketId socket, int timeoutMs);

// Refused: a connected socket was told (by an ICMP port-unreachable) that an earlier
// datagram found no listener; nothing was received. Only a connected socket on a POSIX
// system reports it.
enum class ReceiveStatus { Received, TooLong, TimedOut, Interrupted, Refused, Failed };
struct ReceiveResult {
    ReceiveStatus Status = ReceiveStatus::Failed;
    size_t Size = 0; // bytes stored when Received
    int Error = 0; // system error number when Failed
};
// Receives one datagram into buffer (capacity bytes), blocking up to the socket's receive
// time-out when none is waiting. A longer datagram is consumed and reported as TooLong,
// with its sender in from; a wait that runs out is TimedOut, one cut short by a signal
// Interrupted.
ReceiveResult ReceiveDatagram(SocketId socket, uint8_t* buffer, size_t capacity, TIPv4Endpoint& from);

// Waits up to timeoutMs (negative: without end) until one of the sockets can be read.
// Sets readable[i] for each socket i that can, and returns how many can; 0 after the
// time-out; -1 on failure (LastError tells). A wait interrupted by a signal goes on
// for the time that is left.
int WaitReadable(const SocketId* sockets, bool* readable, size_t count, int timeoutMs);

} // namespace quarnel::Sockets
