// The device's side of halftoning: which method the job chose, the error rows the page carries
// from one image to the next, and how a halftoned result reaches the page.
#include <win/wingdi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device.h"
#include "stretch_dib.h"
#include "trace.h"

namespace {

constexpr ROP4 kRopSourceAndTarget = 0x8888;
constexpr ROP4 kRopCopy = 0xCCCC;

// Dithering values 7 to 9 halftone only the block transfers of DrvBitBlt; 6 is a colour page.
bool MethodFor(DWORD dithering, bool bitBlt, HalftoneMethod* method) {
  switch (dithering) {
    case 0: *method = HalftoneMethod::Ordered; return true;
    case 1: *method = HalftoneMethod::FloydSteinberg; return true;
    case 2: *method = HalftoneMethod::JarvisJudiceNinke; return true;
    case 3: *method = HalftoneMethod::Smooth; return true;
    case 4: *method = HalftoneMethod::Sharp; return true;
    case 5: *method = HalftoneMethod::Stucki; return true;
    case 7: *method = HalftoneMethod::Ordered; return bitBlt;
    case 8: *method = HalftoneMethod::FloydSteinberg; return bitBlt;
    case 9: *method = HalftoneMethod::JarvisJudiceNinke; return bitBlt;
    default: return false;
  }
}

// The engine bitmap of a result, locked for as long as it is used and deleted on every path.
class ResultSurface {
 public:
  explicit ResultSurface(HBITMAP bitmap)
      : bitmap_(bitmap),
        surface_(bitmap ? EngLockSurface(reinterpret_cast<HSURF>(bitmap)) : nullptr) {}
  ~ResultSurface() {
    if (surface_) EngUnlockSurface(surface_);
    if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
  }
  ResultSurface(const ResultSurface&) = delete;
  ResultSurface& operator=(const ResultSurface&) = delete;
  SURFOBJ* get() const { return surface_; }

 private:
  HBITMAP bitmap_;
  SURFOBJ* surface_;
};

}  // namespace

BOOL TCDevice::AdjustLineBuffers(DWORD size) {
  if (lineBufferSize_ >= size && lineBuffer1_ && lineBuffer2_ && lineBuffer3_) return TRUE;
  const DWORD want = lineBufferSize_ >= size ? lineBufferSize_ : size;
  for (BYTE** buffer : {&lineBuffer1_, &lineBuffer2_, &lineBuffer3_}) {
    if (*buffer && lineBufferSize_ >= want) continue;
    DrvHeapFree(*buffer);
    *buffer = static_cast<BYTE*>(DrvHeapAlloc(want));
    if (!*buffer) return FALSE;
    std::memset(*buffer, 0, want);
  }
  lineBufferSize_ = want;
  return TRUE;
}

namespace {

// What every method reads: the source as the halftoning code sees it and the region to halftone.
// A scaled source is read from its copy, which lives as long as this.
struct PreparedSource {
  HalftoneSource src;
  HalftoneRegion region;
  DibCopy copy;
};

// The rectangle (x, y, width, height) of the source surface scaled to w x h, as a new
// bottom-up bitmap; NULL when the scaling routine of the format refuses it or memory runs out.
// A surface whose scan lines are not the 4-byte padded rows a bitmap header implies cannot be
// described to the routines and is refused.
DibCopy StretchSurface(const SURFOBJ* source, const HalftoneSource& src, LONG x, LONG y,
                       LONG width, LONG height, LONG w, LONG h) {
  WORD bitCount = 0;
  switch (src.format) {
    case BMF_4BPP: bitCount = 4; break;
    case BMF_8BPP: bitCount = 8; break;
    case BMF_24BPP: bitCount = 24; break;
    case BMF_32BPP: bitCount = 32; break;
    default: return nullptr;
  }
  const LONG delta = source->lDelta;
  const ULONGLONG stride = static_cast<ULONGLONG>(std::llabs(delta));
  if (src.width <= 0 || src.height <= 0 || DibRowBytes(src.width, bitCount) != stride)
    return nullptr;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = src.width;
  // A bitmap header names its first row by the sign of its height: bottom-up bits start at the
  // surface's last scan line, top-down ones at its first.
  header.biHeight = delta < 0 ? src.height : -src.height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = BI_RGB;
  if (bitCount <= 8) header.biClrUsed = std::min<ULONG>(src.paletteCount, 1u << bitCount);
  const BYTE* bits = delta < 0 ? src.scan0 + static_cast<std::ptrdiff_t>(src.height - 1) * delta
                               : src.scan0;
  switch (bitCount) {
    case 4: return DibCopy(StretchDibFrom4Bpp(&header, bits, x, y, width, height, w, h));
    case 8:
      return DibCopy(StretchDibFrom8Bpp(&header, bits, x, y, width, height, w, h, src.palette));
    case 24: return DibCopy(StretchDibFrom24Bpp(&header, bits, x, y, width, height, w, h));
    default: return DibCopy(StretchDibFrom32Bpp(&header, bits, x, y, width, height, w, h));
  }
}

// The acceptance and geometry every method shares. `palette` holds 256 entries and is filled
// from the translation. False when this source is left to the engine.
bool PrepareSource(SURFOBJ* source, XLATEOBJ* xlate, const RECTL* targetRect,
                   const RECTL* sourceRect, ULONG* palette, PreparedSource* prepared) {
  if (!source || !xlate || source->iType != STYPE_BITMAP || !source->pvScan0) return false;
  const ULONG format = source->iBitmapFormat;
  if (format != BMF_4BPP && format != BMF_8BPP && format != BMF_24BPP && format != BMF_32BPP)
    return false;

  const ULONG entries = XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, 256, palette);
  if ((format == BMF_4BPP || format == BMF_8BPP) && entries == 0) return false;

  HalftoneSource& src = prepared->src;
  src.scan0 = static_cast<const BYTE*>(source->pvScan0);
  src.delta = source->lDelta;
  src.width = source->sizlBitmap.cx;
  src.height = source->sizlBitmap.cy;
  src.format = format;
  src.palette = palette;
  src.paletteCount = entries;
  src.bgr = (xlate->iSrcType & PAL_BGR) && !(xlate->iSrcType & PAL_BITFIELDS);

  HalftoneRegion& region = prepared->region;
  if (targetRect && sourceRect) {
    const long long tw = static_cast<long long>(targetRect->right) - targetRect->left;
    const long long th = static_cast<long long>(targetRect->bottom) - targetRect->top;
    region.srcX = sourceRect->left;
    region.srcY = sourceRect->top;
    const long long sw = static_cast<long long>(sourceRect->right) - sourceRect->left;
    const long long sh = static_cast<long long>(sourceRect->bottom) - sourceRect->top;
    // A target larger than any page the device makes is not drawn by the driver.
    if (sw <= 0 || sh <= 0 || sw > kMaxPageSide || sh > kMaxPageSide) return false;
    const long long w = tw < 0 ? -tw : tw, h = th < 0 ? -th : th;
    if (w == 0 || h == 0 || w > kMaxPageSide || h > kMaxPageSide) return false;
    if (region.srcX < 0 || region.srcY < 0 || region.srcX >= src.width ||
        region.srcY >= src.height)
      return false;
    // An unscaled rectangle is read where it lies: the methods read a rectangle of the source
    // as they would read its copy (past the source's edges too). The source must still be one a
    // copy could be made of, so that the same sources are left to the engine either way.
    if (sw == w && sh == h) {
      const WORD bitCount = format == BMF_4BPP   ? 4
                            : format == BMF_8BPP ? 8
                            : format == BMF_24BPP ? 24
                                                  : 32;
      const ULONGLONG stride = static_cast<ULONGLONG>(std::llabs(static_cast<long long>(src.delta)));
      if (DibRowBytes(src.width, bitCount) != stride ||
          stride * static_cast<ULONGLONG>(src.height) > kMaxDibImageBytes ||
          DibRowBytes(static_cast<LONG>(w), bitCount) * static_cast<ULONGLONG>(h) >
              kMaxDibImageBytes)
        return false;
      region.srcWidth = region.width = static_cast<LONG>(w);
      region.srcHeight = region.height = static_cast<LONG>(h);
      return true;
    }
    // The rectangle is scaled into a copy first; the methods then read the copy whole.
    prepared->copy = StretchSurface(source, src, region.srcX, region.srcY, static_cast<LONG>(sw),
                                    static_cast<LONG>(sh), static_cast<LONG>(w),
                                    static_cast<LONG>(h));
    if (!prepared->copy) return false;
    BITMAPINFOHEADER* copy = prepared->copy.get();
    const LONG stride = static_cast<LONG>(DibRowBytes(copy->biWidth, copy->biBitCount));
    src.width = copy->biWidth;
    src.height = copy->biHeight;
    src.delta = -stride;
    src.scan0 = StretchedDibBits(copy) + static_cast<std::ptrdiff_t>(src.height - 1) * stride;
  }
  region.srcX = region.srcY = 0;
  region.srcWidth = region.width = src.width;
  region.srcHeight = region.height = src.height;
  return region.width > 0 && region.height > 0;
}

// Halftones a prepared source into a new 1-bit engine bitmap; NULL on any failure, with the
// bitmap released.
HBITMAP RenderHalftone(HalftoneMethod method, const PreparedSource& prepared, DWORD brightness,
                       ErrorRows* rows) {
  const HalftoneRegion& region = prepared.region;
  const LONG scan = static_cast<LONG>((static_cast<long long>(region.width) + 31) / 32 * 4);
  // Every byte of a row that holds pixels of the region is written, so the bitmap is not cleared.
  HBITMAP bitmap =
      EngCreateBitmap(SIZEL{region.width, region.height}, scan, BMF_1BPP, BMF_NOZEROINIT, nullptr);
  if (!bitmap) return nullptr;
  SURFOBJ* out = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  if (!out) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return nullptr;
  }
  HalftoneTarget target{static_cast<BYTE*>(out->pvScan0), out->lDelta};
  const bool done = HalftoneImage(method, prepared.src, region, brightness, rows, target);
  EngUnlockSurface(out);
  if (!done) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return nullptr;
  }
  return bitmap;
}

// The ordered method needs no device, so its black-and-white translation is shared.
ULONG g_orderedTable[2] = {0, 1};
XLATEOBJ g_orderedXlate = [] {
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.iSrcType = PAL_INDEXED;
  x.iDstType = PAL_INDEXED;
  x.cEntries = 2;
  x.pulXlate = g_orderedTable;
  return x;
}();

}  // namespace

HBITMAP DitherOrderedToMono(DRVHEAP heap, SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                            const RECTL* targetRect, const RECTL* sourceRect) {
  ULONG* palette = static_cast<ULONG*>(DrvHeapAllocLinked(256 * sizeof(ULONG), heap));
  if (!palette) return nullptr;
  PreparedSource prepared;
  HBITMAP bitmap = nullptr;
  if (PrepareSource(source, xlate, targetRect, sourceRect, palette, &prepared))
    bitmap = RenderHalftone(HalftoneMethod::Ordered, prepared, 0, nullptr);
  DrvHeapFree(palette);
  if (bitmap && xlateOut) *xlateOut = &g_orderedXlate;
  return bitmap;
}

bool DrawOrderedOnPage(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                       const RECTL* targetRect, const POINTL* sourcePoint) {
  if (!target || target->iType != STYPE_BITMAP || target->iBitmapFormat != BMF_1BPP ||
      !target->pvScan0 || !targetRect || !sourcePoint)
    return false;
  if (clip && clip->iDComplexity != DC_TRIVIAL && clip->iDComplexity != DC_RECT) return false;
  ULONG palette[256] = {};
  PreparedSource prepared;
  if (!PrepareSource(source, xlate, nullptr, nullptr, palette, &prepared)) return false;
  const HalftoneSource& src = prepared.src;

  // The pixels the engine would copy: the target rectangle on the page, inside the clip, whose
  // source pixel (the same offset from sourcePoint) is on the source.
  const long long left = std::min(targetRect->left, targetRect->right);
  const long long top = std::min(targetRect->top, targetRect->bottom);
  const long long dx = sourcePoint->x - left, dy = sourcePoint->y - top;
  long long x0 = std::max({left, 0LL, -dx});
  long long y0 = std::max({top, 0LL, -dy});
  long long x1 = std::min<long long>({std::max(targetRect->left, targetRect->right),
                                      target->sizlBitmap.cx, src.width - dx});
  long long y1 = std::min<long long>({std::max(targetRect->top, targetRect->bottom),
                                      target->sizlBitmap.cy, src.height - dy});
  if (clip && clip->iDComplexity == DC_RECT) {
    x0 = std::max<long long>(x0, clip->rclBounds.left);
    y0 = std::max<long long>(y0, clip->rclBounds.top);
    x1 = std::min<long long>(x1, clip->rclBounds.right);
    y1 = std::min<long long>(y1, clip->rclBounds.bottom);
  }
  if (x0 >= x1 || y0 >= y1) return true;
  // A run that starts inside a byte of the page is left to the engine's bit copy.
  if (x0 % 8 != 0) return false;

  HalftoneRegion region;
  region.srcX = static_cast<LONG>(x0 + dx);
  region.srcY = static_cast<LONG>(y0 + dy);
  region.srcWidth = region.width = static_cast<LONG>(x1 - x0);
  region.srcHeight = region.height = static_cast<LONG>(y1 - y0);
  HalftoneTarget page;
  page.scan0 = static_cast<BYTE*>(target->pvScan0) +
               static_cast<std::ptrdiff_t>(y0) * target->lDelta + static_cast<std::ptrdiff_t>(x0 / 8);
  page.stride = target->lDelta;
  // The whole source halftoned on its own starts the pattern at its first pixel.
  page.patternX = region.srcX & 7;
  page.patternY = region.srcY & 7;
  page.keepPastEnd = true;
  return HalftoneImage(HalftoneMethod::Ordered, src, region, 0, nullptr, page);
}

HBITMAP TCDevice::DitherDiffused(HalftoneMethod method, SURFOBJ* source, XLATEOBJ* xlate,
                                 XLATEOBJ** xlateOut, const RECTL* targetRect,
                                 const RECTL* sourceRect) {
  std::vector<ULONG> palette(256, 0);
  PreparedSource prepared;
  if (!PrepareSource(source, xlate, targetRect, sourceRect, palette.data(), &prepared))
    return nullptr;
  if (prepared.region.width > kMaxDiffusionWidth) return nullptr;
  const size_t n = PlaneLength(prepared.src.format, prepared.region.width);
  if (!AdjustLineBuffers(static_cast<DWORD>(2 * n))) return nullptr;
  ErrorRows rows;
  rows.current = reinterpret_cast<int16_t*>(lineBuffer1_);
  rows.next = reinterpret_cast<int16_t*>(lineBuffer3_);
  rows.entries = lineBufferSize_ / 2;
  HBITMAP bitmap = RenderHalftone(method, prepared, DEVMODE_GetBrightness(&devmode_), &rows);
  if (bitmap && xlateOut) *xlateOut = &monoXlate_;
  return bitmap;
}

HBITMAP TCDevice::DitherFS4(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                            const RECTL* targetRect, const RECTL* sourceRect) {
  return DitherDiffused(HalftoneMethod::FloydSteinberg, source, xlate, xlateOut, targetRect,
                        sourceRect);
}

HBITMAP TCDevice::DitherJJN(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                            const RECTL* targetRect, const RECTL* sourceRect) {
  return DitherDiffused(HalftoneMethod::JarvisJudiceNinke, source, xlate, xlateOut, targetRect,
                        sourceRect);
}

HBITMAP TCDevice::DitherStucki(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                               const RECTL* targetRect, const RECTL* sourceRect) {
  return DitherDiffused(HalftoneMethod::Stucki, source, xlate, xlateOut, targetRect, sourceRect);
}

HBITMAP TCDevice::DitherSharp(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                              const RECTL* targetRect, const RECTL* sourceRect) {
  return DitherDiffused(HalftoneMethod::Sharp, source, xlate, xlateOut, targetRect, sourceRect);
}

HBITMAP TCDevice::DitherSmooth(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                               const RECTL* targetRect, const RECTL* sourceRect) {
  return DitherDiffused(HalftoneMethod::Smooth, source, xlate, xlateOut, targetRect, sourceRect);
}

HBITMAP TCDevice::Halftone(HalftoneMethod method, SURFOBJ* source, XLATEOBJ* xlate,
                           XLATEOBJ** xlateOut, const RECTL* targetRect,
                           const RECTL* sourceRect) {
  switch (method) {
    case HalftoneMethod::Ordered:
      return DitherOrderedToMono(heap_, source, xlate, xlateOut, targetRect, sourceRect);
    case HalftoneMethod::FloydSteinberg:
      return DitherFS4(source, xlate, xlateOut, targetRect, sourceRect);
    case HalftoneMethod::JarvisJudiceNinke:
      return DitherJJN(source, xlate, xlateOut, targetRect, sourceRect);
    case HalftoneMethod::Stucki:
      return DitherStucki(source, xlate, xlateOut, targetRect, sourceRect);
    case HalftoneMethod::Sharp:
      return DitherSharp(source, xlate, xlateOut, targetRect, sourceRect);
    case HalftoneMethod::Smooth:
      return DitherSmooth(source, xlate, xlateOut, targetRect, sourceRect);
  }
  return nullptr;
}

// The result is written through the engine so that it stays inside the clip region, the page
// and the result itself, whatever rectangles the caller passed.
BOOL TCDevice::BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                      XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                      BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop) {
  HalftoneMethod method;
  if (!IsColour() && source && MethodFor(DEVMODE_GetDithering(&devmode_), true, &method)) {
    // A plain copy of an ordered halftone goes straight onto the page, without a result bitmap.
    if (method == HalftoneMethod::Ordered && rop == kRopCopy && !mask &&
        DrawOrderedOnPage(target, source, clip, xlate, targetRect, sourcePoint))
      return TRUE;
    XLATEOBJ* bw = nullptr;
    ResultSurface result(Halftone(method, source, xlate, &bw, nullptr, nullptr));
    if (result.get()) {
      if (rop == kRopSourceAndTarget) {
        EngBitBlt(target, result.get(), nullptr, clip, bw, targetRect, sourcePoint, nullptr,
                  nullptr, nullptr, kRopSourceAndTarget);
        return TRUE;
      }
      return EngBitBlt(target, result.get(), mask, clip, bw, targetRect, sourcePoint, maskPoint,
                       brush, brushOrigin, rop);
    }
  }
  return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush,
                   brushOrigin, rop);
}

BOOL TCDevice::StretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                          XLATEOBJ* xlate, COLORADJUSTMENT* colourAdjust,
                          POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                          POINTL* maskPoint, ULONG mode) {
  HalftoneMethod method;
  if (!IsColour() && source && targetRect && sourceRect &&
      MethodFor(DEVMODE_GetDithering(&devmode_), false, &method)) {
    XLATEOBJ* bw = nullptr;
    ResultSurface result(Halftone(method, source, xlate, &bw, targetRect, sourceRect));
    if (result.get()) {
      RECTL whole{0, 0, result.get()->sizlBitmap.cx, result.get()->sizlBitmap.cy};
      return EngStretchBlt(target, result.get(), mask, clip, bw, colourAdjust, halftoneOrigin,
                           targetRect, &whole, maskPoint, BLACKONWHITE);
    }
  }
  return EngStretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin,
                       targetRect, sourceRect, maskPoint, mode);
}

BOOL TCDevice::CopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                        RECTL* targetRect, POINTL* sourcePoint) {
  HalftoneMethod method;
  if (!IsColour() && source && targetRect && sourcePoint &&
      MethodFor(DEVMODE_GetDithering(&devmode_), false, &method)) {
    const long long right = static_cast<long long>(sourcePoint->x) + targetRect->right -
                            targetRect->left;
    const long long bottom = static_cast<long long>(sourcePoint->y) + targetRect->bottom -
                             targetRect->top;
    const RECTL from{sourcePoint->x, sourcePoint->y,
                     static_cast<LONG>(std::clamp<long long>(right, INT32_MIN, INT32_MAX)),
                     static_cast<LONG>(std::clamp<long long>(bottom, INT32_MIN, INT32_MAX))};
    XLATEOBJ* bw = nullptr;
    ResultSurface result(Halftone(method, source, xlate, &bw, targetRect, &from));
    if (result.get()) {
      POINTL origin{0, 0};
      EngBitBlt(target, result.get(), nullptr, clip, bw, targetRect, &origin, nullptr, nullptr,
                nullptr, kRopSourceAndTarget);
      return TRUE;
    }
  }
  return EngCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
}
