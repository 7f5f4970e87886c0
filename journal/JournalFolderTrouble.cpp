/*
 * Maps a system error code to a journal trouble through portable std::errc conditions, so Windows
 * and POSIX codes pass the same tests.
 */
#include "journal/JournalFolderTrouble.h"

namespace quarnel {

TJournalTrouble TroubleOfFolderFailure(const std::error_code& failure)
{
    if (failure == std::errc::permission_denied || failure == std::errc::operation_not_permitted
        || failure == std::errc::read_only_file_system || failure == std::errc::not_a_directory
        || failure == std::errc::file_exists)
        return TJournalTrouble::Refused;
    if (failure == std::errc::no_space_on_device)
        return TJournalTrouble::DiskFull;
    // A code holding no error also ends here, so call this only after a failure.
    return TJournalTrouble::Failed;
}

} // namespace quarnel
