// A file of the program's own for bytes too many to keep in memory (the inflated payload
// of a checked image): in the system's temporary folder, open to nobody else, and gone
// from the disk once closed, or once the program ends however it ends.
#pragma once

#include <cstdint>
#include <mutex>

namespace quarnel {

class TScratchFile {
public:
    // Raises EFCreateError "Cannot create file ..." when the temporary folder takes none.
    TScratchFile();
    ~TScratchFile();
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    // Adds the bytes at the end. Raises EWriteError (a full disk, say). Not while others read.
    void Append(const void* data, int32_t count);
    // Up to count bytes from offset; fewer only at the end. Several threads may read at
    // once. Raises EReadError.
    int32_t ReadAt(int64_t offset, void* buffer, int32_t count) const;
    int64_t Size() const { return size_; }

private:
    int64_t size_ = 0;
#ifdef _WIN32
    void* handle_;
    // A handle reads at one place at a time, whatever each read asks for.
    mutable std::mutex reading_;
#else
    int fd_ = -1;
#endif
};

} // namespace quarnel
