#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "firmware/BuildDate.h"

namespace quarnel {

void PrintTo(const CalendarDate& date, std::ostream* out)
{
    *out << date.Year << "-" << date.Month << "-" << date.Day;
}

namespace {

struct DateCase {
    double days;
    CalendarDate date;
};

class Dates : public ::testing::TestWithParam<DateCase> { };

TEST_P(Dates, DayPartNamesTheDate)
{
    const auto date = BuildDateToCalendar(GetParam().days);
    ASSERT_TRUE(date.has_value()) << GetParam().days;
    EXPECT_EQ(*date, GetParam().date) << GetParam().days;
}

INSTANTIATE_TEST_SUITE_P(Table, Dates,
    ::testing::Values(DateCase{0.0, {1899, 12, 30}}, DateCase{1.0, {1899, 12, 31}}, DateCase{1.75, {1899, 12, 31}},
        DateCase{2.0, {1900, 1, 1}}, DateCase{0.999, {1899, 12, 30}}, DateCase{-0.5, {1899, 12, 30}},
        DateCase{-1.0, {1899, 12, 29}}, DateCase{-1.75, {1899, 12, 29}}, DateCase{60.0, {1900, 2, 28}},
        DateCase{61.0, {1900, 3, 1}}, DateCase{25569.0, {1970, 1, 1}}, DateCase{36585.0, {2000, 2, 29}},
        DateCase{45658.99, {2025, 1, 1}}, DateCase{-693593.0, {1, 1, 1}}, DateCase{2958465.999, {9999, 12, 31}}));

TEST(BuildDate, NoRepresentableDay)
{
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -693594.0, 2958466.0, 1e300, -1e300,
        std::numeric_limits<double>::denorm_min() - 700000.0};
    for (const double days : values) {
        EXPECT_EQ(BuildDateToCalendar(days), std::nullopt) << days;
        EXPECT_EQ(FormatBuildDateIso(days),
            "????"
            "-"
            "??"
            "-"
            "??")
            << days;
    }
}

TEST(BuildDate, CalendarRoundTripsAcrossTheRange)
{
    const CalendarDate dates[]
        = {{1, 1, 1}, {1600, 2, 29}, {1899, 12, 30}, {1900, 2, 28}, {2024, 2, 29}, {2026, 12, 16}, {9999, 12, 31}};
    for (const auto& date : dates) {
        const double days = CalendarToBuildDate(date);
        EXPECT_EQ(BuildDateToCalendar(days), date);
        // A time of day moves away from zero: -1.75 is 18:00 on day -1.
        EXPECT_EQ(BuildDateToCalendar(days >= 0 ? days + 0.9 : days - 0.9), date);
    }
    EXPECT_EQ(CalendarToBuildDate({1899, 12, 30}), 0.0);
    EXPECT_EQ(CalendarToBuildDate({2000, 1, 1}), 36526.0);
}

TEST(BuildDate, IsoText)
{
    EXPECT_EQ(FormatBuildDateIso(45000.5), "2023-03-15");
    EXPECT_EQ(FormatBuildDateIso(-693593.0), "0001-01-01");
}

TEST(BuildDate, CalendarValidity)
{
    EXPECT_TRUE(IsValidCalendarDate({2024, 2, 29}));
    EXPECT_FALSE(IsValidCalendarDate({2023, 2, 29}));
    EXPECT_FALSE(IsValidCalendarDate({1900, 2, 29}));
    EXPECT_TRUE(IsValidCalendarDate({2000, 2, 29}));
    EXPECT_FALSE(IsValidCalendarDate({2024, 13, 1}));
    EXPECT_FALSE(IsValidCalendarDate({2024, 4, 31}));
    EXPECT_FALSE(IsValidCalendarDate({0, 1, 1}));
    EXPECT_FALSE(IsValidCalendarDate({10000, 1, 1}));
}

} // namespace
} // namespace quarnel
