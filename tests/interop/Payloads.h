// Firmware payloads for the interop runs: deterministic bytes, the two image kinds built
// from them, and a comparison that names the first byte that differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::interop {

inline constexpr size_t RomHeaderBytes = 5144;

// size bytes that compress a little but not much, so that a packed image still makes
// the inflater work; the same seed always gives the same bytes.
std::vector<uint8_t> MakePayload(size_t size, uint32_t seed);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// A ".rom" image: one zlib stream of a valid 5144-byte header (packer version "1.0")
// followed by the payload. Written with zlib itself, independently of the loader's reader.
// level: zlib's compression level (-1 its default).
void WritePackedImage(const std::string& path, const std::vector<uint8_t>& payload, int level = -1);

// Empty when equal; otherwise says where and how the bytes differ.
std::string DescribeDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual);
// Whether actual is the front of expected (a transfer that stopped early, cleanly).
bool IsPrefixOf(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected);

} // namespace quarnel::interop
