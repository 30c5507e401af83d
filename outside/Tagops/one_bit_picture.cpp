#include "one_bit_picture.h"

#include <leptonica/allheaders.h>

namespace tagops {

bool ReadOneBitPicture(const std::string& hostPath, std::uint64_t maxPixels, OneBitPicture& out) {
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, colourMap = 0;
  if (pixReadHeader(hostPath.c_str(), &format, &w, &h, &bps, &spp, &colourMap) != 0 || bps != 1 || spp != 1 ||
      colourMap || w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > maxPixels)
    return false;
  PIX* pix = pixRead(hostPath.c_str());
  if (!pix) return false;
  const bool ok = pixGetDepth(pix) == 1 && !pixGetColormap(pix) && pixGetWidth(pix) == w && pixGetHeight(pix) == h;
  if (ok) {
    // The image library keeps a row as 32-bit words, the leftmost pixel in a word's top bit.
    const std::size_t stride = OneBitStride(w);
    const l_uint32* data = pixGetData(pix);
    const std::size_t wpl = static_cast<std::size_t>(pixGetWpl(pix));
    out.width = w;
    out.height = h;
    out.rows.assign(stride * static_cast<std::size_t>(h), 0);
    for (l_int32 y = 0; y < h; ++y) {
      const l_uint32* line = data + wpl * static_cast<std::size_t>(y);
      std::uint8_t* row = out.rows.data() + stride * static_cast<std::size_t>(y);
      for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(line[i / 4] >> (24 - 8 * (i % 4)));
    }
  }
  pixDestroy(&pix);
  return ok;
}

}  // namespace tagops
