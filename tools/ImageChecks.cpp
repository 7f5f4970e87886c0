#include "ImageChecks.h"

#include "firmware/Cp1251.h"

namespace quarnel::tools {

std::string InvalidHeaderReason(int32_t delivered, const RomHeader& header)
{
    switch (JudgeRomHeader(delivered, header)) {
    case TRomHeaderVerdict::Incomplete:
        return "the header is incomplete: the inflated content holds only " + std::to_string(delivered) + " of "
            + std::to_string(RomHeaderSize) + " header bytes";
    case TRomHeaderVerdict::WrongPacker:
        return "the packer version is " + Quoted(header.PackerVersion) + ", the loader takes only \"" + RomPackerVersion + "\"";
    case TRomHeaderVerdict::Valid:
        break;
    }
    return {};
}

std::string DescribeInflateFailure(const EDecompressionError& failure)
{
    const std::string& detail = failure.ZlibDetail();
    if (detail == TruncatedStreamDetail) {
        return "the zlib stream ends early: the file is cut short";
    }
    // This text and the three below are zlib's own messages, compared in full; any other wording
    // falls through to the general message at the end.
    if (detail == "incorrect data check") {
        return "the Adler-32 check of the inflated content failed (damaged image)";
    }
    if (detail == "incorrect header check" || detail == "unknown compression method" || detail == "invalid window size") {
        return "not a zlib stream (" + detail + ")";
    }
    return "damaged zlib stream (" + (detail.empty() ? failure.Message() : detail) + ")";
}

std::string Quoted(const std::string& cp1251)
{
    return "\"" + Cp1251ToUtf8(cp1251) + "\"";
}

} // namespace quarnel::tools
