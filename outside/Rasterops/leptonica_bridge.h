// The operations the stand-ins take from Leptonica, over our own pictures. Its header stays
// inside leptonica_bridge.cpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "image.h"

namespace imageops {

// A picture file in any format Leptonica reads but TIFF (PNG, JPEG, BMP, GIF, ...), as RGB;
// nothing when it cannot be read or holds more than `maxPixels` pixels.
std::optional<Image> LeptonicaRead(const std::string& hostPath, std::uint64_t maxPixels);
// The luminance of each pixel (an 8-bit grey picture); a grey picture comes back as it is.
std::optional<Image> LeptonicaGrey(const Image& image);
// Every level shifted by `shift` (clipped), then the contrast raised by `factor` (0 none).
std::optional<Image> LeptonicaShiftAndContrast(const Image& image, int shift, float factor);

}  // namespace imageops
