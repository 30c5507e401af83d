// One-bit pictures read through the image library as they are, without widening them to colour.
// Apart from tagops.cpp: the image library's declarations and the Windows ones share names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tagops {

// Rows top row first, OneBitStride(width) bytes each, the leftmost pixel in a byte's top bit,
// bit 1 black.
struct OneBitPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rows;
};

inline std::size_t OneBitStride(int width) { return (static_cast<std::size_t>(width) + 31) / 32 * 4; }

// False for a file that is no picture of one bit a pixel without a colour map, or one of more
// than `maxPixels` pixels (known from its header, before it is decoded).
bool ReadOneBitPicture(const std::string& hostPath, std::uint64_t maxPixels, OneBitPicture& out);

}  // namespace tagops
