// The help document is a single-file web page (MHTML): a MIME message whose HTML part
// a browser, or the loader's own help window, shows. These tests read it the way such a
// reader does, and check that what technicians ask about is answered in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/JournalTexts.h"

namespace {

// Opened as binary, so that line ends and bytes arrive as they are on disk, on Windows too. A file
// that can't be opened gives an empty string, which the callers check for.
std::string ReadDocument()
{
    std::ifstream in(QUARNEL_HELP_DOCUMENT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Works byte by byte and keeps the length, so an offset found in the result is valid in the
// original text. Parameter relies on that.
std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which the
    // bytes of Cyrillic text would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    // Only ASCII blanks and line breaks count as blank. A no-break space is text and stays.
    auto first = text.find_first_not_of(" \t\r\n");
    // Text that is empty or all blank has no first character to cut from, and substr would throw
    // on npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A MIME entity: its header fields (names in lower case, continuation lines joined) and
// its body. Lines may end in CR LF or LF alone.
struct TEntity {
    // A field given twice keeps its last value.
    std::map<std::string, std::string> Fields;
    std::string Body;
};

// Reads header lines up to the first blank line and takes the rest as the body. It serves both the
// whole message and each of its parts. The result is nullopt when the blank line is missing or a
// header line has no name before a colon.
std::optional<TEntity> ParseEntity(const std::string& text)
{
    TEntity entity;
    std::size_t position = 0;
    // The field that a continuation line would extend; empty until the first field has been read.
    std::string lastName;
    for (;;) {
        std::size_t end = text.find('\n', position);
        if (end == std::string::npos)
            return std::nullopt; // no blank line ends the header
        std::string line = text.substr(position, end - position);
        position = end + 1;
        // Without this, the blank line of a CR LF file would hold a CR and never end the header.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Position already stands behind the blank line here, at the body's first byte. A text
        // that begins with a blank line is an entity without fields.
        if (line.empty())
            break;
        // An indented line ahead of any field has nothing to continue, so it falls through and is
        // judged as a field line.
        if ((line[0] == ' ' || line[0] == '\t') && !lastName.empty()) {
            // "multipart/related;" followed by an indented boundary="x" becomes
            // "multipart/related; boundary="x"", with a single blank in place of the break.
            // Parameter needs a blank or semicolon there to see where a name starts.
            entity.Fields[lastName] += " " + Trimmed(line);
            continue;
        }
        // Only the first colon separates name and value, so a value may contain colons of its own.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return std::nullopt;
        // MIME field names ignore case. Callers look them up in lower case.
        lastName = Lower(line.substr(0, colon));
        entity.Fields[lastName] = Trimmed(line.substr(colon + 1));
    }
    entity.Body = text.substr(position);
    return entity;
}

// The value of one parameter of a structured field ("charset" of "text/html;
// charset="utf-8""), unquoted; nullopt when absent.
std::optional<std::string> Parameter(const std::string& field, const std::string& name)
{
    // The name is searched for in a lower-case copy, but the value is cut from the original,
    // because a boundary is case-sensitive. The name passed in must therefore be in lower case.
    std::string lower = Lower(field);
    std::size_t at = 0;
    while ((at = lower.find(name + "=", at)) != std::string::npos) {
        // The name must follow a separator: "charset=" inside "xcharset=" is not the parameter. At
        // the very start of the field stands the media type, so a match at 0 doesn't count either.
        bool starts = at > 0 && (lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t');
        std::size_t value = at + name.size() + 1;
        // Moved on before the check, so that a rejected match isn't found again forever.
        at = value;
        if (!starts)
            continue;
        // A quoted value may contain semicolons, so it runs to the closing quote. Without that
        // quote the field is broken and gives no value.
        if (value < field.size() && field[value] == '"') {
            std::size_t close = field.find('"', value + 1);
            if (close == std::string::npos)
                return std::nullopt;
            return field.substr(value + 1, close - value - 1);
        }
        // An unquoted value ends at the next semicolon or at the end of the field: "charset=utf-8;
        // x=1" gives "utf-8". With no semicolon the length comes out huge, and substr cuts it to
        // what is there.
        return Trimmed(field.substr(value, field.find(';', value) - value));
    }
    return std::nullopt;
}

// "Text/HTML; charset=utf-8" gives "text/html". A field without parameters is taken whole, and an
// empty one stays empty, so a missing Content-Type matches no type.
std::string MediaType(const std::string& contentType)
{
    return Lower(Trimmed(contentType.substr(0, contentType.find(';'))));
}

// The body parts of a multipart body, or nullopt when the closing delimiter is missing.
std::optional<std::vector<std::string>> SplitParts(const std::string& body, const std::string& boundary)
{
    // In the body each boundary line carries two dashes ahead of the declared boundary, and the
    // closing one two more behind it.
    const std::string delimiter = "--" + boundary;
    std::vector<std::string> parts;
    std::size_t lineStart = 0;
    // Empty until the first delimiter, so any text ahead of it is dropped and not taken for a
    // part.
    std::optional<std::size_t> partStart;
    while (lineStart < body.size()) {
        std::size_t lineEnd = body.find('\n', lineStart);
        // The last line may lack its line break, and a closing delimiter there still counts.
        if (lineEnd == std::string::npos)
            lineEnd = body.size();
        // Trimmed, so that a CR or trailing blanks don't hide a delimiter. The whole line is
        // compared, so a delimiter quoted within a sentence doesn't split the part.
        std::string line = Trimmed(body.substr(lineStart, lineEnd - lineStart));
        if (line == delimiter || line == delimiter + "--") {
            // The part runs up to the start of the delimiter line and so keeps the line break
            // before it. Whoever checks how a part ends has to trim it first.
            if (partStart)
                parts.push_back(body.substr(*partStart, lineStart - *partStart));
            // The closing delimiter ends the reading, and whatever follows it is ignored.
            if (line != delimiter)
                return parts;
            partStart = lineEnd + 1;
        }
        lineStart = lineEnd + 1;
    }
    // The body ran out before the closing delimiter, as in a file cut short. The parts found so
    // far are not handed out.
    return std::nullopt;
}

// Well-formed UTF-8: lead bytes C2..F4 followed by as many continuation bytes as they
// announce (overlong three- and four-byte forms are not looked for).
bool IsValidUtf8(const std::string& text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        // Below 0x80 the byte is ASCII and stands alone, so extra stays 0. The last branch catches
        // what can't lead a character: stray continuation bytes, C0 and C1, and F5 to FF.
        auto lead = static_cast<unsigned char>(text[index]);
        std::size_t extra = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        else if (lead >= 0x80)
            return false;
        // The character needs extra + 1 bytes. A text that ends in D0, the lead byte of a two-byte
        // letter, has 1 byte left and needs 2, so 1 <= 1 refuses it. This also keeps the loop
        // below within the text.
        if (text.size() - index <= extra)
            return false;
        for (std::size_t next = 1; next <= extra; ++next) {
            // A continuation byte has 10 as its top two bits, whatever the other six are.
            if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80)
                return false;
        }
        index += extra + 1;
    }
    return true;
}

// Runs of blanks and line breaks as one blank, as the page shows them.
std::string CollapsedWhitespace(const std::string& text)
{
    // Lets a phrase be found even where the page's source wraps it. "a", a blank, CR LF and "b"
    // become "a b". A blank at the start or end is reduced to one but not removed, and no-break
    // spaces, as characters or as &nbsp;, stay as they are.
    std::string collapsed;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            collapsed += c;
        else if (collapsed.empty() || collapsed.back() != ' ')
            collapsed += ' ';
    }
    return collapsed;
}

// The document's HTML, as a reader of the MHTML file finds it; the failure says why
// when it cannot.
struct THtmlPart {
    std::string Html;
    // Empty when the part was found. Otherwise Html is empty and this holds the reason, so tests
    // that use only Html need to check just that it isn't empty.
    std::string Problem;
};

// Goes from the outside in, as a reader must: message header, boundary, parts, then the header of
// the HTML part. Each step needs the result of the one before, and the first that fails ends the
// search with its own reason.
THtmlPart FindHtmlPart(const std::string& document)
{
    auto message = ParseEntity(document);
    if (!message)
        return {"", "the message has no header ended by a blank line"};
    // A missing field reads as an empty string, because the map's index operator adds it, and so
    // it fails the comparison like a wrong value.
    if (message->Fields["mime-version"] != "1.0")
        return {"", "MIME-Version is not 1.0"};
    const std::string contentType = message->Fields["content-type"];
    if (MediaType(contentType) != "multipart/related")
        return {"", "the message is not multipart/related: " + contentType};
    auto boundary = Parameter(contentType, "boundary");
    // An empty boundary would make every line of two dashes a delimiter.
    if (!boundary || boundary->empty())
        return {"", "the message names no boundary"};
    auto parts = SplitParts(message->Body, *boundary);
    if (!parts)
        return {"", "the closing boundary is missing"};
    // The first text/html part decides. Parts of other types, or without a readable header, are
    // passed over and don't fail the document.
    for (const auto& text : *parts) {
        auto part = ParseEntity(text);
        if (!part || MediaType(part->Fields["content-type"]) != "text/html")
            continue;
        // A part without a charset is refused too: the page is Cyrillic, and a reader left to
        // guess the encoding could garble it.
        if (Lower(Parameter(part->Fields["content-type"], "charset").value_or("")) != "utf-8")
            return {"", "the HTML part is not marked charset utf-8"};
        // The body is handed on without decoding, which is right only for text sent as it is. In
        // base64 or quoted-printable the searches below would meet encoded bytes.
        if (Lower(part->Fields["content-transfer-encoding"]) != "8bit")
            return {"", "the HTML part is not sent as 8bit text"};
        return {part->Body, ""};
    }
    return {"", "no text/html part"};
}

TEST(HelpDocument, IsAnMhtmlMessageWithAUtf8HtmlPart)
{
    const std::string document = ReadDocument();
    // Fails with the path, so that a missing file isn't reported as a malformed message.
    ASSERT_FALSE(document.empty()) << "cannot read " << QUARNEL_HELP_DOCUMENT;
    const THtmlPart part = FindHtmlPart(document);
    // Compared as text, so that a failure prints the reason itself. The checks below make sense
    // only once there is a part.
    ASSERT_EQ(part.Problem, "");
    EXPECT_TRUE(IsValidUtf8(part.Html));
    // A zero byte is valid UTF-8 and would pass the check above, but a reader working with C
    // strings would end the page there.
    EXPECT_EQ(part.Html.find('\0'), std::string::npos);
    // Takes off the line break that SplitParts leaves at the end of the part, which would
    // otherwise come after the closing tag.
    const std::string html = Trimmed(part.Html);
    EXPECT_EQ(Lower(html.substr(0, 15)), "<!doctype html>");
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // "</html>" has 7 characters. The min keeps the start from going below 0 on a shorter page,
    // where substr would throw instead of the comparison failing.
    EXPECT_EQ(html.substr(html.size() - std::min<std::size_t>(html.size(), 7)), "</html>");
}

// Element names of the markup in document order, "/name" for an end tag; void
// elements, the doctype and comments left out.
std::vector<std::string> TagSequence(const std::string& html)
{
    // These elements have no end tag. Listed as opened, they would never be closed, and the
    // nesting test would fail on correct markup.
    static const std::vector<std::string> voids = {"meta", "br", "hr", "img", "link", "input", "wbr"};
    std::vector<std::string> tags;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        std::size_t close = html.find('>', at);
        if (close == std::string::npos) {
            // The marker stands in for a name, so that the caller can fail on it. Nothing behind a
            // tag that never ends can be read reliably.
            tags.push_back("<unclosed>");
            break;
        }
        std::string inside = html.substr(at + 1, close - at - 1);
        if (inside.empty() || inside[0] == '!')
            continue;
        bool end = inside[0] == '/';
        // The name ends at the first blank or slash, so "<br/>" gives "br" and an opening tag
        // loses its attributes. For an end tag the search starts behind its slash, or the name
        // would come out empty.
        std::string name = Lower(inside.substr(end ? 1 : 0, inside.find_first_of(" \t\r\n/", end ? 1 : 0) - (end ? 1 : 0)));
        if (std::find(voids.begin(), voids.end(), name) != voids.end())
            continue;
        // "<p>a<b>c</b></p>" gives p, b, /b, /p.
        tags.push_back(end ? "/" + name : name);
    }
    return tags;
}

// Every element is closed, in the order it was opened, and every "&" starts an entity:
// browsers forgive much, but a help window built on a simpler reader may not.
TEST(HelpDocument, MarkupIsWellNested)
{
    const std::string html = FindHtmlPart(ReadDocument()).Html;
    ASSERT_FALSE(html.empty());
    // The elements open at this point, the innermost last. An end tag may close only that one.
    std::vector<std::string> open;
    for (const auto& tag : TagSequence(html)) {
        ASSERT_NE(tag, "<unclosed>");
        if (tag[0] != '/') {
            open.push_back(tag);
            continue;
        }
        ASSERT_FALSE(open.empty()) << "</" << tag.substr(1) << "> closes nothing";
        // "<b><i>x</b></i>" fails at its first end tag, where "i" is the innermost element and
        // "/b" arrives. An assertion stops the test here, because after one mismatch each later
        // one would be misleading.
        ASSERT_EQ("/" + open.back(), tag) << "<" << open.back() << "> is closed by <" << tag << ">";
        open.pop_back();
    }
    EXPECT_TRUE(open.empty()) << open.size() << " elements left open, the last <" << (open.empty() ? "" : open.back()) << ">";

    // A separate pass over the text, attribute values included, since an entity is needed in both.
    for (std::size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
        std::size_t semicolon = html.find(';', at);
        std::string name = semicolon == std::string::npos ? "" : html.substr(at + 1, semicolon - at - 1);
        // The name must be short and made of letters, digits or "#". Otherwise a bare "&" would
        // pass whenever a semicolon came later: "a & b;" gives the name " b", refused for its
        // blank. "&laquo;" has 5 characters and passes.
        bool entity = !name.empty() && name.size() <= 8
            && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '#'; });
        EXPECT_TRUE(entity) << "a bare & at byte " << at << ": " << html.substr(at, 20);
    }
}

// Raw line breaks inside a log quote within a list item, each with the text before it.
// A log quote keeps its breaks (white-space: pre-wrap), and a help window built on a
// simpler reader, the loader's own on Linux among them, takes each such break for a new
// paragraph: inside a list item, a new item, numbered as a false step. Lines within one
// list item are parted by <br>.
std::vector<std::string> BreaksInListedLogQuotes(const std::string& html)
{
    std::vector<std::string> found;
    // A count, not a flag, so that leaving an inner list item doesn't end the outer one.
    int listItems = 0;
    // For each open element: whether it is a log quote.
    std::vector<bool> open;
    // How many entries of open are true. It is kept alongside so that text at any depth inside a
    // quote counts, as in a bold word within it.
    int logQuotes = 0;
    // Walks tags and text in one pass: a tag updates the counts, and a character of text is judged
    // by the counts at that point.
    for (std::size_t at = 0; at < html.size(); ++at) {
        if (html[at] == '<') {
            const std::size_t close = html.find('>', at);
            if (close == std::string::npos)
                break;
            const std::string inside = html.substr(at + 1, close - at - 1);
            const bool end = !inside.empty() && inside[0] == '/';
            const std::string name
                = Lower(inside.substr(end ? 1 : 0, inside.find_first_of(" \t\r\n/>", end ? 1 : 0) - (end ? 1 : 0)));
            // Jumps to the end of the tag, so that a line break between its attributes isn't taken
            // for one in the text.
            at = close;
            // These have no end tag. Pushed onto open, they would stay there, and a later end tag
            // would remove the wrong entry.
            if (name.empty() || name[0] == '!' || name == "br" || name == "meta")
                continue;
            if (end) {
                // An end tag takes off the innermost element without comparing names, so the
                // result is right only for well-nested markup, which the test above checks. An end
                // tag with nothing open is passed over.
                if (!open.empty()) {
                    logQuotes -= open.back() ? 1 : 0;
                    open.pop_back();
                }
                listItems -= name == "li" ? 1 : 0;
                continue;
            }
            // Matches the attribute exactly as written, in double quotes and with no other class
            // beside it. A quote marked up in another way isn't seen here.
            const bool logQuote = inside.find("class=\"log\"") != std::string::npos;
            open.push_back(logQuote);
            logQuotes += logQuote ? 1 : 0;
            listItems += name == "li" ? 1 : 0;
            continue;
        }
        // Both must hold: a break in a list item outside a quote is ordinary wrapping, and a quote
        // outside a list makes no false step. Only LF is tested, so a CR LF pair is reported once.
        if (html[at] == '\n' && listItems > 0 && logQuotes > 0) {
            // The text before it, from a whole character on.
            std::size_t from = at >= 40 ? at - 40 : 0;
            // Forty bytes back may be the middle of a Cyrillic letter, which takes two. Skipping
            // its continuation byte keeps the failure message valid UTF-8.
            while (from < at && (static_cast<unsigned char>(html[from]) & 0xC0) == 0x80)
                ++from;
            found.push_back(html.substr(from, at - from));
        }
    }
    return found;
}

TEST(HelpDocument, ListItemsQuoteSeveralLogLinesWithBreaksThatStayInTheItem)
{
    const std::string html = FindHtmlPart(ReadDocument()).Html;
    ASSERT_FALSE(html.empty());
    // Each break is a failure of its own, so one run lists them all.
    for (const auto& before : BreaksInListedLogQuotes(html))
        ADD_FAILURE() << "a raw line break in a log quote within a list item makes a new item, after: " << before;
    // The reading itself: a break in such a quote is found, one parted by <br> is not.
    EXPECT_EQ(BreaksInListedLogQuotes("<ol><li>a <span class=\"log\">one\ntwo</span></li></ol>").size(), 1u);
    // The breaks here lie in the list item but before and after the quote, so only the list
    // condition holds for them.
    EXPECT_TRUE(BreaksInListedLogQuotes("<ol><li>a\n<span class=\"log\">one<br>two</span>\nb</li></ol>").empty());
    // Here only the quote condition holds: the break is inside a log quote but in no list.
    EXPECT_TRUE(BreaksInListedLogQuotes("<p class=\"log\">one\ntwo</p>").empty());
}

// The lines with which a transfer ends, as the log shows them: each stands whole on one
// line of the page, byte for byte, so that the technician finds the very words.
TEST(HelpDocument, QuotesTheFinalLinesByteForByte)
{
    // The page is searched as it stands, without collapsing blanks, so a line wrapped in the
    // source counts as missing.
    const std::string html = FindHtmlPart(ReadDocument()).Html;
    ASSERT_FALSE(html.empty());
    const std::vector<std::string> finalLines = {
        "Прошивка залита в плеер, подождите 3-5 минут ...",
        "Не выключайте плеер, пока он не запустится.",
        "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!",
    };
    for (const auto& line : finalLines) {
        // With the brackets around it, the line must be the entire text between two tags. A
        // sentence that merely contains it, or a quote with a word added, doesn't count.
        EXPECT_NE(html.find(">" + line + "<"), std::string::npos) << "\"" << line << "\" is not quoted whole";
    }
}

struct TTopic {
    // Used only in the failure message, to say which question the page leaves open.
    const char* Question;
    std::vector<std::string> Answers; // each must stand in the page's text, blanks collapsed
};
// Looks for phrases, not for places: an answer may stand in any section, and one passage may serve
// several topics.
TEST(HelpDocument, AnswersWhatTechniciansAsk)
{
    // Blanks are collapsed, but tags and entities are left as they are. An answer is therefore
    // written as the page's source has it: &laquo; for a quotation mark, &nbsp; in a figure, and
    // the tags wherever a phrase crosses them.
    const std::string html = CollapsedWhitespace(FindHtmlPart(ReadDocument()).Html);
    ASSERT_FALSE(html.empty());
    // When the page is reworded, its phrase here has to change with it. The comparison is exact in
    // letter case too, so a phrase at the start of a sentence and the same one within it are
    // different answers.
    const std::vector<TTopic> topics = {
        {"what the final lines mean",
            {"Прошивка залита в плеер, подождите 3-5 минут ...",
                "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!", "не выключайте плеер",
                "Повторите загрузку"}},
        {"which connection the button changes on Windows 10/11",
            {"Подключение по локальной сети", "&laquo;Ethernet&raquo;", "Windows 10 и 11", "физические проводные адаптеры",
                "Wi-Fi не берутся никогда", "тот, у которого есть связь", "запомненным", "называет оба",
                "Адрес 192.168.1.16 задаётся подключению", "ничего не меняет"}},
        {"that a direct cable works with the player still off",
            {"адрес задаётся, пока плеер ещё выключен", "Плеер пока <b>не включайте</b>", "даже когда у подключения нет связи",
                "подключение ещё без связи"}},
        {"what the button asks and changes on Windows",
            {"&laquo;Контроль учетных записей&raquo;</b> (UAC", "Запускать её от имени администратора не нужно", "без шлюза",
                "первым делом предложит нажать &laquo;IP адрес&raquo; снова и ответить &laquo;Да&raquo;"}},
        {"how to set the address by hand",
            {"ncpa.cpl", "IP версии 4 (TCP/IPv4)", "Использовать следующий IP-адрес", "255.255.255.0",
                "основной шлюз &mdash; пустой"}},
        {"how to go back to an automatic address",
            {"netsh interface ip set address name=\"Ethernet\" dhcp", "Получить IP-адрес автоматически",
                "nmcli connection modify \"Проводное подключение 1\" ipv4.method auto", "Автоматически (DHCP)"}},
        {"what to allow at the firewall",
            {"Общедоступные (общественные) сети", "Частные сети", "wf.msc", "Блокировать",
                "запрещающее правило сильнее любого разрешающего",
                "netsh advfirewall firewall delete rule name=all program=\"C:\\quarnel-0.33-windows\\quarnel.exe\"",
                "netsh advfirewall firewall add rule name=\"Загрузчик прошивок формата rom и bin\" dir=in action=allow "
                "program=\"C:\\quarnel-0.33-windows\\quarnel.exe\"",
                "sudo ufw allow proto udp from 192.168.1.0/24", "firewall-cmd", "самая частая причина"}},
        {"what to check when no request arrives, instead of the test mode",
            {"режим &laquo;Тест&raquo; тоже ничего не покажет", "Левая ячейка строки состояния</b> показывает <b>ON</b>",
                "Сетевой кабель не подключён", "Отключите Wi-Fi"}},
        {"what each message box means, and that the log says it in Russian first",
            {"Cannot open file &quot;&hellip;&quot;. &hellip;", "&laquo;Error&raquo;",
                "Could not bind socket. Address and port are already in use.", "Socket Error # 10013", "Socket Error # 13",
                "Порт 69 уже занят", "Unknown failure", "перед ним в журнале появляется строка по-русски",
                "Порт 69 занят другой программой&hellip;", "поверх уже открытого окна программы"}},
        {"when the loader is ready: the check line ends the log, not the ready line",
            {"Загрузчик готов, когда журнал кончается строкой",
                "<span class=\"log\">Файл прошивки цел: плеер получит 3&nbsp;148&nbsp;008&nbsp;байт</span>",
                "Файл прошивки bin не проверяется, плеер получит его как есть: 3&nbsp;148&nbsp;008&nbsp;байт",
                "Файл прошивки повреждён: &hellip; Выберите другой файл.</span> и в левой ячейке <b>OFF</b>",
                "ошибка в сжатых данных после"}},
        {"what the log shows of a request and a transfer",
            {"Плеер запросил файл: ...", "процент переданного",
                "передано 3&nbsp;148&nbsp;008&nbsp;байт за 2,7&nbsp;с (1,1&nbsp;МБ/с)"}},
        {"the test mode's lines",
            {"Адрес плеера: ... Плеер запросил файл: ...</p>", "строки о начале загрузки и итога передачи в режиме"}},
        {"the taskbar button and the sound at a transfer's end", {"мигает, пока окно не откроют"}},
        {"when the firewall is judged and that the button mends it with the address already set",
            {"При запуске программа всегда проверяет брандмауэр", "даже пока плеер выключен",
                "Связь по кабелю с плеером есть (подключение &bdquo;&hellip;&ldquo;)", "может появиться и в этот момент",
                "даже если адрес 192.168.1.16 уже задан"}},
        {"that a damaged image found while it is served says so, goes off and wants the file chosen again",
            {"Файл прошивки повреждён: при загрузке в плеер он оказался испорчен &mdash; видимо, его изменили или заменили "
             "после выбора. Выберите файл снова кнопкой &laquo;Файл rom&raquo;.",
                "повторять загрузку бесполезно", "если повреждён сам файл прошивки, программа скажет это сама"}},
        {"that a file replaced or written to while it is served is not called damaged, and what to do then",
            {"Файл прошивки заменили другим или переместили во время загрузки в плеер, и конец прошивки плеер не получил. "
             "Выберите файл снова кнопкой &laquo;Файл rom&raquo;.",
                "Файл прошивки изменяли во время загрузки в плеер, и конец прошивки плеер не получил. Дождитесь, пока его "
                "запись закончится. Выберите файл снова кнопкой &laquo;Файл rom&raquo;.",
                "Сам файл от этого не повреждён", "идёт после итога, последней"}},
        {"that the totals follow the transfer's last line and come before the line about the file",
            {"Передача кончается одной из этих строк"}},
        {"that the log's last line says when nothing is served after a port that did not open",
            {"Но прошивка не раздаётся (в ячейке слева &laquo;OFF&raquo;): порт 69 не открылся"}},
        {"which cells read OFF, and that a .rom that would not open or unpack leaves ON",
            {"оставляет <b>ON</b> и путь", "файл прошивки оказался повреждён, заменён или изменён при загрузке в плеер",
                "<span class=\"log\">Плеер запросил файл: ...</span></td>", "другие передачи ему не мешают",
                "Файл прошивки не проверен: его не удалось прочитать. Выберите файл снова."}},
        {"what the rights prompt shows, said before it",
            {"&laquo;Обработчик команд Windows&raquo;</b>, издатель Microsoft Windows", "Одно исключение"}},
        {"that a firewall line after «[не требует изменения]» still wants the button",
            {"Если ниже идёт строка о брандмауэре, нажмите <b>&laquo;IP адрес&raquo;</b>"}},
        {"Windows 7's names beside 10 and 11's",
            {"&laquo;Протокол Интернета версии 4 (TCP/IPv4)&raquo;", "&laquo;Брандмауэр Windows&raquo;",
                "<code>firewall.cpl</code>", "профиль &laquo;Публичный&raquo;"}},
        {"the 32-bit message of Windows 7 and how to see the system type",
            {"Версия этого файла несовместима с используемой версией Windows",
                "Win+Pause &rarr; строка "
                "&laquo;Тип системы&raquo;"}},
        {"that a setcap right needs a restart", {"<b>перезапустите программу</b>", "запустите снова"}},
        {"a disabled adapter", {"помечен &laquo;Отключено&raquo;"}},
        {"that a message box's text is the system's, on a Russian Windows partly Russian", {"системный, обычно по-английски"}},
        {"which program to start on 32-bit and 64-bit Windows",
            {"<code>quarnel.exe</code></td><td>В 64-разрядной Windows",
                "<code>quarnel32.exe</code></td><td>Та же программа "
                "для 32-разрядной Windows",
                "C:\\quarnel-0.33-windows"}},
        {"what SmartScreen's prompt is and how to pass it",
            {"SmartScreen", "не подписана цифровой подписью", "Выполнить в любом случае"}},
        {"Windows 7's prompt for a program from the internet, and Windows 11's Smart App Control",
            {"&laquo;Открыть файл &mdash; предупреждение системы безопасности&raquo;", "&laquo;Запустить&raquo;",
                "Интеллектуальным управлением приложениями", "Параметры интеллектуального управления приложениями",
                "без переустановки Windows нельзя"}},
        {"what the log says of ports that cannot be told apart or only remember another network",
            {"включите плеер и нажмите &laquo;IP адрес&raquo; снова", "настроено для другой сети &hellip; и сейчас без связи",
                "включённый порт Ethernet не найден"}},
        {"how to choose a .bin image",
            {"&laquo;Файлы прошивок bin&raquo;", "<code>.BIN</code>", "Регистр букв в расширении не важен"}},
        {"the program's one name", {"&laquo;Загрузчик прошивок формата rom и bin&raquo;"}},
        {"that every refusal has its line, and no ticker",
            {"Каждый отказ плееру объяснён в журнале", "пропал", "не читается",
                "при отказе не появляются: они означают только идущую передачу"}},
        {"how the loader runs on Linux",
            {"собственном окне справки", "cap_net_bind_service", "sudo setcap cap_net_bind_service=+ep",
                "sudo apt install ./quarnel_", "/usr/lib/quarnel", "без шлюза",
                "sudo setcap cap_net_bind_service=+ep build/app/qt/quarnel", "qt6-translations-l10n"}},
    };
    for (const auto& topic : topics) {
        // The check doesn't stop at a missing answer, so one run shows all that is to be written.
        for (const auto& answer : topic.Answers)
            EXPECT_NE(html.find(answer), std::string::npos) << topic.Question << ": \"" << answer << "\" is missing";
    }
}

// Wording that misled technicians: a phrase that must not come back, and why.
TEST(HelpDocument, AvoidsWordingThatMisledTechnicians)
{
    // Prepared like the text in the test above, so a phrase can't escape by being wrapped over two
    // lines.
    const std::string html = CollapsedWhitespace(FindHtmlPart(ReadDocument()).Html);
    ASSERT_FALSE(html.empty());
    // Each phrase is forbidden anywhere in the page, also as a part of a longer one, so it has to
    // be specific. It must not occur within an answer that another test demands: "Общедоступные
    // сети" may stand here only because the name wanted has a word in brackets between the two.
    // The blank ending "Образ " and the "<" ending "+ep build/app/quarnel<" narrow a phrase the
    // same way. "3 148 008" with plain blanks is refused, while the same figure with &nbsp;
    // passes.
    const std::vector<std::pair<std::string, const char*>> wrong = {
        {"на Windows", "the Russian is \"в Windows\""},
        {"Общедоступные сети", "the firewall's name is \"Общедоступные (общественные) сети\""},
        {"name=\"quarnel\"", "the firewall rule carries the program's one name"},
        {"+ep build/app/quarnel<", "the Qt loader is built into build/app/qt/quarnel"},
        {"C:\\quarnel\\", "the example path is the zip's folder"},
        {"строчными буквами", ".bin works in any letter case"},
        {"шлюз 192.168.1.1", "the button sets no gateway"},
        {"палочки", "the ticker's bars are called \"чёрточки\" everywhere"},
        {"Когда всё готово, в журнале стоит", "the ready line is always followed by the image check's line"},
        {"журнал кончается строкой <span class=\"log\">Готов к загрузке",
            "the ready line is always followed by the image check's line"},
        {"Буквы расширения могут быть любыми", "reads as \"any extension\"; only the letter case does not matter"},
        {"Образ проверен:", "the check line says that the image is whole and what the player gets"},
        {"Размер образа:", "the .bin line says that it goes unchecked"},
        {"Образ ", "the log calls it «Файл прошивки», as the panel does"},
        {"одной из двух строк", "the transfer ends with one of three kinds of line"},
        {"За этими строками идёт итог", "the line about a damaged or replaced file comes after the totals"},
        {"модели и загрузчики", "«загрузчик» is this program; the player's is its bootloader"},
        {"в окне запроса будет", "the prompt's window is «Контроль учетных записей»"},
        {"подключение по кабелю не найдено", "a port without a cable is listed: what is missing is an enabled port"},
        {"испорчены", "the damage line reads \"ошибка в сжатых данных\""},
        {"Socket Error # 10048", "a port in use shows \"Could not bind socket...\", never this number"},
        {"Socket Error # 98", "a port in use shows \"Could not bind socket...\", never this number"},
        {"сетью из группы", "a network is not \"из\" a profile's name; Windows \"относит к группе\""},
        {"в &laquo;Общедоступные (общественные) сети&raquo;", "a profile's name in quotes does not decline"},
        {"на почти всех", "the Russian is \"почти на всех\""},
        {"Все шаги работают", "steps \"годятся\""},
        {"Настройки &rarr;", "Linux's settings are \"Параметры\", as the log's line names them"},
        {"3 148 008", "figures are grouped with no-break spaces, as the log shows them"},
        {"программа называется одинаково: <b>&laquo;Загрузчик прошивок формата rom и bin&raquo;</b>.</p>",
            "the rights prompt names cmd.exe, not the program"},
        {"Везде &mdash;", "the rights prompt names cmd.exe, not the program"},
        {"уже задан проводному подключению, переходите к разделу 4", "a firewall line after the address still wants the button"},
        {"занят другой передачей", "the file is shared with other readers"},
        {"она неверна или повреждена либо порт 69 занят", "a .rom that cannot be opened or unpacked leaves ON"},
        {"Его текст &mdash; английский", "on a Russian Windows the system's part of the box is Russian"},
        {"если снова &mdash; возьмите другую копию файла", "a damaged file is told by its own line now"},
        {"&laquo;&hellip;&raquo;)&raquo;", "a quote inside a quote takes „…“"},
        {"запрос плеера на UDP-порт 69", "the program is allowed, not port 69 alone"},
        {"приём по UDP в том брандмауэре", "the program is allowed, not port 69 alone"},
        {"профиле &laquo;Общедоступные (общественные) сети&raquo;", "wf.msc names that profile «Публичный»"},
    };
    // The reason is printed with the phrase, so that whoever brings it back learns what to write
    // instead.
    for (const auto& [phrase, why] : wrong)
        EXPECT_EQ(html.find(phrase), std::string::npos) << "\"" << phrase << "\": " << why;
}

// The flash journal's file: where it is on each system, how it is named and opened, and
// every one of its columns, by the name its header row gives it.
TEST(HelpDocument, TellsWhereTheFlashJournalIsAndWhatItsColumnsMean)
{
    const std::string html = CollapsedWhitespace(FindHtmlPart(ReadDocument()).Html);
    ASSERT_FALSE(html.empty());
    // The label comes from JournalTexts and not from a copy typed here, so a new wording there
    // fails this test until the page follows.
    const std::vector<std::string> answers = {"<code>%LOCALAPPDATA%\\quarnel\\</code>", "<code>~/.local/share/quarnel/</code>",
        "$XDG_DATA_HOME/quarnel/", "<code>quarnel-2027-01.csv</code>", std::string(quarnel::JournalTexts::JournalFileLabel),
        "&laquo;Импорт текста&raquo;", "&laquo;точка с запятой&raquo;", "Юникод (UTF-8)", "Не сохраняйте изменения в сам файл",
        "теряется самое большее строка", "Сохраняется только журнал загрузок на диске (раздел 12)."};
    for (const auto& answer : answers)
        EXPECT_NE(html.find(answer), std::string::npos) << "\"" << answer << "\" is missing";
    // Taken from the journal's own list, so a column added or renamed there is asked for here
    // without touching the test. The name only has to occur somewhere on the page.
    for (const char* column : quarnel::JournalTexts::Columns)
        EXPECT_NE(html.find(column), std::string::npos) << "the column \"" << column << "\" is not explained";
    // An ending must stand alone in bold, since its words could also turn up in ordinary sentences
    // and prove nothing.
    for (const char* ending : {quarnel::JournalTexts::EndingWhole, quarnel::JournalTexts::EndingBrokenOff,
             quarnel::JournalTexts::EndingRefused, quarnel::JournalTexts::EndingSeen})
        EXPECT_NE(html.find(std::string("<b>") + ending + "</b>"), std::string::npos) << ending;
}

} // namespace
