#include "platform/Socket.h"
#include "platform/Udp.h"

namespace quarnel {

TUDPClient::TUDPClient() = default;

TUDPClient::~TUDPClient()
{
    SetActive(false);
}

void TUDPClient::Open()
{
    // An unbound socket: the system picks the local port at the first send.
    socket_ = Sockets::OpenDatagram();
    try {
        Sockets::SetBroadcast(socket_, BroadcastEnabled);
    } catch (...) {
        Close();
        throw;
    }
}

void TUDPClient::Close()
{
    Sockets::Close(socket_);
    socket_ = InvalidSocket;
}

void TUDPClient::EnsureSocket()
{
    SetActive(true);
}

const TIPv4Endpoint& TUDPClient::HostEndpoint()
{
    // A transfer sends to the same peer thousands of times; parse its address once.
    if (!hostKnown_ || Host != hostText_ || Port != hostPort_) {
        hostEndpoint_ = MakeEndpoint(Host, Port);
        hostText_ = Host;
        hostPort_ = Port;
        hostKnown_ = true;
    }
    return hostEndpoint_;
}

void TUDPClient::SendBuffer(const uint8_t* data, size_t size)
{
    const TIPv4Endpoint& to = HostEndpoint();
    EnsureSocket();
    Sockets::SendDatagram(socket_, to, data, size);
}

void TUDPClient::SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size)
{
    const TIPv4Endpoint to = MakeEndpoint(peerIP, peerPort);
    EnsureSocket();
    Sockets::SendDatagram(socket_, to, data, size);
}

int32_t TUDPClient::ReceiveBuffer(uint8_t* buffer, int timeoutMs, TIPv4Endpoint& sender)
{
    EnsureSocket();
    bool readable = false;
    const int ready = Sockets::WaitReadable(&socket_, &readable, 1, timeoutMs);
    if (ready < 0) {
        throw ESocketError(Sockets::LastError());
    }
    if (ready == 0) {
        return 0;
    }
    const size_t capacity = BufferSize > 0 ? static_cast<size_t>(BufferSize) : 0;
    const Sockets::ReceiveResult result = Sockets::ReceiveDatagram(socket_, buffer, capacity, sender);
    switch (result.Status) {
    case Sockets::ReceiveStatus::Received:
        return static_cast<int32_t>(result.Size);
    case Sockets::ReceiveStatus::TooLong:
        throw EDatagramTooLong(Sockets::ErrorMessageTooLong(), sender);
    case Sockets::ReceiveStatus::Failed:
        break;
    }
    throw ESocketError(result.Error);
}

int TUDPClient::LocalPort() const
{
    if (socket_ == InvalidSocket) {
        return 0;
    }
    return Sockets::LocalEndpoint(socket_).Port;
}

} // namespace quarnel
