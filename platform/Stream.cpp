/*
 * Provides byte streams over memory and over files behind one interface. The base class builds on
 * the Read, Write and Seek of the concrete stream: a short transfer becomes an exception in
 * ReadBuffer and WriteBuffer, and the size is found by seeking to the end and back. A file's mode
 * is either fmCreate, compared as a whole, or two groups of bits: the low two for access and 0xF0
 * for sharing, which POSIX systems get as an flock. A file opened only for reading has its size
 * noted at the open, and Read raises if the file later ends before it.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarnel {

// The position is moved to the end and put back, so the stream must be seekable and no other
// thread may use it meanwhile.
int64_t TStream::Size()
{
    const int64_t here = Seek(0, TSeekOrigin::soCurrent);
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

// A short read raises only after the bytes that were there have been consumed; the position is not
// put back. A count of 0 succeeds without calling Read, even at the end.
void TStream::ReadBuffer(void* buffer, int32_t count)
{
    if (count != 0 && Read(buffer, count) != count) {
        throw EReadError();
    }
}

// The streams' Write reports a failure only as a short count; this is where it becomes an
// exception.
void TStream::WriteBuffer(const void* buffer, int32_t count)
{
    if (count != 0 && Write(buffer, count) != count) {
        throw EWriteError();
    }
}

int32_t TMemoryStream::Read(void* buffer, int32_t count)
{
    const int64_t size = Size();
    if (count <= 0 || position_ >= size) {
        return 0;
    }
    // With 10 bytes held, position 7 and count 5, this gives 3, and the next call returns 0. The
    // result never exceeds count, so it fits an int32_t.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0) {
        return 0;
    }
    // Overwrites what is there and grows only for the rest: 10 bytes, position 8 and count 5 give
    // an end of 13. If Seek left the position past the end, resize fills the gap with zeros.
    const auto end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (end > bytes_.size()) {
        bytes_.resize(end);
    }
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = static_cast<int64_t>(end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) {
        base = position_;
    } else if (origin == TSeekOrigin::soEnd) {
        base = Size();
    }
    // A target before the start becomes 0: from position 3, an offset of -5 lands on 0, not -2.
    // There is no upper limit, so the position may lie past the end; Read then returns 0 and Write
    // fills the gap.
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

std::optional<int64_t> TMemoryStream::KnownRemainingSize()
{
    return std::max<int64_t>(0, Size() - position_);
}

std::string PathToUtf8(const std::filesystem::path& path)
{
    // u8string gives UTF-8 on every system, but as char8_t, so the bytes are copied one by one
    // into a plain string.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path Utf8ToPath(const std::string& text)
{
    // The detour through u8string marks the bytes as UTF-8; Windows would take a plain string to
    // be in the active code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

namespace {

std::string FullPathText(const std::filesystem::path& fileName)
{
    // The error-code form does not throw a file system error, which would displace the failure
    // being reported. When it yields an empty path, the name is used as given.
    std::error_code ignored;
    const auto full = std::filesystem::absolute(fileName, ignored);
    return PathToUtf8(full.empty() ? fileName : full);
}

// The reason arrives as finished text, so working out the full path here cannot disturb the errno
// or GetLastError value it was made from.
[[noreturn]] void RaiseOpenFailure(const std::filesystem::path& fileName, uint16_t mode, const std::string& reason)
{
    if (mode == fmCreate) {
        throw EFCreateError("Cannot create file \"" + FullPathText(fileName) + "\". " + reason);
    }
    throw EFOpenError("Cannot open file \"" + FullPathText(fileName) + "\". " + reason);
}

// Nobody writes through a file opened this way, so its size at the open is what a reader
// is owed; a file opened for writing may be shortened by its own writer.
bool OpensForReadingOnly(uint16_t mode)
{
    return mode != fmCreate && (mode & 0x3) == fmOpenRead;
}

constexpr const char* FileShortenedText = "The file became shorter while it was being read.";

} // namespace

void TFileStream::RaiseReadFailure(const std::string& reason) const
{
    throw EReadError("Cannot read file \"" + FullPathText(fileName_) + "\". " + reason);
}

bool TFileStream::EndsShortOfItsSizeAtOpen()
{
    // A negative sizeAtOpen_ turns the check off. If a file of 1000 bytes is cut to 600, a read of
    // 200 from 500 gets 100 and stops at 600, below 1000, so this returns true; at the original
    // end the position is 1000 and it returns false.
    return sizeAtOpen_ >= 0 && Seek(0, TSeekOrigin::soCurrent) < sizeAtOpen_;
}

#ifdef _WIN32

TFileStream::TFileStream(const std::filesystem::path& fileName, uint16_t mode)
    : fileName_(fileName)
{
    DWORD access = GENERIC_READ;
    // Sharing nothing is the starting point: it holds for fmCreate and for any sharing bits not
    // listed below.
    DWORD share = 0;
    DWORD disposition = OPEN_EXISTING;
    if (mode == fmCreate) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else {
        switch (mode & 0x3) {
        case fmOpenWrite:
            access = GENERIC_WRITE;
            break;
        case fmOpenReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            access = GENERIC_READ;
            break;
        }
        switch (mode & 0xF0) {
        case fmShareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case fmShareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            share = 0;
            break;
        }
    }
    handle_.Reset(CreateFileW(fileName.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_) {
        RaiseOpenFailure(fileName, mode, SystemErrorText(static_cast<int>(GetLastError())));
    }
    LARGE_INTEGER size;
    // A pipe or device has no size to hold a reader to, so only disk files opened for reading are
    // noted.
    if (OpensForReadingOnly(mode) && GetFileType(handle_.Get()) == FILE_TYPE_DISK && GetFileSizeEx(handle_.Get(), &size)) {
        sizeAtOpen_ = size.QuadPart;
    }
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (count <= 0) {
        return 0;
    }
    DWORD done = 0;
    if (!ReadFile(handle_.Get(), buffer, static_cast<DWORD>(count), &done, nullptr)) {
        RaiseReadFailure(SystemErrorText(static_cast<int>(GetLastError())));
    }
    // A disk file hands out less than asked only where it ends.
    if (done < static_cast<DWORD>(count) && EndsShortOfItsSizeAtOpen()) {
        RaiseReadFailure(FileShortenedText);
    }
    return static_cast<int32_t>(done);
}

// A failure returns 0 and raises nothing; callers must compare the count or go through
// WriteBuffer.
int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    DWORD done = 0;
    if (count <= 0 || !WriteFile(handle_.Get(), buffer, static_cast<DWORD>(count), &done, nullptr)) {
        return 0;
    }
    return static_cast<int32_t>(done);
}

// Write may return while the bytes are still in the system's cache; this waits until they have
// been passed on to the disk. FlushFileBuffers needs a handle opened for writing.
void TFileStream::FlushToDisk()
{
    if (!FlushFileBuffers(handle_.Get())) {
        throw EWriteError(
            "Cannot write file \"" + PathToUtf8(fileName_) + "\". " + SystemErrorText(static_cast<int>(GetLastError())));
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    result.QuadPart = -1;
    const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
        : origin == TSeekOrigin::soCurrent                  ? FILE_CURRENT
                                                            : FILE_END;
    if (!SetFilePointerEx(handle_.Get(), distance, &result, method)) {
        // The same failure value as lseek gives on POSIX systems; KnownRemainingSize tests for a
        // negative position on both.
        return -1;
    }
    return result.QuadPart;
}

std::optional<int64_t> TFileStream::KnownRemainingSize()
{
    LARGE_INTEGER size;
    if (GetFileType(handle_.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(handle_.Get(), &size)) {
        return std::nullopt;
    }
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    if (position < 0) {
        return std::nullopt;
    }
    // The position may lie past the end, which counts as nothing left and not as a negative size.
    return std::max<int64_t>(0, size.QuadPart - position);
}

bool TFileStream::IsSameFileAs(const TFileStream& other) const
{
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION theirs;
    if (!GetFileInformationByHandle(handle_.Get(), &mine) || !GetFileInformationByHandle(other.handle_.Get(), &theirs)) {
        return false;
    }
    // The volume and both halves of the index must agree, so one file reached by two paths or hard
    // links is recognised. False can also mean that the system would not tell.
    return mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber && mine.nFileIndexHigh == theirs.nFileIndexHigh
        && mine.nFileIndexLow == theirs.nFileIndexLow;
}

#else

TFileStream::TFileStream(const std::filesystem::path& fileName, uint16_t mode)
    : fileName_(fileName)
{
    int flags = O_CLOEXEC;
    int lock = LOCK_EX;
    if (mode == fmCreate) {
        // O_TRUNC is left out on purpose: open would empty the file before flock could refuse it.
        flags |= O_RDWR | O_CREAT;
    } else {
        switch (mode & 0x3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
        // Readers that let others read share the lock; everything else holds it alone.
        const bool sharedRead = (mode & 0xF0) == fmShareDenyWrite || (mode & 0xF0) == fmShareDenyNone;
        // fmOpenRead with fmShareDenyWrite takes LOCK_SH, so several readers can coexist;
        // fmOpenReadWrite with fmShareDenyNone still takes LOCK_EX.
        lock = sharedRead && (mode & 0x3) == fmOpenRead ? LOCK_SH : LOCK_EX;
    }
    fd_.Reset(::open(fileName.c_str(), flags, 0666));
    if (!fd_) {
        RaiseOpenFailure(fileName, mode, SystemErrorText(errno));
    }
    struct stat info { };
    const bool known = ::fstat(fd_.Get(), &info) == 0;
    // POSIX lets a directory be opened for reading and fails only at the first read; refusing it
    // here makes the open itself fail.
    if (known && S_ISDIR(info.st_mode)) {
        fd_.Reset();
        RaiseOpenFailure(fileName, mode, SystemErrorText(EISDIR));
    }
    if (known && S_ISREG(info.st_mode) && OpensForReadingOnly(mode)) {
        sizeAtOpen_ = static_cast<int64_t>(info.st_size);
    }
    // LOCK_NB makes a held file fail at once instead of blocking until its holder closes it. The
    // lock belongs to this open of the file, so a second stream in the same process can conflict
    // too.
    if (::flock(fd_.Get(), lock | LOCK_NB) != 0) {
        // Saved first, because closing the descriptor may change errno.
        const int error = errno;
        fd_.Reset();
        RaiseOpenFailure(fileName, mode, error == EWOULDBLOCK ? FileInUseText() : SystemErrorText(error));
    }
    // Emptying an existing file waits until the lock says nobody else holds it.
    if (mode == fmCreate && ::ftruncate(fd_.Get(), 0) != 0) {
        const int error = errno;
        fd_.Reset();
        RaiseOpenFailure(fileName, mode, SystemErrorText(error));
    }
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    auto* out = static_cast<char*>(buffer);
    int32_t total = 0;
    // Keeps asking until count bytes are in or the file ends, so a pipe that hands out small
    // pieces still fills the buffer. An error after some pieces raises, with those bytes already
    // consumed.
    while (total < count) {
        const ssize_t n = ::read(fd_.Get(), out + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseReadFailure(SystemErrorText(errno));
        }
        if (n == 0) {
            // The advisory lock does not keep other programs from shortening the file.
            if (EndsShortOfItsSizeAtOpen()) {
                RaiseReadFailure(FileShortenedText);
            }
            break;
        }
        total += static_cast<int32_t>(n);
    }
    return total;
}

int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    int32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(fd_.Get(), in + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Ends with what was written so far: if 60 of 100 bytes go out and the disk is then full,
        // the result is 60, which WriteBuffer turns into an exception.
        if (n <= 0) {
            break;
        }
        total += static_cast<int32_t>(n);
    }
    return total;
}

void TFileStream::FlushToDisk()
{
    int result;
    do {
        result = ::fsync(fd_.Get());
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        throw EWriteError("Cannot write file \"" + PathToUtf8(fileName_) + "\". " + SystemErrorText(errno));
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    // Gives -1 where the descriptor cannot seek, as on a pipe.
    return static_cast<int64_t>(::lseek(fd_.Get(), static_cast<off_t>(offset), whence));
}

std::optional<int64_t> TFileStream::KnownRemainingSize()
{
    // Only a regular file has a size that says where reading ends: a device or a pipe
    // reports one that means nothing.
    struct stat info { };
    if (::fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    if (position < 0) {
        return std::nullopt;
    }
    return std::max<int64_t>(0, static_cast<int64_t>(info.st_size) - position);
}

bool TFileStream::IsSameFileAs(const TFileStream& other) const
{
    struct stat mine { };
    struct stat theirs { };
    if (::fstat(fd_.Get(), &mine) != 0 || ::fstat(other.fd_.Get(), &theirs) != 0) {
        return false;
    }
    // An inode number is unique only within its device, so both have to match.
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

#endif

} // namespace quarnel
