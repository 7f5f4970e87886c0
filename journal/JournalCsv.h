// The journal's file format: UTF-8 with a byte order mark, ';' between fields, quoting by
// RFC 4180, CR LF after each row. So it opens in a spreadsheet set up for Russian, whose
// list separator is ';' (',' is its decimal mark), and reads in any CSV reader. Pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/JournalRow.h"

namespace quarnel {

// The byte order mark and the header row: what a new file starts with.
std::string JournalFileStart();

// One row, whole, with its CR LF.
std::string JournalLine(const TJournalRow& row);

// A text field as CSV: quoted when it holds ';', '"', CR or LF, its quotes doubled. A text
// that a spreadsheet would take for a formula (it begins with '=', '+', '-', '@', a tab or
// CR; a player's requested name comes off the wire) gets a leading apostrophe, so that
// the cell shows it and runs nothing.
std::string CsvField(std::string_view text);

// "2027-01-04 09:41:22+03:00": the local wall time and its offset from UTC.
std::string LocalTimeText(std::chrono::system_clock::time_point at, int32_t utcOffsetSeconds);

// The month's file: "quarnel-2027-01.csv", by the local date.
std::string JournalFileNameFor(std::chrono::system_clock::time_point at, int32_t utcOffsetSeconds);

// Where the last whole row of a journal ends: bytes begin at a row boundary (the file's
// start or the end of a row known whole); the result is the offset, within bytes, just past
// the last line break that lies outside quotes. Everything after it is a row whose writing
// never ended.
size_t EndOfLastWholeRow(std::string_view bytes);

} // namespace quarnel
