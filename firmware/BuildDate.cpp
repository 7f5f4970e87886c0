#include "firmware/BuildDate.h"

#include <cmath>
#include <cstdio>

namespace quarnel {

namespace {

// Day numbers relative to 1970-01-01 from here on (the civil-calendar algorithms
// are usually written for that epoch); the BuildDate epoch is 25569 days earlier.
constexpr long long BuildDateEpochToUnixDays = 25569;
constexpr double FirstDay = -693593; // 0001-01-01
constexpr double LastDay = 2958465; // 9999-12-31

long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

CalendarDate CivilFromDays(long long z)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

std::optional<CalendarDate> BuildDateToCalendar(double days)
{
    if (!std::isfinite(days)) {
        return std::nullopt;
    }
    const double day = std::trunc(days);
    if (day < FirstDay || day > LastDay) {
        return std::nullopt;
    }
    return CivilFromDays(static_cast<long long>(day) - BuildDateEpochToUnixDays);
}

double CalendarToBuildDate(const CalendarDate& date)
{
    const auto unixDays = DaysFromCivil(date.Year, static_cast<unsigned>(date.Month), static_cast<unsigned>(date.Day));
    return static_cast<double>(unixDays + BuildDateEpochToUnixDays);
}

bool IsValidCalendarDate(const CalendarDate& date)
{
    return date.Year >= 1 && date.Year <= 9999 && date.Month >= 1 && date.Month <= 12 && date.Day >= 1
        && date.Day <= DaysInMonth(date.Year, date.Month);
}

std::string FormatBuildDateIso(double days)
{
    const auto date = BuildDateToCalendar(days);
    if (!date) {
        // Split so that no "??-" trigraph is ever seen.
        return "????"
               "-"
               "??"
               "-"
               "??";
    }
    // Room for any int the compiler can see in each field, so that nothing is cut.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->Year, date->Month, date->Day);
    return text;
}

} // namespace quarnel
