/*
 * Pulls readable HTML out of an MHTML text by plain string searching. HtmlOfMht splits the
 * document into headers and body. A multipart body is cut at its boundary into parts, which are
 * tried in order until DecodedHtml accepts one, while any other document is treated as a single
 * part. Each step takes and returns strings without shared state, and a missing field or boundary
 * ends as an empty result, not as an exception. The bytes are not converted between character
 * sets.
 */
#include "app/HelpDocument.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quarnel {

namespace {

std::string Lower(std::string text)
{
    // std::tolower is undefined for negative values, hence the unsigned char. The length stays the
    // same, so a position found in the lowered copy also holds in the original text.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of a header field in a block of header lines, case-insensitively by name;
// continuation lines are joined.
std::string HeaderField(const std::string& headers, const std::string& name)
{
    const std::string lowered = Lower(headers);
    // The leading line break ties the name to the start of a line, and the one put before the
    // headers lets the first line match too.
    const std::string key = "\n" + Lower(name) + ":";
    const auto at = ("\n" + lowered).find(key);
    if (at == std::string::npos)
        return {};
    std::string value;
    // The search ran on text one character longer, so one is taken off. For "A: b" the key has 3
    // characters and is found at 0, which gives pos 2, just after the colon.
    size_t pos = at + key.size() - 1;
    while (pos < headers.size()) {
        const auto end = headers.find('\n', pos);
        value += headers.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // A following line that starts with a space or tab continues the value; anything else ends
        // it.
        if (end == std::string::npos || end + 1 >= headers.size() || (headers[end + 1] != ' ' && headers[end + 1] != '\t'))
            break;
        pos = end + 1;
    }
    value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
    const auto first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first);
}

// A parameter of a structured field, as boundary="…" in Content-Type.
std::string Parameter(const std::string& field, const std::string& name)
{
    // Only the search is lowered. The value is cut from the original field, because a boundary is
    // case-sensitive.
    const auto at = Lower(field).find(Lower(name) + "=");
    if (at == std::string::npos)
        return {};
    size_t pos = at + name.size() + 1;
    if (pos < field.size() && field[pos] == '"') {
        const auto end = field.find('"', pos + 1);
        // A quote that is never closed gives an empty value, which HtmlOfMht takes as no boundary
        // at all.
        return end == std::string::npos ? std::string() : field.substr(pos + 1, end - pos - 1);
    }
    const auto end = field.find_first_of("; \t", pos);
    return field.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Returns -1 for a character that is not a hex digit; both letter cases count.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string DecodeQuotedPrintable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        // An "=" at the end of a line is a soft break: it vanishes together with its CR LF, LF or
        // CR. The loop's own ++i steps over the last character of it.
        if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
            i += (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
            continue;
        }
        // Both digits must lie inside the text. "=3D" gives 3 * 16 + 13 = 61, which is "=".
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        // A malformed escape keeps its "=" as it stands, and the characters after it are read as
        // ordinary text.
        if (high < 0 || low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Splits a part into its header block and its body at the first empty line.
std::pair<std::string, std::string> SplitPart(const std::string& part)
{
    for (const char* gap : {"\r\n\r\n", "\n\n"}) {
        const auto at = part.find(gap);
        if (at != std::string::npos)
            return {part.substr(0, at), part.substr(at + std::char_traits<char>::length(gap))};
    }
    // Without an empty line everything counts as headers and the body is empty.
    return {part, {}};
}

// Text before the first delimiter is skipped, and a last part without a closing delimiter runs to
// the end of the body.
std::vector<std::string> BodyParts(const std::string& body, const std::string& boundary)
{
    const std::string delimiter = "--" + boundary;
    std::vector<std::string> parts;
    auto at = body.find(delimiter);
    while (at != std::string::npos) {
        size_t start = at + delimiter.size();
        // The delimiter followed by "--" closes the list, so whatever comes after it is ignored.
        if (body.compare(start, 2, "--") == 0)
            break;
        start = body.find('\n', start);
        if (start == std::string::npos)
            break;
        ++start;
        // The line break before a delimiter belongs to the delimiter, not to the part. That is why
        // it is in the search and why a CR left at the end is removed below.
        const auto next = body.find("\n" + delimiter, start);
        std::string part = body.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (!part.empty() && part.back() == '\r')
            part.pop_back();
        parts.push_back(std::move(part));
        // One past the line break, so that at points to the delimiter itself, as on the first
        // round.
        at = next == std::string::npos ? next : next + 1;
    }
    return parts;
}

std::optional<std::string> DecodedHtml(const std::string& headers, const std::string& body)
{
    // Only the start is compared, since parameters such as a charset may follow the type.
    if (Lower(HeaderField(headers, "Content-Type")).rfind("text/html", 0) != 0)
        return std::nullopt;
    const std::string encoding = Lower(HeaderField(headers, "Content-Transfer-Encoding"));
    if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary")
        return body;
    if (encoding == "quoted-printable")
        return DecodeQuotedPrintable(body);
    // Any other encoding, base64 for one, counts as no HTML, so the caller goes on to the next
    // part.
    return std::nullopt;
}

} // namespace

std::optional<std::string> HtmlOfMht(const std::string& mht)
{
    const auto [headers, body] = SplitPart(mht);
    const std::string type = HeaderField(headers, "Content-Type");
    if (Lower(type).rfind("multipart/", 0) != 0)
        return DecodedHtml(headers, body);
    const std::string boundary = Parameter(type, "boundary");
    if (boundary.empty())
        return std::nullopt;
    for (const std::string& part : BodyParts(body, boundary)) {
        const auto [partHeaders, partBody] = SplitPart(part);
        if (auto html = DecodedHtml(partHeaders, partBody))
            return html;
    }
    return std::nullopt;
}

} // namespace quarnel
