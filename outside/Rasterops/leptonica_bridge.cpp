/*
 * Converts between the program's own Image and Leptonica's PIX so that reading, grey conversion
 * and tone changes can be done by Leptonica. Each public call turns its input into a PIX with
 * ToPix (or reads one from a file), runs one or two Leptonica operations, then copies the result
 * back with FromPix. Every PIX is held in a PixPtr, so it is destroyed on each return path,
 * including failures.
 */
#include "leptonica_bridge.h"

#include <cstdio>
#include <memory>

#include <leptonica/allheaders.h>

namespace imageops {
namespace {

struct PixDeleter {
  void operator()(PIX* pix) const {
    // pixDestroy takes the pointer's address and clears it; the null test skips Leptonica's
    // complaint about a null PIX.
    if (pix) pixDestroy(&pix);
  }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// 32 bits a pixel for colour, 8 for grey; null when memory runs out.
PixPtr ToPix(const Image& image) {
  PixPtr pix(pixCreate(image.width, image.height, image.grey ? 8 : 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (int y = 0; y < image.height; ++y) {
    // wpl counts 32-bit words per row, so rows are word-padded and each row starts wpl words after
    // the previous one.
    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    const std::uint8_t* in = image.Row(y);
    for (int x = 0; x < image.width; ++x) {
      if (image.grey) {
        // SET_DATA_BYTE places byte x inside the word-packed row the way Leptonica lays bytes out,
        // which a plain byte copy would not match.
        SET_DATA_BYTE(line, x, in[x]);
      } else {
        l_uint32 value = 0;
        composeRGBPixel(in[3 * x], in[3 * x + 1], in[3 * x + 2], &value);
        line[x] = value;
      }
    }
  }
  return pix;
}

std::optional<Image> FromPix(PIX* pix, const Image& like) {
  // A colour-mapped PIX or any depth other than 8 or 32 bits is refused, because only those two
  // layouts are unpacked below.
  if (!pix || pixGetColormap(pix)) return std::nullopt;
  const l_int32 depth = pixGetDepth(pix);
  if (depth != 8 && depth != 32) return std::nullopt;
  Image image;
  image.width = pixGetWidth(pix);
  image.height = pixGetHeight(pix);
  image.grey = depth == 8;
  // Resolution is taken from `like`; LeptonicaRead passes an empty Image, so a freshly read
  // picture has zero pixels per meter.
  image.xPelsPerMeter = like.xPelsPerMeter;
  image.yPelsPerMeter = like.yPelsPerMeter;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * (image.grey ? 1 : 3));
  const l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int y = 0; y < image.height; ++y) {
    const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < image.width; ++x) {
      if (image.grey) {
        out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
      } else {
        l_int32 r, g, b;
        extractRGBValues(line[x], &r, &g, &b);
        out[3 * x] = static_cast<std::uint8_t>(r);
        out[3 * x + 1] = static_cast<std::uint8_t>(g);
        out[3 * x + 2] = static_cast<std::uint8_t>(b);
      }
    }
  }
  return image;
}

}  // namespace

std::optional<Image> LeptonicaRead(const std::string& hostPath, std::uint64_t maxPixels) {
  std::FILE* file = std::fopen(hostPath.c_str(), "rb");
  if (!file) return std::nullopt;
  l_int32 format = 0, w = 0, h = 0;
  // The picture's size is known before it is decoded: a file that claims more is not read.
  const bool fits = fileFormatIsTiff(file) == 0 &&
                    pixReadHeader(hostPath.c_str(), &format, &w, &h, nullptr, nullptr, nullptr) == 0 && w > 0 &&
                    h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= maxPixels;
  std::fclose(file);
  if (!fits) return std::nullopt;
  PixPtr pix(pixRead(hostPath.c_str()));
  // The decoded size must equal the header's size, so the maxPixels check above still holds for
  // what was actually decoded.
  if (!pix || pixGetWidth(pix.get()) != w || pixGetHeight(pix.get()) != h) return std::nullopt;
  // Transparent parts of a picture show the white paper, not the colour behind their alpha.
  if (pixGetSpp(pix.get()) == 4) pix.reset(pixAlphaBlendUniform(pix.get(), 0xFFFFFF00));
  // reset runs the conversion before freeing the old PIX; a null result leaves pix empty, which
  // the next line catches.
  if (pix) pix.reset(pixConvertTo32(pix.get()));
  if (!pix) return std::nullopt;
  return FromPix(pix.get(), Image{});
}

std::optional<Image> LeptonicaGrey(const Image& image) {
  if (image.grey) return image;
  PixPtr colour = ToPix(image);
  if (!colour) return std::nullopt;
  PixPtr grey(pixConvertRGBToLuminance(colour.get()));
  return FromPix(grey.get(), image);
}

std::optional<Image> LeptonicaShiftAndContrast(const Image& image, int shift, float factor) {
  PixPtr pix = ToPix(image);
  if (!pix) return std::nullopt;
  if (shift != 0) {
    // A straight line through the levels: input -shift gives black, 255 - shift white.
    pix.reset(pixGammaTRC(nullptr, pix.get(), 1.0f, -shift, 255 - shift));
    if (!pix) return std::nullopt;
  }
  if (factor > 0.0f) {
    pix.reset(pixContrastTRC(nullptr, pix.get(), factor));
    if (!pix) return std::nullopt;
  }
  return FromPix(pix.get(), image);
}

}  // namespace imageops
