// quarnel-rom pack PAYLOAD OUT ...: builds an image that the loader accepts.
#include <array>
#include <cctype>
#include <ctime>
#include <iostream>

#include "CommandLine.h"
#include "ImageChecks.h"
#include "ReplacingOutput.h"
#include "RomCommands.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/RomPacker.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace quarnel::tools {

namespace {

// Anything longer cannot be a description; reading stops there instead of filling memory.
constexpr int64_t DescriptionFileLimit = 1 << 20;

// The header's texts are Windows-1251 and their widths count those bytes, not UTF-8's.
std::string FieldText(const std::string& option, const std::string& utf8, int32_t width)
{
    const auto bytes = Utf8ToCp1251(utf8);
    if (!bytes) {
        throw Exception(option + ": \"" + utf8 + "\" has a character that Windows-1251 cannot hold");
    }
    if (bytes->find('\0') != std::string::npos) {
        throw Exception(option + ": a NUL character would end the text early");
    }
    // Exactly width bytes is allowed; no byte is kept back for a terminator. Ten Cyrillic letters
    // count as 10 here, though they take 20 bytes in UTF-8.
    if (bytes->size() > static_cast<size_t>(width)) {
        throw Exception(option + ": \"" + utf8 + "\" is " + std::to_string(bytes->size())
            + " bytes in Windows-1251, the field holds at most " + std::to_string(width));
    }
    return *bytes;
}

double ParseDate(const std::string& text)
{
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    bool digits = shaped;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        // digits starts out false for a wrong shape, and && then stops before text[i], so a text
        // shorter than ten characters is not indexed past its end.
        digits = digits && std::isdigit(static_cast<unsigned char>(text[i]));
    }
    // std::stoi runs only on text already known to be digits, so it has nothing to throw about;
    // otherwise zeros fill the date and the check below refuses it. "2024-02-30" has the right
    // shape and is left to IsValidCalendarDate.
    const CalendarDate date{digits ? std::stoi(text.substr(0, 4)) : 0, digits ? std::stoi(text.substr(5, 2)) : 0,
        digits ? std::stoi(text.substr(8, 2)) : 0};
    if (!digits || !IsValidCalendarDate(date)) {
        throw UsageError("--date: \"" + text + "\" is not a date in the form YYYY-MM-DD");
    }
    return CalendarToBuildDate(date);
}

double Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 stand for January 2024. The date is
    // the local one, not UTC.
    return CalendarToBuildDate({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

int ParseLevel(const std::string& text)
{
    // Exactly one digit is accepted, so "10", "-1" and an empty value are refused, and subtracting
    // '0' is enough to convert it.
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') {
        throw UsageError("--level: \"" + text + "\" is not a number from 0 to 9");
    }
    return text[0] - '0';
}

std::string ReadWholeFile(const std::string& path)
{
    TFileStream file(Utf8ToPath(path), fmOpenRead | fmShareDenyWrite);
    if (file.Size() > DescriptionFileLimit) {
        throw Exception("--description-file: \"" + path + "\" is far longer than a description can be");
    }
    // The limit checked above, 1048576 bytes, also keeps the size within the int32_t that
    // ReadBuffer takes.
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

// A UTF-8 text file as the header's description: no byte-order mark, line breaks as
// CR LF (how the loader's window shows them), no line break at the very end.
std::string DescriptionFromFile(const std::string& path)
{
    std::string text = ReadWholeFile(path);
    // Windows-1251 has no byte-order mark, so one left in place would make the conversion below
    // fail.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::string crlf;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR is added only before an LF that lacks one, so existing pairs are not doubled:
        // "a\nb\r\nc" becomes "a\r\nb\r\nc". The result can be longer than the file, and it is
        // this length that must fit the field.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            crlf += '\r';
        }
        crlf += text[i];
    }
    // FieldText makes the same test, but its message would quote the entire text; this one names
    // the file instead.
    if (!Utf8ToCp1251(crlf)) {
        throw Exception(
            "--description-file: \"" + path + "\" is not UTF-8 text or has a character that Windows-1251 cannot hold");
    }
    return FieldText("--description-file", crlf, RomHeaderLayout::DescriptionWidth);
}

std::string Required(const ParsedArguments& arguments, const std::string& name)
{
    // An option given with an empty value counts as present; only its absence is refused.
    const auto value = arguments.Value(name);
    if (!value) {
        throw UsageError("pack needs " + name);
    }
    return *value;
}

RomHeader HeaderFromArguments(const ParsedArguments& arguments)
{
    using namespace RomHeaderLayout;
    RomHeader header;
    // A version other than the default is let through as long as it fits the field; RunPack prints
    // a note about it at the end.
    header.PackerVersion
        = FieldText("--packer-version", arguments.Value("--packer-version").value_or(RomPackerVersion), PackerVersionWidth);
    header.FirmwareVersion = FieldText("--firmware-version", Required(arguments, "--firmware-version"), FirmwareVersionWidth);
    header.PlayerModel = FieldText("--model", Required(arguments, "--model"), PlayerModelWidth);
    const auto date = arguments.Value("--date");
    header.BuildDate = date ? ParseDate(*date) : Today();
    const auto descriptionFile = arguments.Value("--description-file");
    header.Description = descriptionFile ? DescriptionFromFile(*descriptionFile) : std::string();
    return header;
}

} // namespace

int RunPack(const std::vector<std::string>& words)
{
    const auto arguments = ParseArguments(
        words, {"--model", "--firmware-version", "--date", "--description-file", "--packer-version", "--level"}, {"--force"});
    RequirePositional(arguments, {"PAYLOAD", "OUT"});
    // Header and level are worked out before the output is opened, so a bad option or description
    // file fails without touching OUT.
    const RomHeader header = HeaderFromArguments(arguments);
    const int level = ParseLevel(arguments.Value("--level").value_or("9"));

    TFileStream payload(Utf8ToPath(arguments.Positional[0]), fmOpenRead | fmShareDenyWrite);
    ReplacingOutput out(Utf8ToPath(arguments.Positional[1]), arguments.Has("--force"));
    PackRomImage(payload, out.Stream(), header, level);
    // Reached only when packing went through: an exception from PackRomImage skips the commit.
    out.Commit();
    // This does not fail the command: the image is already committed and the result stays 0. The
    // note goes to the error stream.
    if (header.PackerVersion != RomPackerVersion) {
        std::cerr << "quarnel-rom: note: packer version " << Quoted(header.PackerVersion)
                  << " makes an image that the loader refuses\n";
    }
    return 0;
}

} // namespace quarnel::tools
