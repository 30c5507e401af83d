// Reading pixels back: GetDIBits copies a bitmap's rows out as a device-independent bitmap of
// the caller's format, and StretchBlt copies (and stretches) a part of one DC's surface onto
// another through StretchDIBits, so that clipping, raster operations and a printer driver's
// hooks work as they do for every other picture.
#include <algorithm>
#include <cstring>
#include <vector>

#include <win/windows.h>

#include "ddi/engine.h"
#include "gdi/objects.h"

namespace winlayer::gdi {
namespace {

using namespace winlayer::ddi;

ULONG FormatOf(WORD bits) {
  switch (bits) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

std::uint64_t Stride(LONG width, WORD bits) { return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4; }

// The palette of the rows the caller gets: a bitmap's own colours when it has as many bits per
// pixel, else the default colours of that format (the 16-bit form is 5-5-5).
PalettePtr TargetPalette(const SURFOBJ* source, ULONG format) {
  PalettePtr own = SurfacePalette(source);
  if (source->iBitmapFormat == format && own) return own;
  if (format == BMF_16BPP) {
    auto p = std::make_shared<Palette>();
    p->mode = PAL_BITFIELDS;
    p->masks[0] = 0x7C00;
    p->masks[1] = 0x03E0;
    p->masks[2] = 0x001F;
    return p;
  }
  if (format == BMF_8BPP) {
    // Colours, not the grey ramp of a plain 8-bit surface: a 6 x 6 x 6 cube and a grey ramp.
    auto p = std::make_shared<Palette>();
    p->mode = PAL_INDEXED;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          p->entries.push_back(static_cast<ULONG>(r * 51) | (static_cast<ULONG>(g * 51) << 8) |
                               (static_cast<ULONG>(b * 51) << 16));
    for (int i = 0; i < 40; ++i) {
      const ULONG v = static_cast<ULONG>(i * 255 / 39);
      p->entries.push_back(v | (v << 8) | (v << 16));
    }
    return p;
  }
  return DefaultPalette(format);
}

void WriteColorTable(BITMAPINFO* info, const Palette& palette, WORD bits) {
  auto* table = reinterpret_cast<BYTE*>(info) + info->bmiHeader.biSize;
  const ULONG count = 1u << bits;
  for (ULONG i = 0; i < count; ++i) {
    const Rgb c = i < palette.entries.size() ? palette.ToRgb(i) : Rgb{0, 0, 0};
    table[4 * i] = c.b;
    table[4 * i + 1] = c.g;
    table[4 * i + 2] = c.r;
    table[4 * i + 3] = 0;
  }
}

// Copies the rectangle `from` of a surface into a new 32-bit top-down picture.
bool ReadPixels(SURFOBJ* pso, const RECTL& from, std::vector<std::uint32_t>& out) {
  const LONG w = from.right - from.left, h = from.bottom - from.top;
  out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFFFFFFFFu);
  const HSURF copy = reinterpret_cast<HSURF>(EngCreateBitmap({w, h}, w * 4, BMF_32BPP, BMF_TOPDOWN, out.data()));
  if (!copy) return false;
  SURFOBJ* dst = EngLockSurface(copy);
  bool ok = false;
  if (dst) {
    auto xlate = CreateXlate(SurfacePalette(pso), SurfacePalette(dst));
    // Only the part that lies on the source is read; the rest stays white.
    const RECTL have{std::max<LONG>(from.left, 0), std::max<LONG>(from.top, 0), std::min<LONG>(from.right, pso->sizlBitmap.cx),
                     std::min<LONG>(from.bottom, pso->sizlBitmap.cy)};
    ok = true;
    if (have.left < have.right && have.top < have.bottom) {
      RECTL trg{have.left - from.left, have.top - from.top, have.right - from.left, have.bottom - from.top};
      POINTL origin{have.left, have.top};
      ok = EngCopyBits(dst, pso, nullptr, &xlate->xo, &trg, &origin);
    }
    DestroyXlate(std::move(xlate));
    EngUnlockSurface(dst);
  }
  EngDeleteSurface(copy);
  return ok;
}

}  // namespace
}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  const DWORD dcType = hdc ? GetObjectType(hdc) : 0;
  if (dcType != OBJ_DC && dcType != OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SURFOBJ* pso = nullptr;
  const auto keep = SurfaceOfBitmap(hbm, pso);
  if (!keep || !pso) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lpbmi || usage != DIB_RGB_COLORS || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  const LONG width = pso->sizlBitmap.cx, height = pso->sizlBitmap.cy;
  if (h.biBitCount == 0) {
    // Only the bitmap's own description is asked for.
    if (lpvBits) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const WORD bits = static_cast<WORD>(BitsPerPixel(pso->iBitmapFormat));
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(Stride(width, bits) * static_cast<std::uint64_t>(height));
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return 1;
  }
  const ULONG format = FormatOf(h.biBitCount);
  if (!format || h.biCompression != BI_RGB || h.biPlanes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const PalettePtr palette = TargetPalette(pso, format);
  h.biWidth = h.biWidth ? h.biWidth : width;
  h.biSizeImage = static_cast<DWORD>(Stride(width, h.biBitCount) * static_cast<std::uint64_t>(height));
  if (h.biBitCount <= 8) WriteColorTable(lpbmi, *palette, h.biBitCount);
  if (start >= static_cast<UINT>(height)) return 0;
  const UINT lines = std::min<UINT>(cLines, static_cast<UINT>(height) - start);
  if (!lpvBits) return static_cast<int>(lines);
  if (h.biWidth != width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Rows count from the bottom of the picture unless the caller asks for top-down rows;
  // `start` is always counted in the caller's order from the first row it stores.
  const bool topDown = h.biHeight < 0;
  const LONG stride = static_cast<LONG>(Stride(width, h.biBitCount));
  const LONG firstTop = topDown ? static_cast<LONG>(start) : height - static_cast<LONG>(start + lines);
  try {
    const HSURF out = reinterpret_cast<HSURF>(EngCreateBitmap({width, static_cast<LONG>(lines)}, stride, format,
                                                              topDown ? BMF_TOPDOWN : 0, lpvBits));
    if (!out) return 0;
    SetSurfacePalette(out, palette);
    SURFOBJ* dst = EngLockSurface(out);
    BOOL ok = FALSE;
    if (dst) {
      auto xlate = CreateXlate(SurfacePalette(pso), palette);
      RECTL trg{0, 0, width, static_cast<LONG>(lines)};
      POINTL origin{0, firstTop};
      ok = EngCopyBits(dst, pso, nullptr, &xlate->xo, &trg, &origin);
      DestroyXlate(std::move(xlate));
      EngUnlockSurface(dst);
    }
    EngDeleteSurface(out);
    return ok ? static_cast<int>(lines) : 0;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
  const ULONG rop3 = (rop >> 16) & 0xFF;
  if (((rop3 >> 2) & 0x33) == (rop3 & 0x33)) return PatBlt(hdcDest, xDest, yDest, wDest, hDest, rop);  // no source
  POINT origin{};
  SURFOBJ* pso = SurfaceOfDC(hdcSrc, origin);
  if (!pso || (GetObjectType(hdcDest) != OBJ_DC && GetObjectType(hdcDest) != OBJ_MEMDC)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (wSrc == 0 || hSrc == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (wDest == 0 || hDest == 0) return TRUE;
  // A mirrored source is a mirrored destination; the source rectangle itself is read plainly.
  if (wSrc < 0) {
    xSrc += wSrc;
    wSrc = -wSrc;
    xDest += wDest;
    wDest = -wDest;
  }
  if (hSrc < 0) {
    ySrc += hSrc;
    hSrc = -hSrc;
    yDest += hDest;
    hDest = -hDest;
  }
  if (wSrc > kMaxSurfaceSide || hSrc > kMaxSurfaceSide ||
      static_cast<std::uint64_t>(wSrc) * static_cast<std::uint64_t>(hSrc) * 4 > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  try {
    std::vector<std::uint32_t> pixels;
    const RECTL from{origin.x + xSrc, origin.y + ySrc, origin.x + xSrc + wSrc, origin.y + ySrc + hSrc};
    if (!ReadPixels(pso, from, pixels)) return FALSE;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = wSrc;
    bmi.bmiHeader.biHeight = -hSrc;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return StretchDIBits(hdcDest, xDest, yDest, wDest, hDest, 0, 0, wSrc, hSrc, pixels.data(), &bmi, DIB_RGB_COLORS,
                         rop) != 0;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
