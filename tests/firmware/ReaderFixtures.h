// Sources for tests of streams that read a payload for a transfer: packed bytes inflated
// from memory, a source that fails part way with a failure of its own, and the class and
// text of a failure, to tell one from another.
#pragma once

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "ZlibFixtures.h"
#include "firmware/DecompressionStream.h"
#include "platform/Exceptions.h"

namespace quarnel::testing {

// The packed bytes and the inflating stream over them, released together, the inflating
// stream first, as the window's stream does with its file. released, when given, is set
// once the stream is gone.
struct PackedBytesHolder {
    explicit PackedBytesHolder(const Bytes& packed)
        : source(packed)
    {
    }
    TMemoryStream source;
};
class PackedStream : private PackedBytesHolder, public TDecompressionStream {
public:
    explicit PackedStream(const Bytes& packed, std::shared_ptr<std::atomic<bool>> released = nullptr)
        : PackedBytesHolder(packed)
        , TDecompressionStream(source)
        , released_(std::move(released))
    {
    }
    ~PackedStream() override
    {
        if (released_)
            *released_ = true;
    }

private:
    std::shared_ptr<std::atomic<bool>> released_;
};

// Delivers failAt bytes (a pattern of its position), then fails every read that would
// go beyond them with a read failure of its own text.
class FailingSource : public TStream {
public:
    static constexpr const char* Failure = "Cannot read file \"fw.rom\". Input/output error";

    explicit FailingSource(int64_t failAt)
        : failAt_(failAt)
    {
    }
    int32_t Read(void* buffer, int32_t count) override
    {
        if (position_ + count > failAt_)
            throw EReadError(Failure);
        std::memset(buffer, static_cast<int>(position_ % 251), static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return position_; }

private:
    int64_t failAt_;
    int64_t position_ = 0;
};

inline std::string TextOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return std::string(typeid(e).name()) + ": " + e.Message();
    }
}

} // namespace quarnel::testing
