/*
 * Turns a caught failure into a TFTP ERROR datagram and sends it once. The exception forms derive
 * the code and message and hand them to the matching SendErrorPacket, and the client form goes on
 * to the endpoint form, where the packet is built and sent.
 */
#include "tftp/ErrorPackets.h"

#include "tftp/Errors.h"
#include "tftp/Packets.h"

namespace quarnel {

uint16_t ErrorCodeFor(const Exception& failure)
{
    uint16_t code = 0;
    // A pointer dynamic_cast gives null on a mismatch instead of throwing. The four classes are
    // siblings, so their order here does not matter.
    if (dynamic_cast<const ETFTPFileNotFound*>(&failure)) {
        code = 1;
    }
    if (dynamic_cast<const ETFTPAccessViolation*>(&failure)) {
        code = 2;
    }
    if (dynamic_cast<const ETFTPAllocationExceeded*>(&failure)) {
        code = 3;
    }
    if (dynamic_cast<const ETFTPIllegalOperation*>(&failure)) {
        code = 4;
    }
    return code;
}

void SendErrorPacket(
    TDatagramSender& sender, const std::string& peerAddress, int peerPort, uint16_t code, const std::string& message)
{
    const std::string packet = BuildErrorPacket(code, message);
    sender.SendTo(peerAddress, peerPort, reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
}

void SendErrorPacket(TUDPClient& client, uint16_t code, const std::string& message)
{
    SendErrorPacket(client, client.Host, client.Port, code, message);
}

void SendExceptionError(TDatagramSender& sender, const std::string& peerAddress, int peerPort, const Exception& failure)
{
    SendErrorPacket(sender, peerAddress, peerPort, ErrorCodeFor(failure), failure.Message());
}

void SendExceptionError(TUDPClient& client, const Exception& failure)
{
    SendErrorPacket(client, ErrorCodeFor(failure), failure.Message());
}

} // namespace quarnel
