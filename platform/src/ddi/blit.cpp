// Block transfers, stretching and lines of the software rasteriser.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ddi/engine.h"

namespace winlayer::ddi {
namespace {

// Chooses the bits a pixel value keeps in a surface of the format. Formats not listed, including
// 24 and 32 bits, keep 24 bits, so the top byte of a 32-bit value is dropped wherever a result is
// ANDed with this mask.
ULONG FormatMask(ULONG iBitmapFormat) {
  switch (iBitmapFormat) {
    case BMF_1BPP: return 0x1;
    case BMF_4BPP: return 0xF;
    case BMF_8BPP: return 0xFF;
    case BMF_16BPP: return 0xFFFF;
    default: return 0xFFFFFF;
  }
}

// The rop3 bit index is P*4 + S*2 + D. Shifting by 2 lines up the entries with S = 1 against those
// with S = 0, masked to bits 0, 1, 4 and 5. For 0xCC, (0xCC >> 2) & 0x33 is 0x33 but 0xCC & 0x33
// is 0, so the source matters.
bool UsesSource(ULONG rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
// Compares the P = 1 half of the truth table (high nibble) with the P = 0 half. For 0xCC both
// nibbles are 0xC, so no pattern is read. For 0xF0 they differ.
bool UsesPattern(ULONG rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

// Source pixel values translated once per call: a table for small indexed sources (found to
// be the identity when it changes nothing the destination can hold), else the palettes
// themselves behind a direct-mapped cache (pictures repeat their colours).
class Translator {
 public:
  // No record, or a record flagged XO_TRIVIAL, passes values through unmasked. Indexed sources of
  // up to 8 bits get a full table, and deeper sources get a hash cache.
  Translator(XLATEOBJ* pxlo, ULONG srcFormat, ULONG outMask) : pxlo_(pxlo) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) {
      identity_ = true;
      return;
    }
    const ULONG bpp = BitsPerPixel(srcFormat);
    if (bpp <= 8) {
      table_.resize(std::size_t{1} << bpp);
      bool same = true;
      for (ULONG i = 0; i < table_.size(); ++i) {
        // Each entry is masked to what the destination holds. The translator counts as the
        // identity only if every masked entry equals its own index, which lets callers take the
        // raw copy paths.
        table_[i] = Translate(pxlo, i) & outMask;
        same = same && table_[i] == i;
      }
      identity_ = same;
      return;
    }
    // An engine translation is answered from its two palettes through RGB. A record a driver built
    // is read through Translate.
    if (const Xlate* x = EngineXlate(pxlo)) {
      src_ = x->src.get();
      dst_ = x->dst.get();
    }
    // Every slot starts with 0xFFFFFFFF as its key, which marks it as empty.
    keys_.assign(kCacheSize, 0xFFFFFFFF);
    values_.assign(kCacheSize, 0);
  }
  bool Identity() const { return identity_; }
  ULONG operator()(ULONG v) {
    if (identity_) return v;
    // Indexes are masked to the table size, so a 4-bit source value 0x13 reads entry 3.
    if (!table_.empty()) return table_[v & (table_.size() - 1)];
    // Fibonacci hashing keeps the upper bits of the product, taken modulo 4096, so nearby pixel
    // values spread over different slots. A slot holds only the last value hashed to it.
    const std::size_t slot = ((v * 0x9E3779B1u) >> 20) & (kCacheSize - 1);
    if (keys_[slot] == v) return values_[slot];
    const ULONG out = src_ ? dst_->FromRgb(src_->ToRgb(v)) : Translate(pxlo_, v);
    keys_[slot] = v;
    values_[slot] = out;
    return out;
  }

 private:
  static constexpr std::size_t kCacheSize = 4096;
  XLATEOBJ* pxlo_;
  bool identity_ = false;
  std::vector<ULONG> table_;
  const Palette* src_ = nullptr;
  const Palette* dst_ = nullptr;
  std::vector<ULONG> keys_, values_;
};

// Copies a run of 1-bit pixels between rows at any bit offsets, a byte at a time where it can.
void CopyBits1(BYTE* dst, LONG dx, const BYTE* src, LONG sx, LONG width) {
  // Pixel 0 of a byte is its most significant bit, and get and put both use that bit order.
  const auto get = [&](LONG x) { return (src[x >> 3] >> (7 - (x & 7))) & 1; };
  const auto put = [&](LONG x, int bit) {
    const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
    dst[x >> 3] = bit ? (dst[x >> 3] | mask) : (dst[x >> 3] & static_cast<BYTE>(~mask));
  };
  LONG i = 0;
  // Copies single bits until the destination reaches a byte boundary. With dx = 3 and sx = 5 this
  // copies five pixels and leaves the source at bit offset 2.
  for (; i < width && ((dx + i) & 7); ++i) put(dx + i, get(sx + i));
  // The source bit offset once the destination is aligned decides between a plain byte copy and
  // shifted bytes.
  const int shift = (sx + i) & 7;
  if (shift == 0 && i + 8 <= width) {
    // Both ends aligned: the whole bytes move as they stand (the callers copy between two
    // surfaces, so the rows do not overlap).
    const LONG bytes = (width - i) >> 3;
    std::memcpy(dst + ((dx + i) >> 3), src + ((sx + i) >> 3), static_cast<std::size_t>(bytes));
    i += bytes * 8;
  }
  for (; i + 8 <= width; i += 8) {
    const LONG s = sx + i;
    const BYTE* p = src + (s >> 3);
    // A shifted destination byte takes the low 8 - shift bits of one source byte and the high
    // shift bits of the next. With shift 2 that is (p[0] << 2) | (p[1] >> 6).
    dst[(dx + i) >> 3] = shift ? static_cast<BYTE>((p[0] << shift) | (p[1] >> (8 - shift))) : p[0];
  }
  // Fewer than eight pixels remain, and they are put one at a time so the rest of the last
  // destination byte is kept.
  for (; i < width; ++i) put(dx + i, get(sx + i));
}

// Fills target pixels x0 up to x1 (exclusive) of row y with the value v. Byte-filled formats use
// memset, and formats without a case go through PutPixel.
void FillRowSolid(SURFOBJ* pso, LONG y, LONG x0, LONG x1, ULONG v) {
  BYTE* row = ScanLine(pso, y);
  switch (pso->iBitmapFormat) {
    case BMF_1BPP: {
      LONG x = x0;
      for (; x < x1 && (x & 7); ++x) PutPixel(pso, x, y, v);
      // The number of remaining pixels is rounded down to whole bytes. Partial bytes at either end
      // go through PutPixel so their neighbouring pixels survive.
      const LONG fullEnd = x + ((x1 - x) & ~7);
      if (fullEnd > x) {
        std::memset(row + (x >> 3), (v & 1) ? 0xFF : 0x00, static_cast<std::size_t>((fullEnd - x) >> 3));
        x = fullEnd;
      }
      for (; x < x1; ++x) PutPixel(pso, x, y, v);
      return;
    }
    case BMF_8BPP:
      std::memset(row + x0, static_cast<int>(v & 0xFF), static_cast<std::size_t>(x1 - x0));
      return;
    case BMF_24BPP: {
      const BYTE b0 = static_cast<BYTE>(v), b1 = static_cast<BYTE>(v >> 8), b2 = static_cast<BYTE>(v >> 16);
      // A colour whose three bytes match, such as 0 or 0xFFFFFF, is one repeated byte and can be
      // set with memset.
      if (b0 == b1 && b1 == b2) {
        std::memset(row + 3 * static_cast<std::ptrdiff_t>(x0), b0, 3 * static_cast<std::size_t>(x1 - x0));
        return;
      }
      BYTE* p = row + 3 * static_cast<std::ptrdiff_t>(x0);
      for (LONG x = x0; x < x1; ++x, p += 3) {
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
      }
      return;
    }
    case BMF_32BPP: {
      // The top byte of each 32-bit pixel is written as 0. The value is stored in the machine's
      // byte order.
      const std::uint32_t value = v & 0x00FFFFFF;
      BYTE* p = row + 4 * static_cast<std::ptrdiff_t>(x0);
      for (LONG x = x0; x < x1; ++x, p += 4) std::memcpy(p, &value, 4);
      return;
    }
    default:
      for (LONG x = x0; x < x1; ++x) PutPixel(pso, x, y, v);
  }
}

// Holds one transfer's surfaces, translation and offsets. fore applies where the mask pixel is 1,
// or everywhere when there is no mask. back applies where the mask pixel is 0.
struct BlitArgs {
  SURFOBJ* trg;
  SURFOBJ* src;
  SURFOBJ* mask;
  XLATEOBJ* xlo;
  LONG dx = 0, dy = 0;    // source = target + (dx, dy)
  LONG mdx = 0, mdy = 0;  // mask = target + (mdx, mdy)
  ULONG fore, back;
};

// Two records count as the same surface when their first scan lines are at one address, and only
// then can a copy overlap itself.
bool SameBits(const SURFOBJ* a, const SURFOBJ* b) { return a && b && a->pvScan0 == b->pvScan0; }

// Draws one rectangle that is already clipped to the target, source and mask. It tries row copies
// and fills first, and otherwise combines pixel by pixel through Rop3.
void BlitRect(const BlitArgs& a, const RECTL& r, BrushReader& brush) {
  const bool needSource = UsesSource(a.fore) || UsesSource(a.back);
  const bool needPattern = UsesPattern(a.fore) || UsesPattern(a.back);
  const ULONG width = static_cast<ULONG>(r.right - r.left);
  const ULONG outMask = FormatMask(a.trg->iBitmapFormat);
  // Without a source the 24-bit format only selects the cache path, and the translator is then
  // never called.
  Translator xlate(a.xlo, needSource ? a.src->iBitmapFormat : BMF_24BPP, outMask);

  // Plain copies between surfaces of one byte-aligned format move whole rows.
  const ULONG bpp = BitsPerPixel(a.trg->iBitmapFormat);
  // Needs SRCCOPY, no mask, an identity translation and equal formats of at least 8 bits. memmove
  // also covers a shift within a single row (dy = 0).
  if (needSource && !a.mask && a.fore == 0xCC && xlate.Identity() &&
      a.src->iBitmapFormat == a.trg->iBitmapFormat && bpp >= 8) {
    const std::size_t bytes = width * (bpp / 8);
    // dy < 0 means the source rows lie above the target rows. Example: target rows 10..19 with dy
    // = -5 read rows 5..14, and writing row 10 first would destroy the source of row 15, so rows
    // go bottom-up.
    const bool bottomUp = SameBits(a.trg, a.src) && a.dy < 0;
    for (LONG i = 0; i < r.bottom - r.top; ++i) {
      const LONG y = bottomUp ? r.bottom - 1 - i : r.top + i;
      std::memmove(ScanLine(a.trg, y) + static_cast<std::ptrdiff_t>(r.left) * (bpp / 8),
                   ScanLine(a.src, y + a.dy) + static_cast<std::ptrdiff_t>(r.left + a.dx) * (bpp / 8), bytes);
    }
    return;
  }
  // A 1-bit copy between different surfaces; CopyBits1 relies on the rows not overlapping.
  if (needSource && !a.mask && a.fore == 0xCC && xlate.Identity() && bpp == 1 &&
      a.src->iBitmapFormat == BMF_1BPP && !SameBits(a.trg, a.src)) {
    for (LONG y = r.top; y < r.bottom; ++y)
      CopyBits1(ScanLine(a.trg, y), r.left, ScanLine(a.src, y + a.dy), r.left + a.dx, r.right - r.left);
    return;
  }
  // Pattern fills of 1-bit surfaces: one pattern byte per eight pixels.
  if (!needSource && !a.mask && a.fore == 0xF0 && !brush.Solid() && bpp == 1) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      // Only bit 0 of each brush value is used. Pattern bit k is column k, which gives the same
      // phase as any column that is a multiple of 8 because At wraps x with & 7.
      BYTE pattern = 0;  // the brush repeats every eight pixels, so every aligned byte is alike
      for (LONG k = 0; k < 8; ++k)
        if (brush.At(k, y) & 1) pattern |= static_cast<BYTE>(0x80 >> k);
      BYTE* line = ScanLine(a.trg, y);
      LONG x = r.left;
      for (; x < r.right && (x & 7); ++x) PutPixel(a.trg, x, y, brush.At(x, y));
      for (; x + 8 <= r.right; x += 8) line[x >> 3] = pattern;
      for (; x < r.right; ++x) PutPixel(a.trg, x, y, brush.At(x, y));
    }
    return;
  }
  // Fills with a solid colour and nothing read from the destination.
  if (!needSource && !a.mask && (a.fore == 0xF0 || a.fore == 0x00 || a.fore == 0xFF)) {
    if (a.fore != 0xF0 || brush.Solid()) {
      const ULONG v = a.fore == 0x00 ? 0 : a.fore == 0xFF ? 0xFFFFFFFF : brush.SolidColor();
      for (LONG y = r.top; y < r.bottom; ++y) FillRowSolid(a.trg, y, r.left, r.right, v);
      return;
    }
  }

  // The general path translates a whole source row into srow before any pixel of the target row is
  // written.
  std::vector<ULONG> srow(needSource ? width : 0);
  // When source and target share bits, rows are walked away from the overlap and each source
  // row is read whole before the target row is written.
  const bool bottomUp = needSource && SameBits(a.trg, a.src) && a.dy < 0;
  for (LONG i = 0; i < r.bottom - r.top; ++i) {
    const LONG y = bottomUp ? r.bottom - 1 - i : r.top + i;
    if (needSource)
      for (ULONG k = 0; k < width; ++k)
        srow[k] = xlate(GetPixel(a.src, r.left + static_cast<LONG>(k) + a.dx, y + a.dy));
    for (ULONG k = 0; k < width; ++k) {
      const LONG x = r.left + static_cast<LONG>(k);
      ULONG rop = a.fore;
      // A mask pixel of 0 selects the background rop for that pixel alone.
      if (a.mask && !GetPixel(a.mask, x + a.mdx, y + a.mdy)) rop = a.back;
      const ULONG p = needPattern ? brush.At(x, y) : 0;
      const ULONG s = needSource ? srow[k] : 0;
      // These rops do not depend on the destination, so its pixel is not read and 0 is passed in
      // its place.
      const ULONG d = (rop == 0xCC || rop == 0xF0 || rop == 0x33 || rop == 0x00 || rop == 0xFF) ? 0 : GetPixel(a.trg, x, y);
      PutPixel(a.trg, x, y, Rop3(rop, p, s, d) & outMask);
    }
  }
}

}  // namespace

// The rop must read no source, since the arguments carry no source surface. fore and back are set
// equal, so no mask is consulted.
void FillRects(SURFOBJ* pso, const std::vector<RECTL>& rects, BrushReader& brush, ULONG rop3) {
  BlitArgs a{pso, nullptr, nullptr, nullptr};
  a.fore = a.back = rop3;
  for (const RECTL& r : rects) BlitRect(a, r, brush);
}

}  // namespace winlayer::ddi

using namespace winlayer::ddi;

extern "C" {

BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                        XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                        BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (!Drawable(psoTrg) || !prclTrg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    BlitArgs a{psoTrg, psoSrc, nullptr, pxlo};
    // The low byte of the rop4 is the foreground rop3 and the second byte is the background rop3.
    a.fore = rop4 & 0xFF;
    a.back = (rop4 >> 8) & 0xFF;
    const bool needSource = UsesSource(a.fore) || UsesSource(a.back);
    const bool needPattern = UsesPattern(a.fore) || UsesPattern(a.back);
    // A target rectangle given right-to-left or bottom-to-top is normalised, so no mirroring
    // happens here.
    const RECTL trg = Ordered(*prclTrg);
    RECTL limit = Intersect(trg, SurfaceBounds(psoTrg));
    if (needSource) {
      if (!Drawable(psoSrc) || !pptlSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // The offsets turn target coordinates into source coordinates; the source point matches the
      // target's top-left corner.
      a.dx = pptlSrc->x - trg.left;
      a.dy = pptlSrc->y - trg.top;
      const RECTL srcBounds = SurfaceBounds(psoSrc);
      // Limits drawing to target pixels whose source pixel exists. Example: trg.left 100, source x
      // 0 and a source 50 wide give dx = -100 and a right limit of 150.
      limit = Intersect(limit, {srcBounds.left - a.dx, srcBounds.top - a.dy, srcBounds.right - a.dx,
                                srcBounds.bottom - a.dy});
    }
    // A mask is required only when the two rops differ, and it must be a drawable 1-bit surface. A
    // missing mask point means (0, 0).
    if (a.fore != a.back) {
      if (!psoMask || psoMask->iBitmapFormat != BMF_1BPP || !Drawable(psoMask)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      a.mask = psoMask;
      const POINTL m = pptlMask ? *pptlMask : POINTL{0, 0};
      a.mdx = m.x - trg.left;
      a.mdy = m.y - trg.top;
      const RECTL mb = SurfaceBounds(psoMask);
      limit = Intersect(limit, {mb.left - a.mdx, mb.top - a.mdy, mb.right - a.mdx, mb.bottom - a.mdy});
    }
    BrushReader brush(pbo, pptlBrush);
    // An invalid brush is refused only when one of the rops reads the pattern.
    if (needPattern && !brush.Valid()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::vector<RECTL> rects = ClipRects(pco, limit);
    // Overlapping copies within one surface: the clip rectangles are taken in the order that
    // reads each source pixel before it is overwritten.
    if (needSource && SameBits(psoTrg, psoSrc) && a.dy < 0)
      std::reverse(rects.begin(), rects.end());
    for (const RECTL& r : rects) BlitRect(a, r, brush);
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclDest, POINTL* pptlSrc) {
  // 0xCCCC is SRCCOPY in both bytes, so no mask or brush is needed.
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                            RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  // A mask is refused as unsupported, and missing surfaces or rectangles as invalid.
  if (!Drawable(psoDest) || !Drawable(psoSrc) || !prclDest || !prclSrc || psoMask) {
    SetLastError(psoMask ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL s = *prclSrc;
  // The sizes are taken in 64 bits so that subtracting extreme coordinates cannot overflow.
  const std::int64_t sw = static_cast<std::int64_t>(s.right) - s.left;
  const std::int64_t sh = static_cast<std::int64_t>(s.bottom) - s.top;
  const std::int64_t dwSigned = static_cast<std::int64_t>(prclDest->right) - prclDest->left;
  const std::int64_t dhSigned = static_cast<std::int64_t>(prclDest->bottom) - prclDest->top;
  // The source must be upright, and an empty area in either rectangle draws nothing yet succeeds.
  // A negative destination size mirrors the image.
  if (sw <= 0 || sh <= 0 || dwSigned == 0 || dhSigned == 0) return TRUE;  // nothing to draw
  // Same size and upright: a plain copy.
  if (dwSigned == sw && dhSigned == sh) {
    POINTL origin{s.left, s.top};
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, &origin, nullptr, nullptr, nullptr, 0xCCCC);
  }
  try {
    const RECTL d = Ordered(*prclDest);
    const std::int64_t dw = d.right - d.left, dh = d.bottom - d.top;
    const bool mirrorX = dwSigned < 0, mirrorY = dhSigned < 0;
    const RECTL sb = SurfaceBounds(psoSrc);
    const auto clampX = [&](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, sb.left, sb.right - 1)); };
    const auto clampY = [&](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, sb.top, sb.bottom - 1)); };
    // Source span of destination column/row j: [j*sw/dw, (j+1)*sw/dw); nearest sampling
    // takes its centre.
    const auto spanStart = [](std::int64_t j, std::int64_t sn, std::int64_t dn) { return j * sn / dn; };
    // When shrinking, BLACKONWHITE ANDs every source pixel of a span and WHITEONBLACK ORs them. A
    // pixel that is 0 (AND) or 1 (OR) anywhere in the span therefore survives.
    const bool combine = (iMode == BLACKONWHITE || iMode == WHITEONBLACK) && (sw > dw || sh > dh);

    const ULONG outMask = FormatMask(psoDest->iBitmapFormat);
    Translator xlate(pxlo, psoSrc->iBitmapFormat, outMask);
    for (const RECTL& r : ClipRects(pco, Intersect(d, SurfaceBounds(psoDest)))) {
      const LONG width = r.right - r.left;
      std::vector<LONG> sx0(static_cast<std::size_t>(width)), sx1(static_cast<std::size_t>(width));
      for (LONG k = 0; k < width; ++k) {
        std::int64_t j = r.left + k - d.left;
        // Mirroring reverses the column index, so destination column 0 samples the last source
        // span.
        if (mirrorX) j = dw - 1 - j;
        // Example for sw = 10 and dw = 4: the spans start at 0, 2, 5 and 7 and end at 2, 5, 7 and
        // 10. When enlarging, max keeps every span at least one pixel wide.
        const std::int64_t a = spanStart(j, sw, dw), b = std::max(a + 1, spanStart(j + 1, sw, dw));
        // Nearest sampling takes (2j + 1) * sw / (2 * dw), which is 1, 3, 6 and 8 in the example
        // above. Clamping makes rectangles that reach past the source repeat its edge pixels.
        sx0[k] = clampX(s.left + (combine ? a : (2 * j + 1) * sw / (2 * dw)));
        sx1[k] = clampX(s.left + b - 1);
      }
      std::vector<ULONG> row(static_cast<std::size_t>(width));
      for (LONG y = r.top; y < r.bottom; ++y) {
        std::int64_t j = y - d.top;
        if (mirrorY) j = dh - 1 - j;
        const std::int64_t a = spanStart(j, sh, dh), b = std::max(a + 1, spanStart(j + 1, sh, dh));
        const LONG sy0 = clampY(s.top + (combine ? a : (2 * j + 1) * sh / (2 * dh)));
        // Without combining, a single source row is read per destination row.
        const LONG sy1 = combine ? clampY(s.top + b - 1) : sy0;
        for (LONG k = 0; k < width; ++k) {
          ULONG v = xlate(GetPixel(psoSrc, sx0[k], sy0));
          if (combine) {
            // The span loop reads (sx0, sy0) a second time, which AND and OR leave unchanged.
            // Values are combined after translation, in the destination's values.
            for (LONG yy = sy0; yy <= sy1; ++yy)
              for (LONG xx = sx0[k]; xx <= sx1[k]; ++xx) {
                const ULONG w = xlate(GetPixel(psoSrc, xx, yy));
                v = iMode == BLACKONWHITE ? (v & w) : (v | w);
              }
          }
          row[static_cast<std::size_t>(k)] = v & outMask;
        }
        for (LONG k = 0; k < width; ++k) PutPixel(psoDest, r.left + k, y, row[static_cast<std::size_t>(k)]);
      }
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

namespace {

// How far beyond the surface a line is stepped as it is given; beyond that it is cut.
constexpr double kLineMargin = 4096.0;

// Cuts the segment to the surface grown by kLineMargin on every side (Liang-Barsky); FALSE when
// nothing of it lies inside. A segment already inside is left exactly as it is.
bool CutLineToBox(const RECTL& surface, LONG& x1, LONG& y1, LONG& x2, LONG& y2) {
  // Each side of the box lies kLineMargin pixels beyond the surface.
  const double left = surface.left - kLineMargin, right = surface.right + kLineMargin;
  const double top = surface.top - kLineMargin, bottom = surface.bottom + kLineMargin;
  const auto inside = [&](LONG x, LONG y) { return x >= left && x <= right && y >= top && y <= bottom; };
  // A segment inside the box keeps its exact integer endpoints, so its pixels are the same as when
  // stepped whole.
  if (inside(x1, y1) && inside(x2, y2)) return true;
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  double t0 = 0.0, t1 = 1.0;
  if (!ClipSegment(left, top, right, bottom, x1, y1, x2, y2, t0, t1)) return false;
  const double ox = x1, oy = y1;
  // The cut endpoints come from the original start point and direction, rounded to the nearest
  // pixel. A start point at x = -1000000 on a horizontal line becomes x = -4096.
  x1 = static_cast<LONG>(std::lround(ox + t0 * dx));
  y1 = static_cast<LONG>(std::lround(oy + t0 * dy));
  x2 = static_cast<LONG>(std::lround(ox + t1 * dx));
  y2 = static_cast<LONG>(std::lround(oy + t1 * dy));
  return true;
}

}  // namespace

BOOL APIENTRY EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                        LONG y2, RECTL* prclBounds, MIX mix) {
  BrushReader brush(pbo, nullptr);
  if (!Drawable(pso) || !brush.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the low byte of the mix, the foreground R2 code, is used, and it must lie between
  // R2_BLACK and R2_WHITE.
  const ULONG fore = mix & 0xFF;
  if (fore < R2_BLACK || fore > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Example: R2_COPYPEN (13) gives the truth table 12, with the bits set for P = 1. That spreads
  // to rop3 0xF0, a plain pattern copy.
  const ULONG rop3 = Rop3FromMix(fore);
  const ULONG outMask = FormatMask(pso->iBitmapFormat);
  try {
    const std::vector<RECTL> rects = ClipRects(pco, SurfaceBounds(pso));
    // reach is the bounding box of the non-empty clip rectangles. It lets a pixel outside all of
    // them be rejected without scanning the list.
    RECTL reach{0, 0, 0, 0};  // what the clip rectangles cover together
    for (const RECTL& r : rects) {
      if (r.left >= r.right || r.top >= r.bottom) continue;
      // reach starts empty (left >= right), so the first non-empty rectangle seeds it.
      if (reach.left >= reach.right) {
        reach = r;
        continue;
      }
      reach = {std::min(reach.left, r.left), std::min(reach.top, r.top), std::max(reach.right, r.right),
               std::max(reach.bottom, r.bottom)};
    }
    const auto visible = [&](LONG x, LONG y) {
      if (x < reach.left || x >= reach.right || y < reach.top || y >= reach.bottom) return false;
      for (const RECTL& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
      return false;
    };
    // A line reaching far beyond the surface (a metafile can name any coordinates) is first cut
    // to a box around the surface, so that stepping it costs no more than the box; a line that
    // stays inside the box is stepped whole, pixel for pixel.
    if (!CutLineToBox(SurfaceBounds(pso), x1, y1, x2, y2)) return TRUE;
    // Bresenham, with the last point left out as GDI draws lines.
    std::int64_t x = x1, y = y1;
    const std::int64_t ddx = std::abs(static_cast<std::int64_t>(x2) - x1);
    const std::int64_t ddy = -std::abs(static_cast<std::int64_t>(y2) - y1);
    const int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
    // This is the integer error form with ddx >= 0 and ddy <= 0. Each step moves x, y or both,
    // depending on which error bound 2 * err crosses.
    std::int64_t err = ddx + ddy;
    // The loop stops on reaching (x2, y2) without drawing it, so a line with equal endpoints draws
    // nothing.
    while (!(x == x2 && y == y2)) {
      if (visible(static_cast<LONG>(x), static_cast<LONG>(y))) {
        const LONG px = static_cast<LONG>(x), py = static_cast<LONG>(y);
        // Every visible pixel combines the brush with the current destination through the mix's
        // rop3. The source argument is 0 because such a rop ignores S.
        PutPixel(pso, px, py, Rop3(rop3, brush.At(px, py), 0, GetPixel(pso, px, py)) & outMask);
      }
      const std::int64_t e2 = 2 * err;
      if (e2 >= ddy) {
        err += ddy;
        x += stepX;
      }
      if (e2 <= ddx) {
        err += ddx;
        y += stepY;
      }
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
