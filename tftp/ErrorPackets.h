// Failures to ERROR packets: the code a failure travels with, and the one-shot sends
// from a server's binding or from a transfer's own client. Send failures reach the caller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Udp.h"

namespace quarnel {

// 1 to 4 for the four TFTP failure classes (subclasses included), 0 for the rest.
uint16_t ErrorCodeFor(const Exception& failure);

// Endpoint form: through sender (for a server, the binding the request came in on).
void SendErrorPacket(
    TDatagramSender& sender, const std::string& peerAddress, int peerPort, uint16_t code, const std::string& message);
// Client form: to the client's Host and Port, from its own socket.
void SendErrorPacket(TUDPClient& client, uint16_t code, const std::string& message);

void SendExceptionError(TDatagramSender& sender, const std::string& peerAddress, int peerPort, const Exception& failure);
void SendExceptionError(TUDPClient& client, const Exception& failure);

} // namespace quarnel
