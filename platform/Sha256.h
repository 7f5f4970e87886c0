// SHA-256 (FIPS 180-4), fed piece by piece, so that an image's digest comes from the same
// pass that reads it for its check and no byte is read twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnel {

using TSha256Digest = std::array<uint8_t, 32>;

class TSha256 {
public:
    TSha256();
    void Update(const uint8_t* bytes, size_t count);
    // The digest of everything fed so far; the object then starts afresh.
    TSha256Digest Finish();

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 64> pending_{};
    size_t pendingCount_ = 0;
    uint64_t totalBytes_ = 0;
};

// Lower-case hexadecimal, 64 characters, as sha256sum prints it.
std::string HexOf(const TSha256Digest& digest);

} // namespace quarnel
