#include "journal/JournalCsv.h"
#include "journal/JournalFile.h"
#include "journal/JournalFolderTrouble.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace quarnel {

namespace {

// The lock is taken on one byte far past any journal's end, where nobody reads or writes:
// a Windows lock is mandatory for the bytes it covers, and a reader (a spreadsheet, a
// script) must not meet one over the rows.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD LockOffsetLow = 0;

TJournalTrouble TroubleOf(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIRECTORY:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return TJournalTrouble::Refused;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return TJournalTrouble::DiskFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return TJournalTrouble::Held;
    default:
        return TJournalTrouble::Failed;
    }
}

TJournalAppend Failure(DWORD error)
{
    TJournalAppend result;
    result.Trouble = TroubleOf(error);
    return result;
}

class THandle {
public:
    explicit THandle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~THandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

class TLock {
public:
    explicit TLock(HANDLE file)
        : file_(file)
    {
        OVERLAPPED at{};
        at.Offset = LockOffsetLow;
        at.OffsetHigh = LockOffsetHigh;
        held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    }
    ~TLock()
    {
        if (!held_)
            return;
        OVERLAPPED at{};
        at.Offset = LockOffsetLow;
        at.OffsetHigh = LockOffsetHigh;
        UnlockFileEx(file_, 0, 1, 0, &at);
    }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    bool Held() const { return held_; }

private:
    HANDLE file_;
    bool held_ = false;
};

bool SeekTo(HANDLE file, int64_t offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

bool CutAt(HANDLE file, int64_t offset)
{
    return SeekTo(file, offset) && SetEndOfFile(file) != 0;
}

bool ReadWhole(HANDLE file, int64_t size, std::string& bytes)
{
    bytes.resize(static_cast<size_t>(size));
    if (!SeekTo(file, 0))
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        if (!ReadFile(file, bytes.data() + done, asked, &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool WriteAll(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(file, bytes.data() + done, asked, &wrote, nullptr))
            return false;
        if (wrote == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += wrote;
    }
    return true;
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
    // Shared with other writers and readers: the lock, not the sharing, keeps writers apart.
    const THandle journal(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (journal.Get() == INVALID_HANDLE_VALUE)
        return Failure(GetLastError());
    const TLock lock(journal.Get());
    if (!lock.Held())
        return Failure(GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(journal.Get(), &size))
        return Failure(GetLastError());
    TJournalAppend result;
    int64_t end = size.QuadPart;
    if (end > 0 && end != knownEnd) {
        std::string bytes;
        if (!ReadWhole(journal.Get(), end, bytes))
            return Failure(GetLastError());
        const auto whole = static_cast<int64_t>(EndOfLastWholeRow(bytes));
        if (whole != end) {
            if (!CutAt(journal.Get(), whole))
                return Failure(GetLastError());
            result.TornRowRemoved = true;
            end = whole;
        }
    }
    const std::string bytes = end == 0 ? JournalFileStart() + lines : lines;
    if (!bytes.empty()) {
        if (!SeekTo(journal.Get(), end) || !WriteAll(journal.Get(), bytes) || !FlushFileBuffers(journal.Get())) {
            const DWORD error = GetLastError();
            CutAt(journal.Get(), end);
            return Failure(error);
        }
        end += static_cast<int64_t>(bytes.size());
    } else if (result.TornRowRemoved) {
        FlushFileBuffers(journal.Get());
    }
    result.End = end;
    return result;
}

} // namespace quarnel
