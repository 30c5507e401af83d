// A picture between the steps of the image libraries; free of the layer's headers, so that
// Leptonica's header (whose colour names clash with the layer's) can be used beside it.
#pragma once
#include <cstdint>
#include <vector>

namespace imageops {

// A decoded picture, top row first: three bytes (R, G, B) a pixel, or one grey byte a pixel.
struct Image {
  int width = 0;
  int height = 0;
  bool grey = false;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * (grey ? 1 : 3); }
  const std::uint8_t* Row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * (grey ? 1 : 3);
  }
};

}  // namespace imageops
