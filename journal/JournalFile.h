// Appending rows to a journal file so that no row is ever torn or mixed with another's:
// under an exclusive lock (advisory flock on POSIX, LockFileEx on Windows) that every
// writer of the journal takes, the file is checked to end with a whole row, the rows go
// in one write at its end (O_APPEND on POSIX), and they are on the disk (fsync,
// FlushFileBuffers) before the lock is let go. A row whose writing never ended (a power
// cut, a full disk) is cut off the end first: what follows the last whole row is only a
// fragment of a row, which would shift every later field under the wrong column, and
// with an open quote swallow the rows after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quarnel {

enum class TJournalTrouble {
    None,
    Refused, // no right to write the folder or the file (or a file stands where the folder should)
    DiskFull,
    Held, // another program holds the file for itself (a spreadsheet, on Windows)
    Failed, // any other failure to write
};

struct TJournalAppend {
    TJournalTrouble Trouble = TJournalTrouble::None;
    // A fragment of a row was found after the last whole row and cut off.
    bool TornRowRemoved = false;
    // The file's size after the append, which is the end of its last whole row.
    int64_t End = 0;
};

// Creates the folder and the file as needed; a new file starts with JournalFileStart().
// lines are whole rows (possibly none: the file is then only made ready). knownEnd is the
// End of this writer's last append to the same file, or -1: when the file still ends
// there, nobody else has written since and the check for a torn row is skipped. On a
// failure the file is left as it was before (a part written is cut off again).
TJournalAppend AppendToJournal(const std::filesystem::path& file, const std::string& lines, int64_t knownEnd);

} // namespace quarnel
