/*
 * Converts dotted IPv4 text and integer ports to host-order endpoints and back, words socket
 * errors, and switches a UDP component on and off. A malformed address or port raises ESocketError
 * with the invalid-argument number, and TSocketHandle::SendTo passes through that check before it
 * sends. Switching on or off is left to the derived Open and Close.
 */
#include "platform/Udp.h"

#include "platform/Socket.h"
#include "platform/SystemError.h"

namespace quarnel {

namespace {

#ifdef _WIN32
constexpr const char* LineBreak = "\r\n";
#else
constexpr const char* LineBreak = "\n";
#endif

std::string SocketErrorMessage(int errorCode)
{
    return "Socket Error # " + std::to_string(errorCode) + LineBreak + SystemErrorText(errorCode);
}

uint16_t CheckedPort(int port)
{
    // Checked before narrowing, which would turn 65536 into port 0. Port 0 itself is accepted.
    if (port < 0 || port > 65535) {
        throw ESocketError(Sockets::ErrorInvalidArgument());
    }
    return static_cast<uint16_t>(port);
}

} // namespace

ESocketError::ESocketError(int errorCode)
    : ENetException(SocketErrorMessage(errorCode))
    , errorCode_(errorCode)
{
}

uint32_t ParseIPv4(const std::string& text)
{
    // Exactly four decimal parts of 0..255 with one to three digits each; no names.
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') {
                throw ESocketError(Sockets::ErrorInvalidArgument());
            }
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        // Stopping at three digits bounds value at 999; the fourth digit of "1234" then fails the
        // dot or end check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255) {
            throw ESocketError(Sockets::ErrorInvalidArgument());
        }
        address = (address << 8) | value;
    }
    if (at != text.size()) {
        throw ESocketError(Sockets::ErrorInvalidArgument());
    }
    return address;
}

std::string FormatIPv4(uint32_t address)
{
    std::string text;
    text.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            text += '.';
        }
    }
    return text;
}

TIPv4Endpoint MakeEndpoint(const std::string& ip, int port)
{
    return TIPv4Endpoint{ParseIPv4(ip), CheckedPort(port)};
}

void TSocketHandle::SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size)
{
    Sockets::SendDatagram(handle_, MakeEndpoint(peerIP, peerPort), data, size);
}

TUDPBase::TUDPBase() = default;

// Close is pure virtual and the derived part is already gone here, so derived destructors must do
// the closing.
TUDPBase::~TUDPBase() = default;

void TUDPBase::SetActive(bool value)
{
    if (value == active_) {
        return;
    }
    if (value) {
        Open();
        // Set only after Open returns, so a failed open leaves the component inactive and it can
        // be tried again.
        active_ = true;
    } else {
        Close();
        active_ = false;
    }
}

} // namespace quarnel
