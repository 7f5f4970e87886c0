// quarnel-rom info IMAGE: what the loader would see in an image, checked to the last byte.
#include <array>
#include <iostream>

#include "CommandLine.h"
#include "ImageChecks.h"
#include "RomCommands.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/DecompressionStream.h"
#include "firmware/ImageKind.h"
#include "firmware/RomReader.h"
#include "platform/Stream.h"

namespace quarnel::tools {

namespace {

void PrintField(const char* label, const std::string& value)
{
    std::cout << label << value << '\n';
}

// CR LF line breaks become the terminal's, each following line indented under the label.
void PrintDescription(const std::string& cp1251)
{
    if (cp1251.empty()) {
        std::cout << "Description:      (empty)\n";
        return;
    }
    std::string text = Cp1251ToUtf8(cp1251);
    std::string shown = "  ";
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR is kept. "a\r\nb" comes out as "a"
        // and "b" on two lines, each indented by two spaces.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        shown += text[i];
        if (text[i] == '\n') {
            shown += "  ";
        }
    }
    std::cout << "Description:\n" << shown << '\n';
}

void PrintHeader(const RomHeader& header)
{
    PrintField("Packer version:   ", Quoted(header.PackerVersion));
    PrintField("Firmware version: ", Quoted(header.FirmwareVersion));
    PrintField("Player model:     ", Quoted(header.PlayerModel));
    PrintField("Build date:       ", FormatBuildDateIso(header.BuildDate));
    PrintDescription(header.Description);
}

// Inflates the rest of the image, counting it; constant memory whatever its size.
int64_t CountPayload(TDecompressionStream& stream)
{
    std::array<uint8_t, 65536> buffer;
    int64_t total = 0;
    for (;;) {
        // A read of 0 bytes marks the end of the stream. An inflate failure leaves as an exception
        // and takes total with it, so the caller has to measure progress another way.
        const int32_t got = stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got == 0) {
            return total;
        }
        total += got;
    }
}

struct StreamVerdict {
    int64_t payloadBytes = 0;
    std::string problem; // empty: complete, Adler-32 right
};

// Reads on from where the header reading left the stream, so the count excludes the header. An
// inflate failure becomes part of the verdict instead of passing through, which lets RunInfo
// finish its report before it fails.
StreamVerdict CheckRestOfStream(TDecompressionStream& stream)
{
    StreamVerdict verdict;
    const int64_t start = stream.Position();
    try {
        verdict.payloadBytes = CountPayload(stream);
    } catch (const EDecompressionError& failure) {
        // The distance moved since start replaces the total lost with the exception.
        verdict.payloadBytes = stream.Position() - start;
        verdict.problem = DescribeInflateFailure(failure);
    }
    return verdict;
}

// This is a note and nothing more: the extension affects neither the checks nor the result of the
// command.
void PrintKindNote(const std::string& path)
{
    const std::string ext = ExtractFileExt(path);
    if (ext != RomImageExt) {
        std::cout << "Note:             the name does not end in \"" << RomImageExt
                  << "\"; the loader's window shows such a file as a raw image without a header\n";
    }
}

} // namespace

int RunInfo(const std::vector<std::string>& words)
{
    const auto arguments = ParseArguments(words, {}, {});
    RequirePositional(arguments, {"IMAGE"});
    const std::string& path = arguments.Positional[0];

    TFileStream file(Utf8ToPath(path), fmOpenRead | fmShareDenyWrite);
    const int64_t fileSize = file.Size();
    // Declared after file, which it reads from, so that it is destroyed first.
    TDecompressionStream stream(file);
    RomHeader header;
    int32_t delivered = 0;
    try {
        // An inflate failure within the header ends the command before anything is printed. A
        // count below RomHeaderSize does not: the report goes on and names the shortfall in its
        // last line.
        delivered = ReadRomHeader(stream, header);
    } catch (const EDecompressionError& failure) {
        throw Exception(path + ": " + DescribeInflateFailure(failure));
    }

    std::cout << "Image:            " << path << '\n';
    PrintKindNote(path);
    if (delivered == RomHeaderSize) {
        PrintHeader(header);
    }
    const StreamVerdict verdict = CheckRestOfStream(stream);
    const std::string invalid = InvalidHeaderReason(delivered, header);
    std::cout << "Payload size:     " << verdict.payloadBytes << " bytes" << (verdict.problem.empty() ? "" : " (up to the fault)")
              << '\n';
    std::cout << "zlib stream:      " << (verdict.problem.empty() ? "complete, Adler-32 correct" : verdict.problem) << '\n';
    // Taken after CheckRestOfStream, because the consumed count is final only once the stream has
    // been inflated to its end. A file of 1000 bytes with 990 consumed has 10 trailing bytes.
    // After a fault the remainder is unread stream data, so the line is left out.
    const int64_t trailing = fileSize - stream.CompressedBytesConsumed();
    if (verdict.problem.empty() && trailing > 0) {
        std::cout << "Trailing bytes:   " << trailing << " after the zlib stream, ignored by the loader\n";
    }
    std::cout << "Valid for loader: " << (invalid.empty() ? "yes" : "no: " + invalid) << '\n';

    // Thrown only now, so that the full report is out before the command fails. If header and
    // stream are both at fault, the header is the one named here.
    if (!invalid.empty()) {
        throw Exception(path + ": not a valid ROM image: " + invalid);
    }
    if (!verdict.problem.empty()) {
        throw Exception(path + ": " + verdict.problem);
    }
    return 0;
}

} // namespace quarnel::tools
