/*
 * Produces a repeatable stream of bytes that compresses partly, made from a seeded vocabulary
 * mixed with noise. Read copies from a block that is refilled whenever it is used up, until the
 * requested total has been delivered, and keeps a running CRC-32 of what it hands out. Words,
 * noise and choices all draw on one random state, so the order of draws decides the content.
 */
#include "PayloadGenerator.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace quarnel::bench {

PayloadGenerator::PayloadGenerator(int64_t size, uint32_t seed)
    : size_(size)
    , state_(seed * 2654435761u + 12345)
    , crc_(static_cast<uint32_t>(crc32(0, nullptr, 0)))
{
    vocabulary_.resize(1024);
    for (auto& word : vocabulary_) {
        // Lengths run from 2 to 12 bytes; the loop in FillBlock relies on that upper limit.
        word.resize(2 + Next() % 11);
        for (auto& byte : word) {
            byte = static_cast<uint8_t>(Next() % 4 == 0 ? Next() : 'a' + Next() % 26);
        }
    }
}

uint32_t PayloadGenerator::Next()
{
    // xorshift32: fast and good enough to keep deflate honest.
    state_ ^= state_ << 13;
    // The state must never be zero, since these shifts map zero to itself.
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

void PayloadGenerator::FillBlock()
{
    size_t fill = 0;
    // Sixteen bytes of room cover the longest word (12) and a noise piece (4), so no append
    // overruns the block; up to 15 bytes at its end stay unused.
    while (fill + 16 <= block_.size()) {
        const uint32_t r = Next();
        if ((r & 15) == 0) {
            const uint32_t noise = Next();
            std::memcpy(block_.data() + fill, &noise, sizeof noise);
            fill += sizeof noise;
            continue;
        }
        // Product of two uniform indices: common words are far more common than rare ones.
        const auto index = (((r >> 4) & 1023) * ((r >> 14) & 1023)) >> 10;
        // The index stays inside the 1024 words: 1023 * 1023 >> 10 is 1021.
        const auto& word = vocabulary_[index];
        std::memcpy(block_.data() + fill, word.data(), word.size());
        fill += word.size();
    }
    blockFill_ = fill;
    blockTaken_ = 0;
}

int32_t PayloadGenerator::Read(void* buffer, int32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count && delivered_ < size_) {
        if (blockTaken_ == blockFill_) {
            FillBlock();
        }
        // The smallest of three limits: room left in the buffer, bytes left in the block, bytes
        // left in the stream.
        const auto n = static_cast<int32_t>(
            std::min<int64_t>({count - done, static_cast<int64_t>(blockFill_ - blockTaken_), size_ - delivered_}));
        std::memcpy(out + done, block_.data() + blockTaken_, static_cast<size_t>(n));
        blockTaken_ += static_cast<size_t>(n);
        delivered_ += n;
        done += n;
    }
    crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(done)));
    return done;
}

int64_t PayloadGenerator::Seek(int64_t offset, TSeekOrigin origin)
{
    // Only asking where it stands is meaningful for a generated stream.
    return origin == TSeekOrigin::soCurrent && offset == 0 ? delivered_ : -1;
}

} // namespace quarnel::bench
