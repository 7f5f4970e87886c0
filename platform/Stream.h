// Byte streams: the abstract stream, an in-memory one and a file with share modes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Handles.h"

namespace quarnel {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read (fewer only at the end of the
    // data). A stream that cannot deliver raises instead: a reader takes a short count for
    // the whole of the data.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // How many bytes lie between the position and the end, when the stream knows it
    // without reading them (a transfer announces it to the player as tsize); empty when
    // only reading to the end would tell.
    virtual std::optional<int64_t> KnownRemainingSize() { return std::nullopt; }

    // Read or write exactly count bytes, or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes))
    {
    }

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
    std::optional<int64_t> KnownRemainingSize() override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

// Open modes: one access mode or'ed with one share mode, or fmCreate.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010, // no other open of the file while this one is held
    fmShareDenyWrite = 0x0020, // others may read, not write
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00, // create or empty the file, read and write, not shared
};

// A file on disk. On Windows the share mode is the system's own; on POSIX it is
// emulated with a non-blocking advisory lock taken at open and dropped at close,
// which holds against every open made through this class, in this process or another.
class TFileStream : public TStream {
public:
    // Raises EFOpenError "Cannot open file "%s". %s" (or EFCreateError "Cannot create
    // file "%s". %s" for fmCreate) with the full path and the system's reason.
    TFileStream(const std::filesystem::path& fileName, uint16_t mode);
    ~TFileStream() override = default;

    // Returns 0 at the end of the file. A failed read raises EReadError "Cannot read file
    // "%s". %s" with the full path and the system's reason, and so does reaching the end of
    // a file opened for reading before the size it had at the open: a file cut short under
    // a reader (a medium pulled out, a copy over it) is a failure, not a short image.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // The size less the position; empty where the system tells neither (a device, a pipe).
    std::optional<int64_t> KnownRemainingSize() override;

    // Hands everything written so far to the disk itself, so a file renamed into place
    // afterwards survives a power cut whole. Raises EWriteError with the system's reason,
    // which is also where some file systems first report a failed write.
    void FlushToDisk();

    const std::filesystem::path& FileName() const { return fileName_; }
    // Whether both are openings of one and the same file, not merely of one name: a file
    // replaced between two openings is another file. False when the system cannot tell.
    bool IsSameFileAs(const TFileStream& other) const;

private:
    [[noreturn]] void RaiseReadFailure(const std::string& reason) const;
    // At the end of the file: whether it ends before the size it had at the open.
    bool EndsShortOfItsSizeAtOpen();

    std::filesystem::path fileName_;
    // Files opened for reading only: their size at the open; -1 where nothing can be
    // promised (written files, devices).
    int64_t sizeAtOpen_ = -1;
#ifdef _WIN32
    TWindowsHandle handle_;
#else
    TDescriptor fd_; // its lock goes with it
#endif
};

// Full path of a file name as the user should see it (UTF-8).
std::string PathToUtf8(const std::filesystem::path& path);
// A UTF-8 text (as typed by a user or received from the wire) as a path.
std::filesystem::path Utf8ToPath(const std::string& text);

} // namespace quarnel
