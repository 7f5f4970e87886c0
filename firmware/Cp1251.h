// The header's texts are Windows-1251 bytes; whoever shows them converts here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Every byte has a character (0x98, unassigned in the code page, stays U+0098 as
// Windows maps it), so this never fails.
std::string Cp1251ToUtf8(std::string_view bytes);

// nullopt when the text is not well-formed UTF-8 or holds a character that has no
// Windows-1251 byte.
std::optional<std::string> Utf8ToCp1251(std::string_view utf8);

} // namespace quarnel
