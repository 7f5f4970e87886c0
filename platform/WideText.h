// Windows speaks UTF-16 to its programs; the rest of the loader speaks UTF-8. Every
// crossing between the two goes through these.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace quarnel {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// A text the system handed back, which may be null.
std::string WideToUtf8(const wchar_t* wide);

} // namespace quarnel

#endif
