// A firmware-like payload made on the fly: compresses, but not to nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Stream.h"

namespace quarnel::bench {

// Words drawn with a skewed distribution from a fixed vocabulary, sprinkled with
// random bytes (as code is sprinkled with addresses). The same seed gives the same
// bytes; CRC-32 of everything delivered is kept so that readers can be checked.
class PayloadGenerator : public TStream {
public:
    PayloadGenerator(int64_t size, uint32_t seed);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    uint32_t Crc32() const { return crc_; }

private:
    uint32_t Next();
    void FillBlock();

    int64_t size_;
    int64_t delivered_ = 0;
    uint32_t state_;
    uint32_t crc_;
    std::vector<std::vector<uint8_t>> vocabulary_;
    std::array<uint8_t, 65536> block_{};
    size_t blockFill_ = 0;
    size_t blockTaken_ = 0;
};

} // namespace quarnel::bench
