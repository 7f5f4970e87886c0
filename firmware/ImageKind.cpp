/*
 * Splits a path into name and extension by searching for the last delimiter, and picks the image
 * kind from the lowercased extension.
 */
#include "firmware/ImageKind.h"

#include <cctype>

namespace quarnel {

namespace {

// A drive letter ends at ":" too, so "C:fw" names "fw" on drive C.
#ifdef _WIN32
constexpr const char* NameDelimiters = "\\:";
#else
constexpr const char* NameDelimiters = "\\:/";
#endif

std::string::size_type NameStart(const std::string& path)
{
    const auto last = path.find_last_of(NameDelimiters);
    return last == std::string::npos ? 0 : last + 1;
}

} // namespace

std::string ExtractFileExt(const std::string& path)
{
    const auto dot = path.rfind('.');
    // In "a.b\fw" the dot is at 1 but the name starts at 4, so the dot belongs to the folder and
    // there is no extension.
    if (dot == std::string::npos || dot < NameStart(path)) {
        return {};
    }
    return path.substr(dot);
}

TImageKind ImageKindOf(const std::string& path)
{
    std::string ext = ExtractFileExt(path);
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == RawImageExt ? TImageKind::Raw : TImageKind::Rom;
}

std::string ExtractFileName(const std::string& path)
{
    return path.substr(NameStart(path));
}

} // namespace quarnel
