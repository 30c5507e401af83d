// Alpha blending of the software rasteriser: a source rectangle over a destination, with a
// constant alpha and optionally the source's own premultiplied alpha per pixel.
#include <cstdint>

#include "ddi/engine.h"

using namespace winlayer::ddi;

namespace {

// The fourth byte of a 32-bit pixel, which GetPixel and PutPixel leave out.
BYTE& AlphaAt(const SURFOBJ* pso, LONG x, LONG y) { return ScanLine(pso, y)[4 * static_cast<std::ptrdiff_t>(x) + 3]; }

}  // namespace

extern "C" {

BOOL APIENTRY EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  if (!Drawable(psoDest) || !Drawable(psoSrc) || !prclDest || !prclSrc || !pBlendObj) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BLENDFUNCTION blend = pBlendObj->BlendFunction;
  const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  const RECTL s = *prclSrc, d = *prclDest;
  // The source must lie inside its surface, and per-pixel alpha needs 32 bits per pixel.
  const RECTL sb = SurfaceBounds(psoSrc);
  if (blend.BlendOp != AC_SRC_OVER || IsEmpty(s) || IsEmpty(d) || s.left < sb.left || s.top < sb.top ||
      s.right > sb.right || s.bottom > sb.bottom || (perPixel && psoSrc->iBitmapFormat != BMF_32BPP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    PalettePtr srcPal = SurfacePalette(psoSrc), dstPal = SurfacePalette(psoDest);
    if (const Xlate* x = pxlo ? EngineXlate(pxlo) : nullptr) {
      srcPal = x->src;
      dstPal = x->dst;
    }
    const std::int64_t sw = s.right - s.left, sh = s.bottom - s.top;
    const std::int64_t dw = d.right - d.left, dh = d.bottom - d.top;
    const ULONG sca = blend.SourceConstantAlpha;
    const bool keepsAlpha = psoDest->iBitmapFormat == BMF_32BPP;
    const auto mix = [](ULONG src, ULONG dst, ULONG scale, ULONG inverse) {
      return std::min<ULONG>(255, (src * scale + dst * inverse + 127) / 255);
    };
    for (const RECTL& r : ClipRects(pco, Intersect(d, SurfaceBounds(psoDest)))) {
      for (LONG y = r.top; y < r.bottom; ++y) {
        // Nearest source pixel: the centre of the destination pixel mapped back.
        const LONG sy = s.top + static_cast<LONG>((2 * (y - d.top) + 1) * sh / (2 * dh));
        for (LONG x = r.left; x < r.right; ++x) {
          const LONG sx = s.left + static_cast<LONG>((2 * (x - d.left) + 1) * sw / (2 * dw));
          const ULONG raw = GetPixel(psoSrc, sx, sy);
          const Rgb src = srcPal->ToRgb(raw);
          const Rgb dst = dstPal->ToRgb(GetPixel(psoDest, x, y));
          const ULONG dstAlpha = keepsAlpha ? AlphaAt(psoDest, x, y) : 0;
          // The source's colours are premultiplied by its own alpha; SCA scales both.
          const ULONG srcAlpha = perPixel ? AlphaAt(psoSrc, sx, sy) : 255;
          const ULONG a = (srcAlpha * sca + 127) / 255;
          const ULONG inverse = 255 - a;
          const Rgb out{static_cast<BYTE>(mix(src.r, dst.r, sca, inverse)),
                        static_cast<BYTE>(mix(src.g, dst.g, sca, inverse)),
                        static_cast<BYTE>(mix(src.b, dst.b, sca, inverse))};
          PutPixel(psoDest, x, y, dstPal->FromRgb(out));
          if (keepsAlpha) AlphaAt(psoDest, x, y) = static_cast<BYTE>(mix(a, dstAlpha, 255, inverse));
        }
      }
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
