// A payload as a transfer reads it: once, front to back. Its position and the size known
// at the start count what the reader has had, not what was read ahead for it. Write,
// Size, a backward Seek or one from the end raise EDecompressionError "Invalid stream
// operation", as the inflating stream does; a forward Seek reads and drops.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Stream.h"

namespace quarnel {

class TForwardOnlyStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) final;
    int32_t Write(const void* buffer, int32_t count) final;
    int64_t Seek(int64_t offset, TSeekOrigin origin) final;
    int64_t Size() final;
    std::optional<int64_t> KnownRemainingSize() final;

protected:
    // Where the source stood when it was handed over, and what it knew of the rest then
    // (a source that fails to tell is taken as not knowing).
    void StartFrom(TStream& source);
    // The next bytes, count > 0; fewer only at the end.
    virtual int32_t ReadOnward(void* buffer, int32_t count) = 0;
    int64_t Delivered() const { return delivered_; }

private:
    int64_t startPosition_ = 0;
    std::optional<int64_t> knownRemainingAtStart_;
    int64_t delivered_ = 0;
};

} // namespace quarnel
