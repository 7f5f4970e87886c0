#include "platform/ScratchFile.h"

#include <filesystem>
#include <string>

#include "platform/Exceptions.h"
#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarnel {

namespace {

const char* const ScratchName = "scratch file";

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

TScratchFile::TScratchFile()
    : handle_(INVALID_HANDLE_VALUE)
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"qrn", 0, name) == 0) {
        RaiseCreateFailure(SystemErrorText(static_cast<int>(GetLastError())));
    }
    // Shared with nobody, and deleted by the system when the last handle goes, even when
    // the program is killed.
    handle_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileW(name);
        RaiseCreateFailure(SystemErrorText(static_cast<int>(error)));
    }
}

TScratchFile::~TScratchFile()
{
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
    }
}

void TScratchFile::Append(const void* data, int32_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(size_) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(size_) >> 32);
        DWORD done = 0;
        if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &done, &at) || done == 0) {
            RaiseWriteFailure(SystemErrorText(static_cast<int>(GetLastError())));
        }
        bytes += done;
        count -= static_cast<int32_t>(done);
        size_ += done;
    }
}

int32_t TScratchFile::ReadAt(int64_t offset, void* buffer, int32_t count) const
{
    const std::lock_guard<std::mutex> lock(reading_);
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t got = 0;
    while (got < count && offset + got < size_) {
        OVERLAPPED at{};
        const auto from = static_cast<uint64_t>(offset + got);
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD done = 0;
        if (!ReadFile(handle_, bytes + got, static_cast<DWORD>(count - got), &done, &at)) {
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

TScratchFile::TScratchFile()
{
    std::error_code failure;
    const std::string folder = std::filesystem::temp_directory_path(failure).string();
    if (failure) {
        RaiseCreateFailure(failure.message());
    }
#ifdef O_TMPFILE
    // A file with no name at all: nothing else can ever open it.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd_ < 0) {
        std::string name = folder + "/quarnel-XXXXXX";
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) {
            RaiseCreateFailure(SystemErrorText(errno));
        }
        // Nameless from here on, and gone with the descriptor.
        ::unlink(name.c_str());
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
}

TScratchFile::~TScratchFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TScratchFile::Append(const void* data, int32_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t done = ::pwrite(fd_, bytes, static_cast<size_t>(count), static_cast<off_t>(size_));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            RaiseWriteFailure(SystemErrorText(done < 0 ? errno : ENOSPC));
        }
        bytes += done;
        count -= static_cast<int32_t>(done);
        size_ += done;
    }
}

int32_t TScratchFile::ReadAt(int64_t offset, void* buffer, int32_t count) const
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t got = 0;
    while (got < count && offset + got < size_) {
        const ssize_t done = ::pread(fd_, bytes + got, static_cast<size_t>(count - got), static_cast<off_t>(offset + got));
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
