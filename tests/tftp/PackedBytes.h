// Packed images for the server's tests: the bytes a ".rom" file holds, made by zlib's
// one-shot compressor from the bytes its player should get.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace quarnel::testing {

inline std::string Deflate(const std::string& bytes, int level = 6)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), level),
        Z_OK);
    packed.resize(size);
    return packed;
}

} // namespace quarnel::testing
