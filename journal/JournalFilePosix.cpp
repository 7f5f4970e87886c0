#include "journal/JournalCsv.h"
#include "journal/JournalFile.h"
#include "journal/JournalFolderTrouble.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace quarnel {

namespace {

TJournalTrouble TroubleOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
    case EEXIST:
        return TJournalTrouble::Refused;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return TJournalTrouble::DiskFull;
    default:
        return TJournalTrouble::Failed;
    }
}

class TDescriptor {
public:
    explicit TDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~TDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// A new file's name is on the disk only once its folder is.
void SyncFolderOf(const std::filesystem::path& file)
{
    const TDescriptor folder(open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd() >= 0)
        fsync(folder.Fd());
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The whole file, to find where its last whole row ends; empty on a read failure.
bool ReadWhole(int fd, int64_t size, std::string& bytes)
{
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

TJournalAppend Failure(int error)
{
    TJournalAppend result;
    result.Trouble = TroubleOf(error);
    return result;
}

} // namespace

TJournalAppend AppendToJournal(const std::filesystem::path& file, const std::string& lines, int64_t knownEnd)
{
    std::error_code folderFailure;
    std::filesystem::create_directories(file.parent_path(), folderFailure);
    if (folderFailure) {
        TJournalAppend result;
        result.Trouble = TroubleOfFolderFailure(folderFailure);
        return result;
    }
    const bool existed = access(file.c_str(), F_OK) == 0;
    const TDescriptor journal(open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (journal.Fd() < 0)
        return Failure(errno);
    if (!existed)
        SyncFolderOf(file);
    while (flock(journal.Fd(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Failure(errno);
    }
    // The lock goes with the descriptor, when it is closed.
    struct stat status{};
    if (fstat(journal.Fd(), &status) != 0)
        return Failure(errno);
    TJournalAppend result;
    int64_t end = status.st_size;
    if (end > 0 && end != knownEnd) {
        std::string bytes;
        if (!ReadWhole(journal.Fd(), end, bytes))
            return Failure(errno);
        const auto whole = static_cast<int64_t>(EndOfLastWholeRow(bytes));
        if (whole != end) {
            if (ftruncate(journal.Fd(), whole) != 0)
                return Failure(errno);
            result.TornRowRemoved = true;
            end = whole;
        }
    }
    std::string bytes = end == 0 ? JournalFileStart() + lines : lines;
    if (!bytes.empty()) {
        if (!WriteAll(journal.Fd(), bytes)) {
            const int error = errno;
            [[maybe_unused]] const int ignored = ftruncate(journal.Fd(), end);
            return Failure(error);
        }
        if (fsync(journal.Fd()) != 0) {
            const int error = errno;
            [[maybe_unused]] const int ignored = ftruncate(journal.Fd(), end);
            return Failure(error);
        }
        end += static_cast<int64_t>(bytes.size());
    } else if (result.TornRowRemoved) {
        fsync(journal.Fd());
    }
    result.End = end;
    return result;
}

} // namespace quarnel
