/*
 * Tests text byte by byte; empty text is refused too.
 */
#include "hostaddr/CommandLineQuoting.h"

#include <algorithm>

namespace quarnel {

bool CanBeQuoted(const std::string& text)
{
    // Without the cast, UTF-8 bytes above 0x7F could compare as negative and be refused.
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char letter) {
        return letter == '"' || letter == '%' || static_cast<unsigned char>(letter) < 0x20 || letter == 0x7F;
    });
}

} // namespace quarnel
