// Figures as the operator reads them in the log: byte counts grouped by thousands,
// seconds and rates with one decimal after a comma, whole percentages.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

// "3 148 008": groups of three digits separated by no-break spaces (U+00A0), which a
// wrapping log keeps on one line; not the narrow one (U+202F), which fonts of older
// Windows may lack.
std::string GroupedCount(int64_t count);
// "2,7": one decimal, rounded to nearest, decimal comma.
std::string OneDecimal(double value);
// Whole percent of done in total, rounded down, so 100 only once everything is done;
// 0 for an empty or unknown total.
int PercentOf(int64_t done, int64_t total);

} // namespace quarnel
