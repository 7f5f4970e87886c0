/*
 * Builds and takes apart the byte strings of the TFTP protocol, without any state between calls.
 * The builders start from PackWord and append text fields closed by a zero byte. On the parsing
 * side, ParseRequestedOptions cuts the options with TakeTextField and converts the block size with
 * StrToInt; the block size functions then decide what a transfer uses and whether it answers.
 * Malformed input is reported by exceptions.
 */
#include "tftp/Packets.h"

#include <algorithm>
#include <cctype>

#include "platform/Exceptions.h"
#include "tftp/Errors.h"

namespace quarnel {

std::string PackWord(uint16_t value)
{
    // The high byte goes first: 0x0203 becomes the bytes 02 03. The list form keeps zero bytes,
    // which are part of nearly every packet.
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

uint16_t UnpackWord(std::string_view bytes)
{
    // GetWord reads two bytes without a check of its own, so the length has to be tested here.
    if (bytes.size() < 2) {
        throw EReadError();
    }
    return GetWord(reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string BuildAck(uint16_t block)
{
    return PackWord(OpAck) + PackWord(block);
}

std::string BuildOptionAck(int32_t blockSize)
{
    return BuildOptionAck(std::optional<int32_t>(blockSize), std::nullopt, true);
}

std::string BuildOptionAck(std::optional<int32_t> blockSize, std::optional<int64_t> transferSize, bool closingZero)
{
    if (!blockSize && !transferSize) {
        return {};
    }
    std::string packet = PackWord(OpOptionAck);
    // Gives name, 0, digits, 0. A block size of 1024 adds "blksize", 0, "1024", 0.
    const auto append = [&packet](std::string_view name, int64_t value) {
        packet += name;
        packet += '\0';
        packet += std::to_string(value);
        packet += '\0';
    };
    if (blockSize) {
        append("blksize", *blockSize);
    }
    if (transferSize) {
        append("tsize", *transferSize);
    }
    if (closingZero) {
        packet += '\0';
    }
    return packet;
}

std::string BuildErrorPacket(uint16_t code, std::string_view message)
{
    std::string packet = PackWord(OpError) + PackWord(code);
    packet += message;
    packet += '\0';
    return packet;
}

int32_t AcceptedBlockSize(int32_t requested)
{
    if (requested <= 0) {
        return DefaultBlockSize;
    }
    // 100 becomes 512, 1428 stays, and 70000 becomes 65464.
    return std::clamp(requested, DefaultBlockSize, MaxBlockSize);
}

bool AcknowledgesBlockSize(int32_t requested)
{
    constexpr int32_t SmallestValidBlockSize = 8; // RFC 2348
    return requested >= DefaultBlockSize || (requested > 0 && requested < SmallestValidBlockSize);
}

namespace {

bool SameWordIgnoringCase(std::string_view word, std::string_view lowerCase)
{
    // The size test comes first because std::equal reads as many characters of lowerCase as word
    // has. Only word is converted, so lowerCase must already be in lower case. The cast matters
    // because tolower is undefined for negative char values.
    return word.size() == lowerCase.size() && std::equal(word.begin(), word.end(), lowerCase.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

} // namespace

TransferMode ModeFromWord(std::string_view word)
{
    if (SameWordIgnoringCase(word, "octet") || SameWordIgnoringCase(word, "binary")) {
        return ModeOctet;
    }
    if (SameWordIgnoringCase(word, "netascii")) {
        return ModeNetAscii;
    }
    throw ETFTPIllegalOperation("Unsupported transfer mode: \"" + std::string(word) + "\"");
}

std::string_view TakeTextField(std::string_view& rest)
{
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
        // The returned field is a view into the caller's datagram, not a copy, and is valid only
        // as long as those bytes are.
        const std::string_view field = rest;
        rest = {};
        return field;
    }
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return field;
}

TRequestedOptions ParseRequestedOptions(std::string_view options)
{
    TRequestedOptions requested;
    bool blockSizeSeen = false;
    bool first = true;
    // Each pass removes at least one byte, so the loop ends on any input. Extra zero bytes at the
    // end read as an option with an empty name and are ignored.
    while (!options.empty()) {
        const std::string_view name = TakeTextField(options);
        // Compared exactly, unlike the matching below: "BLKSIZE" sets the block size but not this
        // flag.
        requested.BlockSizeFirst = requested.BlockSizeFirst || (first && name == "blksize");
        first = false;
        const std::string_view value = TakeTextField(options);
        // A repeated "blksize" matches neither branch, so its value is not even converted and
        // cannot raise an error.
        if (SameWordIgnoringCase(name, "blksize") && !blockSizeSeen) {
            blockSizeSeen = true;
            // An option without a value arrives here as empty text, which StrToInt refuses.
            requested.BlockSize = StrToInt(value);
        } else if (SameWordIgnoringCase(name, "tsize")) {
            requested.TransferSize = true;
        }
    }
    return requested;
}

int32_t RequestedBlockSize(std::string_view options)
{
    return ParseRequestedOptions(options).BlockSize;
}

namespace {

int DigitValue(char c, int base)
{
    // 99 is above both bases, so a character that is no digit falls out in the final test, as does
    // 'a' (10) in base 10.
    int value = 99;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

} // namespace

int32_t StrToInt(std::string_view text)
{
    const auto invalid = [&] { return EConvertError("'" + std::string(text) + "' is not a valid integer value"); };
    std::string_view rest = text;
    // Only spaces in front are skipped; a tab, or a space after the digits, is refused as an
    // invalid digit.
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (!rest.empty() && rest.front() == '$') {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        base = 16;
        rest.remove_prefix(2);
    }
    // Catches empty text as well as a lone sign, "$" or "0x".
    if (rest.empty()) {
        throw invalid();
    }
    // The magnitude may reach 2^31 only for a negative value.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    for (const char c : rest) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            throw invalid();
        }
        // The limit is checked after each digit, so the 64-bit value never exceeds 2^31 * 16 + 15
        // and cannot overflow however long the text is.
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            throw invalid();
        }
    }
    // Negated while still 64 bits wide, so "-2147483648" converts without overflow.
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

} // namespace quarnel
