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

// What the loader makes of a selected file: a raw image goes to the player byte for byte,
// everything else is read and checked as a ROM image. Selection and serving decide it
// through this one rule, so a file shown as ready is served the way it was shown.
enum class TImageKind { Rom, Raw };

// Raw when the extension is ".bin" in any letter case (FAT sticks often carry "FW.BIN"),
// otherwise ROM.
TImageKind ImageKindOf(const std::string& path);

// The name and extension without the folder (everything after the last separator or ":").
std::string ExtractFileName(const std::string& path);

} // namespace quarnel
