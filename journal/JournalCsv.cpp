#include "journal/JournalCsv.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "journal/JournalTexts.h"

namespace quarnel {

namespace J = JournalTexts;

namespace {

constexpr const char* Separator = ";";
constexpr const char* RowEnd = "\r\n";
constexpr const char* ByteOrderMark = "\xEF\xBB\xBF";

std::string Number(const std::optional<int64_t>& value)
{
    return value ? std::to_string(*value) : std::string();
}

// Seconds with one decimal and the decimal comma that a Russian spreadsheet reads.
std::string Seconds(const std::optional<std::chrono::milliseconds>& duration)
{
    if (!duration)
        return {};
    const int64_t tenths = (duration->count() + 50) / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

const char* ModeWord(TJournalMode mode)
{
    return mode == TJournalMode::Test ? J::ModeTest : J::ModeServed;
}

const char* EndingWord(TJournalEnding ending)
{
    switch (ending) {
    case TJournalEnding::Whole: return J::EndingWhole;
    case TJournalEnding::BrokenOff: return J::EndingBrokenOff;
    case TJournalEnding::Refused: return J::EndingRefused;
    case TJournalEnding::SeenInTestMode: return J::EndingSeen;
    }
    return "";
}

std::string TwoDigits(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

struct TLocalDate {
    int Year;
    unsigned Month;
    unsigned Day;
    int64_t SecondOfDay;
};

TLocalDate LocalDateOf(std::chrono::system_clock::time_point at, int32_t utcOffsetSeconds)
{
    using namespace std::chrono;
    const auto local = floor<seconds>(at) + seconds(utcOffsetSeconds);
    const auto day = floor<days>(local);
    const year_month_day date{day};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        (local - day).count()};
}

} // namespace

std::string CsvField(std::string_view text)
{
    std::string field;
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' || text[0] == '\r'))
        field += '\'';
    field += text;
    if (field.find_first_of(";\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string LocalTimeText(std::chrono::system_clock::time_point at, int32_t utcOffsetSeconds)
{
    const TLocalDate date = LocalDateOf(at, utcOffsetSeconds);
    const unsigned hours = static_cast<unsigned>(date.SecondOfDay / 3600);
    const unsigned minutes = static_cast<unsigned>(date.SecondOfDay / 60 % 60);
    const unsigned secs = static_cast<unsigned>(date.SecondOfDay % 60);
    const unsigned offset = static_cast<unsigned>(std::abs(utcOffsetSeconds));
    return std::to_string(date.Year) + "-" + TwoDigits(date.Month) + "-" + TwoDigits(date.Day) + " " + TwoDigits(hours) + ":"
        + TwoDigits(minutes) + ":" + TwoDigits(secs) + (utcOffsetSeconds < 0 ? "-" : "+") + TwoDigits(offset / 3600) + ":"
        + TwoDigits(offset / 60 % 60);
}

std::string JournalFileNameFor(std::chrono::system_clock::time_point at, int32_t utcOffsetSeconds)
{
    const TLocalDate date = LocalDateOf(at, utcOffsetSeconds);
    return "quarnel-" + std::to_string(date.Year) + "-" + TwoDigits(date.Month) + ".csv";
}

std::string JournalFileStart()
{
    std::string start = ByteOrderMark;
    bool first = true;
    for (const char* column : J::Columns) {
        if (!first)
            start += Separator;
        first = false;
        start += CsvField(column);
    }
    return start + RowEnd;
}

std::string JournalLine(const TJournalRow& row)
{
    const std::string fields[] = {
        LocalTimeText(row.Asked, row.UtcOffsetSeconds),
        Seconds(row.Duration),
        CsvField(row.PlayerAddress),
        CsvField(row.HardwareAddress),
        CsvField(row.Connection),
        CsvField(row.RequestedName),
        ModeWord(row.Mode),
        CsvField(row.ImageName),
        CsvField(row.ImagePath),
        CsvField(row.ImageKind),
        CsvField(row.Model),
        CsvField(row.FirmwareVersion),
        CsvField(row.BuildDate),
        CsvField(row.Sha256),
        Number(row.BytesSent),
        Number(row.BytesTotal),
        EndingWord(row.Ending),
        CsvField(row.Why),
    };
    static_assert(std::size(fields) == std::size(J::Columns));
    std::string line;
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0)
            line += Separator;
        line += fields[i];
    }
    return line + RowEnd;
}

size_t EndOfLastWholeRow(std::string_view bytes)
{
    size_t end = 0;
    bool quoted = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"')
            quoted = !quoted;
        else if (bytes[i] == '\n' && !quoted)
            end = i + 1;
    }
    return end;
}

} // namespace quarnel
