// The TFTP wire vocabulary: 16-bit fields, the packets this server builds, the request
// fields it parses, the mode words and the options it understands ("blksize", "tsize").
// Pure functions over bytes; nothing here touches a socket. Parsing never reads past
// the end of a datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

enum TOpcode : uint16_t {
    OpReadRequest = 1,
    OpWriteRequest = 2,
    OpData = 3,
    OpAck = 4,
    OpError = 5,
    OpOptionAck = 6,
};

// Both modes move the bytes unchanged: "netascii" is accepted but never translated.
enum TransferMode { ModeOctet, ModeNetAscii };

inline constexpr int32_t TftpHeaderSize = 4; // opcode and block number of DATA and ACK
inline constexpr int32_t DefaultBlockSize = 512;
// The largest block one UDP datagram over IPv4 carries; a larger request would only
// make us allocate buffers that can never be sent.
inline constexpr int32_t MaxBlockSize = 65464;

// Big-endian 16-bit fields.
std::string PackWord(uint16_t value);
// The value of the first two bytes; raises EReadError when there are fewer.
uint16_t UnpackWord(std::string_view bytes);
inline void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}
inline uint16_t GetWord(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

std::string BuildAck(uint16_t block);
// Opcode 6, "blksize", 0, the digits, then two zero bytes.
std::string BuildOptionAck(int32_t blockSize);
// Opcode 6, then each option given as name, 0, digits, 0: "blksize" first, then
// "tsize" (RFC 2347). With closingZero one more zero byte follows: the layout that the
// peers asking "blksize" first have always had from us and keep. curl, among others,
// refuses that byte. Empty when neither option is given: then no OACK goes out.
std::string BuildOptionAck(std::optional<int32_t> blockSize, std::optional<int64_t> transferSize, bool closingZero);
// Opcode 5, the code, the message bytes as they are, one zero byte.
std::string BuildErrorPacket(uint16_t code, std::string_view message);

// The block size a transfer uses for a requested one: 0 or below means no option
// (512); otherwise at least 512 and at most MaxBlockSize.
int32_t AcceptedBlockSize(int32_t requested);

// Whether a transfer answers a requested block size with an OACK (carrying
// AcceptedBlockSize). A client must refuse an OACK larger than it asked for (RFC 2348),
// so a request of 8 to 511 gets none and runs at 512, as without the option. 0 or below
// means no option; 1 to 7, which no client may ask for, are acknowledged as 512.
bool AcknowledgesBlockSize(int32_t requested);

// Mode word to mode, compared whole and without regard to letter case. Raises
// ETFTPIllegalOperation "Unsupported transfer mode: "<word>"".
TransferMode ModeFromWord(std::string_view word);

// Takes one text field off the front of rest: the bytes before the first zero byte,
// the zero byte removed too. Without a zero byte the field runs to the end.
std::string_view TakeTextField(std::string_view& rest);

// What a request asks for in the options after its mode word (RFC 2347: name and value
// pairs). Names are matched in any letter case, wherever they stand; the first of a
// repeated name counts. The end of the datagram counts as a closing zero byte.
struct TRequestedOptions {
    int32_t BlockSize = 0; // 0 without "blksize"
    bool TransferSize = false; // "tsize" asked; its value (0 in a read request) is not used
    // The first option is "blksize" in lower case: the requests that have always had an OACK.
    bool BlockSizeFirst = false;
};

// A "blksize" value that is not an integer raises EConvertError; every other option,
// known or not, is taken as it is.
TRequestedOptions ParseRequestedOptions(std::string_view options);

// The requested block size of what follows the mode word, or 0 without the option.
int32_t RequestedBlockSize(std::string_view options);

// Text to integer as the platform converts it: leading spaces, an optional sign, then
// decimal digits, or hexadecimal after "$" or "0x"/"0X"; the result must fit 32 bits.
// Raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

} // namespace quarnel
