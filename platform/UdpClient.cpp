#include <chrono>

#include "platform/Socket.h"
#include "platform/Udp.h"

namespace quarnel {

namespace {

// A negative size cast straight to size_t would become a huge capacity, so -1 counts as 0.
size_t CapacityOf(int bufferSize)
{
    return bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0;
}

[[noreturn]] void ThrowReceiveFailure(const Sockets::ReceiveResult& result, const TIPv4Endpoint& sender)
{
    if (result.Status == Sockets::ReceiveStatus::TooLong) {
        throw EDatagramTooLong(Sockets::ErrorMessageTooLong(), sender);
    }
    throw ESocketError(result.Error);
}

} // namespace

TUDPClient::TUDPClient() = default;

TUDPClient::~TUDPClient()
{
    SetActive(false);
}

void TUDPClient::Open()
{
    // An unbound socket: the system picks the local port at the first send.
    socket_.Reset(Sockets::OpenDatagram());
    try {
        Sockets::SetBroadcast(socket_.Get(), BroadcastEnabled);
    } catch (...) {
        Close();
        throw;
    }
}

void TUDPClient::Close()
{
    socket_.Reset();
    socketWaitMs_ = 0;
    connected_ = false;
}

void TUDPClient::EnsureSocket()
{
    SetActive(true);
}

const TIPv4Endpoint& TUDPClient::HostEndpoint()
{
    // A transfer sends to the same peer thousands of times; parse its address once.
    if (!hostKnown_ || Host != hostText_ || Port != hostPort_) {
        // The key fields change only after the parse succeeds, so a throw here leaves the old pair
        // matching and the next call parses again.
        hostEndpoint_ = MakeEndpoint(Host, Port);
        hostText_ = Host;
        hostPort_ = Port;
        hostKnown_ = true;
    }
    return hostEndpoint_;
}

void TUDPClient::SendBuffer(const uint8_t* data, size_t size)
{
    if (connected_) {
        try {
            Sockets::SendConnected(socket_.Get(), data, size);
        } catch (const ESocketError& failure) {
            // The refusal of an earlier datagram, which took the place of this send.
            if (Sockets::ErrorRefused() == 0 || failure.ErrorCode() != Sockets::ErrorRefused()) {
                throw;
            }
            Sockets::SendConnected(socket_.Get(), data, size);
        }
        return;
    }
    const TIPv4Endpoint& to = HostEndpoint();
    EnsureSocket();
    Sockets::SendDatagram(socket_.Get(), to, data, size);
}

bool TUDPClient::ConnectToHost()
{
    const TIPv4Endpoint& to = HostEndpoint();
    EnsureSocket();
    connected_ = Sockets::Connect(socket_.Get(), to);
    return connected_;
}

void TUDPClient::SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size)
{
    const TIPv4Endpoint to = MakeEndpoint(peerIP, peerPort);
    EnsureSocket();
    Sockets::SendDatagram(socket_.Get(), to, data, size);
}

int32_t TUDPClient::ReceiveBuffer(uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender)
{
    if (timeoutMs <= 0) {
        // Zero polls and a negative value waits without limit, so neither needs a clock reading.
        return ReceiveUntil(buffer, timeoutMs, sender, std::chrono::steady_clock::time_point::max());
    }
    return ReceiveBuffer(buffer, timeoutMs, sender, std::chrono::steady_clock::now());
}

int32_t TUDPClient::ReceiveBuffer(
    uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point waitStart)
{
    const auto deadline
        = timeoutMs > 0 ? waitStart + std::chrono::milliseconds(timeoutMs) : std::chrono::steady_clock::time_point::max();
    return ReceiveUntil(buffer, timeoutMs, sender, deadline);
}

int32_t TUDPClient::ReceiveUntil(
    uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender, std::chrono::steady_clock::time_point deadline)
{
    EnsureSocket();
    if (timeoutMs == 0) {
        return ReceiveWaiting(buffer, sender);
    }
    using Clock = std::chrono::steady_clock;
    int wait = timeoutMs;
    for (;;) {
        // One system call waits and receives: the socket's own time-out bounds the wait.
        SetReceiveWait(wait);
        const Sockets::ReceiveResult result = Sockets::ReceiveDatagram(socket_.Get(), buffer, CapacityOf(BufferSize), sender);
        switch (result.Status) {
        case Sockets::ReceiveStatus::Received:
            return static_cast<int32_t>(result.Size);
        case Sockets::ReceiveStatus::TimedOut:
            return 0;
        case Sockets::ReceiveStatus::Interrupted:
        case Sockets::ReceiveStatus::Refused:
            // Neither brought a datagram: the wait goes on for what is left of it.
            if (timeoutMs > 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) {
                    return 0;
                }
                wait = static_cast<int>(left);
            }
            continue;
        case Sockets::ReceiveStatus::TooLong:
        case Sockets::ReceiveStatus::Failed:
            break;
        }
        ThrowReceiveFailure(result, sender);
    }
}

int32_t TUDPClient::ReceiveWaiting(uint8_t* buffer, TIPv4Endpoint& sender)
{
    bool readable = false;
    const SocketId socket = socket_.Get();
    const int ready = Sockets::WaitReadable(&socket, &readable, 1, 0);
    if (ready < 0) {
        throw ESocketError(Sockets::LastError());
    }
    if (ready == 0) {
        return 0;
    }
    const Sockets::ReceiveResult result = Sockets::ReceiveDatagram(socket_.Get(), buffer, CapacityOf(BufferSize), sender);
    if (result.Status == Sockets::ReceiveStatus::Received) {
        return static_cast<int32_t>(result.Size);
    }
    if (result.Status == Sockets::ReceiveStatus::TimedOut || result.Status == Sockets::ReceiveStatus::Interrupted
        || result.Status == Sockets::ReceiveStatus::Refused) {
        return 0;
    }
    ThrowReceiveFailure(result, sender);
}

void TUDPClient::SetReceiveWait(int timeoutMs)
{
    // A transfer waits the same 1500 ms for block after block: the socket keeps it.
    const int wanted = timeoutMs > 0 ? timeoutMs : 0;
    if (wanted != socketWaitMs_) {
        Sockets::SetReceiveTimeout(socket_.Get(), wanted);
        socketWaitMs_ = wanted;
    }
}

int TUDPClient::LocalPort() const
{
    if (!socket_) {
        return 0;
    }
    return Sockets::LocalEndpoint(socket_.Get()).Port;
}

} // namespace quarnel
