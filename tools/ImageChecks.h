// What the commands that read images say about them.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/DecompressionStream.h"
#include "firmware/RomHeader.h"

namespace quarnel::tools {

// Why the loader would refuse a header, or empty when it would take it.
std::string InvalidHeaderReason(int32_t delivered, const RomHeader& header);

// An inflate failure in words a maintainer can act on (the loader itself only says "Error").
std::string DescribeInflateFailure(const EDecompressionError& failure);

// A header text (Windows-1251 bytes) as UTF-8 inside double quotes.
std::string Quoted(const std::string& cp1251);

} // namespace quarnel::tools
