/*
 * Builds the figures from integer digits, so the separators do not depend on the locale.
 */
#include "app/Figures.h"

#include <cmath>
#include <cstdint>

namespace quarnel {

std::string GroupedCount(int64_t count)
{
    const bool negative = count < 0;
    // Negating as unsigned keeps INT64_MIN defined, since its magnitude does not fit int64_t.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    const std::string digits = std::to_string(magnitude);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Breaks follow the digits still to come: 3148008 has seven, so they fall before i = 1 and
        // i = 4.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += "\u00A0";
        grouped += digits[i];
    }
    return negative ? "-" + grouped : grouped;
}

std::string OneDecimal(double value)
{
    if (!std::isfinite(value))
        return "0,0";
    const auto tenths = static_cast<long long>(std::llround(value * 10.0));
    const long long whole = std::llabs(tenths) / 10;
    const long long fraction = std::llabs(tenths) % 10;
    // The sign comes from the rounded tenths, so -0.04 gives "0,0", not "-0,0".
    return (tenths < 0 ? "-" : "") + std::to_string(whole) + "," + std::to_string(fraction);
}

int PercentOf(int64_t done, int64_t total)
{
    if (total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return 100;
    if (done <= INT64_MAX / 100)
        return static_cast<int>(done * 100 / total);
    // Beyond exact products a near-whole count may round up; it is still not whole.
    const auto percent = static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
    return percent > 99 ? 99 : percent;
}

} // namespace quarnel
