// The file name a player asked for, made safe for the operator log. It comes off the
// wire: control characters could break or fake log lines, invalid UTF-8 could upset the
// log control, and a name can be some five hundred bytes long.
#pragma once

#include <string>

namespace quarnel {

// The longest name shown, in characters; a longer one ends in "…".
inline constexpr size_t RequestedNameShownChars = 64;

// Printable characters as they are; control characters (C0, DEL, C1), bytes that are not
// UTF-8 and the characters that break or reorder a line (line and paragraph separators,
// direction overrides) as "\xNN" or "\u{NNNN}"; a backslash as "\\", so the escapes
// cannot be faked.
std::string LoggableRequestedName(const std::string& wireName);

} // namespace quarnel
