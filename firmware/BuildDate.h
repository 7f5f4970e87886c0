// A header's BuildDate (days since 1899-12-30, fraction = time of day) as a calendar date.
#pragma once

#include <optional>
#include <string>

namespace quarnel {

struct CalendarDate {
    int Year, Month, Day;
    bool operator==(const CalendarDate&) const = default;
};

// The day of a BuildDate, time of day dropped. The whole part names the day on both
// sides of zero (-1.75 is 1899-12-29, as -1.0 is). nullopt when the number names no
// day between 0001-01-01 and 9999-12-31: not a number, infinite, or too far out.
std::optional<CalendarDate> BuildDateToCalendar(double days);

// The BuildDate of midnight at the start of the given (proleptic Gregorian) day.
double CalendarToBuildDate(const CalendarDate& date);

// True when the date names a real day between 0001-01-01 and 9999-12-31.
bool IsValidCalendarDate(const CalendarDate& date);

// "YYYY-MM-DD", or question marks in that shape when the number names no representable day.
std::string FormatBuildDateIso(double days);

} // namespace quarnel
