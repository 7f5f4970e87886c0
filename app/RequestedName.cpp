/*
 * Rewrites a byte string from the wire as one line of displayable text. LoggableRequestedName
 * walks it one character at a time: DecodeUtf8 measures each one, and the result decides whether
 * it is copied or escaped. An undecodable byte is escaped alone and decoding resumes at the next
 * byte, so one bad byte cannot hide the rest.
 */
#include "app/RequestedName.h"

#include <cstdint>
#include <cstdio>

namespace quarnel {

namespace {

// Length of the well-formed UTF-8 sequence at text[at] and its code point; 0 when the
// bytes there are not one (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& codePoint)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte gives the length, its payload bits and the smallest code point that needs
        // this length. C3 A9 becomes (3 << 6) | 0x29 = 0xE9.
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // C0 80 would decode to 0, below the minimum of 0x80, and is therefore refused as overlong.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool BreaksOrReordersALine(uint32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0xFEFF;
}

std::string Hex(const char* format, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

} // namespace

std::string LoggableRequestedName(const std::string& wireName)
{
    std::string shown;
    size_t chars = 0;
    for (size_t at = 0; at < wireName.size(); ++chars) {
        // Checked before the next character is taken, so a name of exactly 64 gets no ellipsis. An
        // escape counts as one character, however long it is written.
        if (chars == RequestedNameShownChars)
            return shown + "…";
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(wireName, at, codePoint);
        if (length == 0) {
            shown += Hex("\\x%02X", static_cast<uint8_t>(wireName[at]));
            at += 1;
        } else if (codePoint == '\\') {
            shown += "\\\\";
            at += 1;
        } else if (BreaksOrReordersALine(codePoint)) {
            shown += codePoint < 0x80 ? Hex("\\x%02X", codePoint) : Hex("\\u{%04X}", codePoint);
            at += length;
        } else {
            shown.append(wireName, at, length);
            at += length;
        }
    }
    return shown;
}

} // namespace quarnel
