// Telling ROM images from raw ones by the selected file's name.
#pragma once

#include <string>

namespace quarnel {

// The extension of a ROM image and of a raw image; compared byte for byte, so
// "FW.ROM" has neither.
inline constexpr const char* RomImageExt = ".rom";
inline constexpr const char* RawImageExt = ".bin";

// The part of the name from its last "." to the end, when that "." comes after the
// last path separator and the last ":"; otherwise empty. The case is kept.
// Separators: "\" everywhere, and "/" too where the system uses it.
std::string ExtractFileExt(const std::string& path);

// The name and extension without the folder (everything after the last separator or ":").
std::string ExtractFileName(const std::string& path);

} // namespace quarnel
