// JPEG coding through libjpeg, with no Windows types: jpeglib.h defines TRUE, FALSE and
// boolean, which the platform's headers also define, so the two stay in separate units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace jfif {

struct Image {
  int width = 0;
  int height = 0;
  int components = 0;  // 1 gray or 3 colour
  bool bgr = false;    // 3 components stored blue, green, red (as bitmap rows are)
  int densityX = 0;    // dots per centimetre, 0 when unknown
  int densityY = 0;
};

// row(scratch, index from the top) answers the row's width * components bytes: the row where
// it lies, or `scratch` filled. False when coding fails.
bool Encode(const Image& image, int quality,
            const std::function<const std::uint8_t*(std::uint8_t*, int)>& row,
            std::vector<std::uint8_t>& out);

// Images larger than this many pixels are refused before libjpeg allocates for them.
inline constexpr std::uint64_t kMaxPixels = 1ull << 30;

// Decodes to gray (1 component) or RGB; rows top row first, width * components bytes each.
// False for an image of more than `maxPixels` pixels.
bool Decode(const std::uint8_t* data, std::size_t size, Image& image,
            std::vector<std::uint8_t>& pixels, std::uint64_t maxPixels = kMaxPixels);

}  // namespace jfif
