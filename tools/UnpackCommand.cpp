// quarnel-rom unpack IMAGE OUT: the payload that the loader would send to a player.
#include <array>

#include "CommandLine.h"
#include "ImageChecks.h"
#include "ReplacingOutput.h"
#include "RomCommands.h"
#include "firmware/DecompressionStream.h"
#include "firmware/RomReader.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace quarnel::tools {

namespace {

// Copies from the stream's current position, so the header must have been read already. If Read
// fills the buffer whenever it can, a payload of 150000 bytes goes out as 65536, 65536 and 18928,
// and the next Read returns 0.
void CopyPayload(TDecompressionStream& stream, TStream& out)
{
    std::array<uint8_t, 65536> buffer;
    for (;;) {
        const int32_t got = stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got == 0) {
            return;
        }
        out.WriteBuffer(buffer.data(), got);
    }
}

} // namespace

int RunUnpack(const std::vector<std::string>& words)
{
    const auto arguments = ParseArguments(words, {}, {"--force"});
    RequirePositional(arguments, {"IMAGE", "OUT"});
    const std::string& path = arguments.Positional[0];

    TFileStream file(Utf8ToPath(path), fmOpenRead | fmShareDenyWrite);
    TDecompressionStream stream(file);
    try {
        RomHeader header;
        // Reading the header also moves the stream to the first payload byte, where CopyPayload
        // starts.
        const int32_t delivered = ReadRomHeader(stream, header);
        const std::string invalid = InvalidHeaderReason(delivered, header);
        if (!invalid.empty()) {
            throw Exception(path + ": not a valid ROM image: " + invalid);
        }
        // Created only once the header has passed, so a rejected image leaves OUT alone. Being
        // local to the try block, it is destroyed, and its temporary file removed, before the
        // handler below runs.
        ReplacingOutput out(Utf8ToPath(arguments.Positional[1]), arguments.Has("--force"));
        CopyPayload(stream, out.Stream());
        out.Commit();
    } catch (const EDecompressionError& failure) {
        // Decompression can fail in the header or midway through the payload; both get the image
        // path added here.
        throw Exception(path + ": " + DescribeInflateFailure(failure));
    }
    return 0;
}

} // namespace quarnel::tools
