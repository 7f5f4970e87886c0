// UDP over IPv4: the server component with its bindings and listener thread, and the
// client that a transfer talks through. Built over POSIX sockets and Winsock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace quarnel {

// Socket failures. The message of ESocketError is "Socket Error # %d", a line break,
// then the system's description.
class ESocketError : public ENetException {
public:
    ESocketError(int errorCode, const std::string& message)
        : ENetException(message)
        , errorCode_(errorCode)
    {
    }
    explicit ESocketError(int errorCode); // builds the message from the error number
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};
class ECouldNotBindSocket : public ENetException {
public:
    ECouldNotBindSocket()
        : ENetException("Could not bind socket. Address and port are already in use.")
    {
    }
};
class EPackageSizeTooBig : public ENetException {
public:
    EPackageSizeTooBig()
        : ENetException("Package Size Too Big.")
    {
    }
};
class ENotAllBytesSent : public ENetException {
public:
    ENotAllBytesSent()
        : ENetException("Not all bytes sent.")
    {
    }
};

using SocketId = intptr_t; // SOCKET on Windows, a descriptor elsewhere
inline constexpr SocketId InvalidSocket = -1;

// An IPv4 address and port in host byte order.
struct TIPv4Endpoint {
    uint32_t Address = 0;
    uint16_t Port = 0;
    bool operator==(const TIPv4Endpoint&) const = default;
};

// A datagram longer than the receive buffer. It carries its sender: anyone may send to a
// socket, and a caller that talks to one peer must tell that peer's fault from a stranger's.
class EDatagramTooLong : public ESocketError {
public:
    EDatagramTooLong(int errorCode, const TIPv4Endpoint& sender)
        : ESocketError(errorCode)
        , sender_(sender)
    {
    }
    const TIPv4Endpoint& Sender() const { return sender_; }

private:
    TIPv4Endpoint sender_;
};
// Dotted text, no name lookup; raises ESocketError for a text that is not an address.
uint32_t ParseIPv4(const std::string& text);
std::string FormatIPv4(uint32_t address);
// The endpoint of a dotted address text and a port; raises ESocketError for either out of range.
TIPv4Endpoint MakeEndpoint(const std::string& ip, int port);

// Anything that can send one datagram to an address and port.
class TDatagramSender {
public:
    virtual ~TDatagramSender() = default;
    // Sends the bytes as one datagram. Raises ESocketError, EPackageSizeTooBig or ENotAllBytesSent.
    virtual void SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size) = 0;
};

// One local address and port that a server listens on.
class TSocketHandle {
public:
    std::string IP; // empty: all local IPv4 addresses
    int Port = 0; // 0 with an empty Bindings means DefaultPort; after binding, the port bound
    // Sender of the datagram last received on this binding.
    std::string PeerIP;
    int PeerPort = 0;

    SocketId Handle() const { return handle_; }
    void SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size);

private:
    friend class TUDPServer;
    SocketId handle_ = InvalidSocket;
};

class TUDPBase : public TDatagramSender {
public:
    TUDPBase();
    ~TUDPBase() override;

    int BufferSize = 8192;
    bool BroadcastEnabled = false;

    bool Active() const { return active_; }
    void SetActive(bool value);

protected:
    virtual void Open() = 0; // raises on failure and leaves things closed
    virtual void Close() = 0; // never raises
    // Atomic: a handler on the listener thread may switch its own server off.
    std::atomic<bool> active_{false};
};

class TUDPServer;
using TUDPReadEvent = std::function<void(TUDPServer& Sender, TStream& AData, TSocketHandle& ABinding)>;

class TUDPServer : public TUDPBase {
public:
    TUDPServer();
    ~TUDPServer() override; // stops listening first

    std::vector<std::unique_ptr<TSocketHandle>> Bindings;
    int DefaultPort = 0;
    bool ThreadedEvent = false;
    TUDPReadEvent OnUDPRead;

    // The binding of the datagram being delivered; null outside a delivery.
    TSocketHandle* Binding() const { return current_; }
    // Sends through the current binding (the socket the datagram being handled came in on).
    void SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size) override;

protected:
    // The per-datagram operation, on the main thread or the listener thread as
    // ThreadedEvent says. Raises OnUDPRead; a derived server overrides it.
    virtual void DoUDPRead(TStream& AData, TSocketHandle& ABinding);
    // On the listener thread, for every datagram received, before it is delivered: what
    // a server has to find out about a datagram without holding up the main thread. The
    // delivery that follows sees what it did. A failure here drops the datagram.
    virtual void PrepareDelivery(const uint8_t* /*data*/, size_t /*size*/, const TSocketHandle& /*binding*/) { }
    void Open() override;
    void Close() override;

private:
    class Listener;
    std::shared_ptr<Listener> listener_;
    TSocketHandle* current_ = nullptr;
};

class TUDPClient : public TUDPBase {
public:
    TUDPClient();
    ~TUDPClient() override;

    std::string Host;
    int Port = 0;
    int ReceiveTimeout = -1; // milliseconds; -1 waits without end

    // Sends the bytes as one datagram to Host:Port; the socket is created on first use
    // and gets an ephemeral local port from the system at the first send.
    void SendBuffer(const uint8_t* data, size_t size);
    void SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size) override;

    // Receives one datagram of at most BufferSize bytes into buffer (room for BufferSize),
    // waiting up to timeoutMs (negative: without end; 0: only one already there); the
    // overload without a time-out waits ReceiveTimeout. Returns the byte count and the
    // sender, or 0 when nothing arrived in time (an empty datagram also gives 0). A
    // longer datagram, or any receive failure, raises ESocketError. A signal does not
    // cut the wait short.
    int32_t ReceiveBuffer(uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender);
    int32_t ReceiveBuffer(uint8_t* buffer, TIPv4Endpoint& sender) { return ReceiveBuffer(buffer, ReceiveTimeout, sender); }
    // The same, for a caller that has just read the steady clock: the wait counts from
    // waitStart, so the client need not read the clock again for a wait that a signal
    // cuts short.
    int32_t ReceiveBuffer(uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point waitStart);

    // Makes Host:Port the socket's one peer, for a client that talks to nobody else: the
    // system then drops anyone else's datagrams before they reach a receive, and a send
    // costs it less. Host and Port are read now and fixed from then on. Where the system
    // tells only a connected socket that an earlier datagram found no listener (POSIX),
    // that news is no failure, as it never was: a send goes out once more and a receive
    // waits on. Best effort: false leaves the client as it was.
    bool ConnectToHost();

    // The local port, once the socket has one; 0 before.
    int LocalPort() const;

protected:
    void Open() override;
    void Close() override;

private:
    void EnsureSocket();
    const TIPv4Endpoint& HostEndpoint();
    int32_t ReceiveWaiting(uint8_t* buffer, TIPv4Endpoint& sender);
    void SetReceiveWait(int timeoutMs);
    int32_t ReceiveUntil(uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point deadline);

    SocketId socket_ = InvalidSocket;
    bool connected_ = false;
    int socketWaitMs_ = 0; // the socket's receive time-out as last set; 0: none, as a new socket has
    // Host and Port as last parsed.
    bool hostKnown_ = false;
    std::string hostText_;
    int hostPort_ = 0;
    TIPv4Endpoint hostEndpoint_;
};

} // namespace quarnel
