// The window speaks UTF-16 to the system and UTF-8 to the rest of the loader.
#pragma once

#include <string>

namespace quarnel::win32 {

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

} // namespace quarnel::win32
