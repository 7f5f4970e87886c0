/*
 * Keeps bytes in a temporary file that is only ever added to at its end and can be read from any
 * place. The constructor tries the given folders in order and keeps the first that yields a file;
 * when none does, the exception carries the last folder's error. Append and ReadAt hand the system
 * an explicit offset for each transfer and share size_: Append writes at it and moves it on,
 * ReadAt stops at it. Nothing locks size_ between the two, so appending has to be over before
 * other threads start to read.
 */
#include "platform/ScratchFile.h"

#include <string>

#include "platform/Exceptions.h"
#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace quarnel {

namespace {

const char* const ScratchName = "scratch file";

// The reason follows a full stop in the message, so it has to read as a sentence of its own.
[[noreturn]] void RaiseCreateFailure(const std::string& reason)
{
    throw EFCreateError(std::string("Cannot create ") + ScratchName + ". " + reason);
}

[[noreturn]] void RaiseReadFailure(const std::string& reason)
{
    throw EReadError(std::string("Cannot read ") + ScratchName + ". " + reason);
}

[[noreturn]] void RaiseWriteFailure(const std::string& reason)
{
    throw EWriteError(std::string("Cannot write ") + ScratchName + ". " + reason);
}

} // namespace

#ifdef _WIN32

TScratchFile::TScratchFile(const std::vector<std::filesystem::path>& folders)
{
    if (folders.empty())
        RaiseCreateFailure("No temporary folder on disk.");
    // Each folder that fails overwrites this, so the message names the last failure, not the
    // first.
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (const auto& folder : folders) {
        wchar_t name[MAX_PATH + 1];
        // With 0 as its number, GetTempFileNameW picks an unused name and creates an empty file
        // under it, which claims the name. CreateFileW below therefore replaces a file that
        // already exists, hence CREATE_ALWAYS.
        if (GetTempFileNameW(folder.c_str(), L"qrn", 0, name) == 0) {
            error = GetLastError();
            continue;
        }
        // Shared with nobody, and deleted by the system when the last handle goes, even
        // when the program is killed.
        handle_.Reset(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (handle_) {
            // Room asks about this folder later, since the Windows call takes a path and not a
            // handle.
            folder_ = folder;
            return;
        }
        // Read before DeleteFileW, which may set an error of its own. The delete is needed because
        // no delete-on-close handle exists to remove the empty file.
        error = GetLastError();
        DeleteFileW(name);
    }
    RaiseCreateFailure(SystemErrorText(static_cast<int>(error)));
}

void TScratchFile::Append(const void* data, int32_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        OVERLAPPED at{};
        // The 64-bit offset goes over in two halves: a size_ of 0x100000010 gives Offset 0x10 and
        // OffsetHigh 1.
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(size_) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(size_) >> 32);
        DWORD done = 0;
        if (!WriteFile(handle_.Get(), bytes, static_cast<DWORD>(count), &done, &at) || done == 0) {
            RaiseWriteFailure(SystemErrorText(static_cast<int>(GetLastError())));
        }
        bytes += done;
        count -= static_cast<int32_t>(done);
        // Moves on with each piece, so after a failure part-way size_ still covers the pieces that
        // were written.
        size_ += done;
    }
}

std::optional<TDiskRoom> TScratchFile::Room() const
{
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(folder_.c_str(), &available, &total, nullptr))
        return std::nullopt;
    return TDiskRoom{static_cast<int64_t>(available.QuadPart), static_cast<int64_t>(total.QuadPart)};
}

int32_t TScratchFile::ReadAt(int64_t offset, void* buffer, int32_t count) const
{
    // Held for the whole loop, so a read that takes several pieces ends before another thread's
    // read begins.
    const std::lock_guard<std::mutex> lock(reading_);
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t got = 0;
    // With size_ 100, offset 90 and count 20, the first pass gets 10 bytes and the loop ends at
    // 100. The bound also keeps a read from starting at the end, where ReadFile with an OVERLAPPED
    // reports an error instead of zero bytes.
    while (got < count && offset + got < size_) {
        OVERLAPPED at{};
        const auto from = static_cast<uint64_t>(offset + got);
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD done = 0;
        if (!ReadFile(handle_.Get(), bytes + got, static_cast<DWORD>(count - got), &done, &at)) {
            RaiseReadFailure(SystemErrorText(static_cast<int>(GetLastError())));
        }
        if (done == 0) {
            break;
        }
        got += static_cast<int32_t>(done);
    }
    return got;
}

#else

namespace {

// A descriptor of a new file in folder that no other program can open; -1 with errno set
// when the folder takes none.
int OpenNamelessFile(const std::filesystem::path& folder)
{
#ifdef O_TMPFILE
    // A file with no name at all: nothing else can ever open it.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // Reached where O_TMPFILE is not defined or the open with it failed, as on a file system that
    // does not support it. mkstemp writes the chosen name over the X's, so the string must be
    // modifiable, and unlink needs the result.
    std::string name = (folder / "quarnel-XXXXXX").string();
    const int named = ::mkstemp(name.data());
    if (named < 0)
        return -1;
    // Nameless from here on, and gone with the descriptor.
    ::unlink(name.c_str());
    ::fcntl(named, F_SETFD, FD_CLOEXEC);
    return named;
}

} // namespace

TScratchFile::TScratchFile(const std::vector<std::filesystem::path>& folders)
{
    if (folders.empty())
        RaiseCreateFailure("No temporary folder on disk.");
    int error = ENOENT;
    for (const auto& folder : folders) {
        fd_.Reset(OpenNamelessFile(folder));
        if (fd_)
            return;
        error = errno;
    }
    RaiseCreateFailure(SystemErrorText(error));
}

void TScratchFile::Append(const void* data, int32_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t done = ::pwrite(fd_.Get(), bytes, static_cast<size_t>(count), static_cast<off_t>(size_));
        // The signal came before any byte was written, so the same piece is tried again at the
        // same offset.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno, so it is reported as a full disk; going round again
        // might never end.
        if (done <= 0) {
            RaiseWriteFailure(SystemErrorText(done < 0 ? errno : ENOSPC));
        }
        bytes += done;
        count -= static_cast<int32_t>(done);
        size_ += done;
    }
}

std::optional<TDiskRoom> TScratchFile::Room() const
{
    struct statvfs facts { };
    if (::fstatvfs(fd_.Get(), &facts) != 0)
        return std::nullopt;
    // The block counts are in units of f_frsize: 1000 available blocks of 4096 bytes make 4096000
    // bytes. f_bavail leaves out the blocks reserved for the superuser.
    const auto unit = static_cast<int64_t>(facts.f_frsize);
    return TDiskRoom{static_cast<int64_t>(facts.f_bavail) * unit, static_cast<int64_t>(facts.f_blocks) * unit};
}

int32_t TScratchFile::ReadAt(int64_t offset, void* buffer, int32_t count) const
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t got = 0;
    while (got < count && offset + got < size_) {
        // pread neither uses nor moves the descriptor's position, so threads can share it without
        // the lock that the Windows version takes.
        const ssize_t done = ::pread(fd_.Get(), bytes + got, static_cast<size_t>(count - got), static_cast<off_t>(offset + got));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            RaiseReadFailure(SystemErrorText(errno));
        }
        if (done == 0) {
            break;
        }
        got += static_cast<int32_t>(done);
    }
    return got;
}

#endif

} // namespace quarnel
