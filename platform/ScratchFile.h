// A file of the program's own for bytes too many to keep in memory (the inflated payload
// of a checked image): in a temporary folder on disk (see ScratchFolder.h), open to nobody
// else, and gone from the disk once closed, or once the program ends however it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Handles.h"
#include "platform/ScratchFolder.h"

namespace quarnel {

// The room on the disk that holds a file, as the program's user may use it.
struct TDiskRoom {
    int64_t Available = 0;
    int64_t Total = 0;
};

class TScratchFile {
public:
    // In the first of the folders that takes one. Raises EFCreateError "Cannot create
    // scratch file. ..." when none does.
    explicit TScratchFile(const std::vector<std::filesystem::path>& folders = ScratchFolders());
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    // Adds the bytes at the end. Raises EWriteError (a full disk, say). Not while others read.
    void Append(const void* data, int32_t count);
    // Up to count bytes from offset; fewer only at the end. Several threads may read at
    // once. Raises EReadError.
    int32_t ReadAt(int64_t offset, void* buffer, int32_t count) const;
    int64_t Size() const { return size_; }
    // Empty when the system cannot tell.
    std::optional<TDiskRoom> Room() const;

private:
    int64_t size_ = 0;
#ifdef _WIN32
    std::filesystem::path folder_;
    TWindowsHandle handle_;
    // A handle reads at one place at a time, whatever each read asks for.
    mutable std::mutex reading_;
#else
    TDescriptor fd_;
#endif
};

} // namespace quarnel
