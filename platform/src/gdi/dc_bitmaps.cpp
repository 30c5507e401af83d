// Bitmaps and memory DCs, and the calls that copy pictures onto a DC.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

// ---- Bitmaps and memory DCs -----------------------------------------------------------------

ULONG BitsOf(ULONG format) {
  // Bits per pixel of a surface format; BMF_32BPP and any format not listed here both give 32.
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 32;
  }
}

// A DC draws on `pso` from now on (a memory DC's bitmap).
void UseSurface(DeviceContext& dc, SURFOBJ* pso) {
  // The DC's reported resolution and colour depth follow the surface, so selecting a 640 by 480
  // 8-bit bitmap makes the DC report 640, 480 and 8 bits.
  dc.pso = pso;
  dc.gdi.ulHorzRes = static_cast<ULONG>(pso->sizlBitmap.cx);
  dc.gdi.ulVertRes = static_cast<ULONG>(pso->sizlBitmap.cy);
  dc.gdi.cBitsPixel = BitsOf(pso->iBitmapFormat);
}

namespace {

// A bitmap object over a new surface; `bits` (a DIB section's) is kept with it.
HBITMAP NewBitmap(SIZEL size, LONG stride, ULONG format, FLONG flags, PalettePtr palette, std::unique_ptr<BYTE[]> bits,
                  bool shared = false) {
  // The surface object holds `bits`, so a DIB section's pixel memory stays with the bitmap's
  // surface.
  auto surface = std::make_shared<BitmapSurface>();
  surface->bits = std::move(bits);
  surface->shared = shared;
  surface->hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(size, stride, format, flags, surface->bits.get()));
  // If the bitmap cannot be created or locked, the result is null instead of a handle.
  if (!surface->hsurf) return nullptr;
  SetSurfacePalette(surface->hsurf, std::move(palette));
  surface->pso = EngLockSurface(surface->hsurf);
  if (!surface->pso) return nullptr;
  // The object carries `shared` as well; only the default bitmap passes true.
  return reinterpret_cast<HBITMAP>(NewObject({OBJ_BITMAP, shared, BitmapData{std::move(surface)}}));
}

// The one-pixel monochrome bitmap that every memory DC starts with, as on Windows.
HBITMAP DefaultBitmap() {
  // A function-local static: it is created on the first call, and every later call returns that
  // same handle, flagged shared.
  static HBITMAP bitmap = NewBitmap({1, 1}, 0, BMF_1BPP, BMF_TOPDOWN, DefaultPalette(BMF_1BPP), nullptr, true);
  return bitmap;
}

// The format and colours a BITMAPINFO describes; false when it describes none.
bool ReadBitmapInfo(const BITMAPINFO* info, ULONG& format, std::shared_ptr<Palette>& palette) {
  if (!info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const WORD bpp = h.biBitCount;
  // Only 1, 4, 8, 16, 24 and 32 bits per pixel map to a format; any other count leaves 0, which
  // the check below rejects.
  format = bpp == 1 ? BMF_1BPP : bpp == 4 ? BMF_4BPP : bpp == 8 ? BMF_8BPP : bpp == 16 ? BMF_16BPP
         : bpp == 24 ? BMF_24BPP : bpp == 32 ? BMF_32BPP : 0;
  // Bit masks are accepted only with 16- or 32-bit pixels; BI_RGB is the only other compression
  // allowed.
  const bool bitfields = h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
  // INT32_MIN is refused because it has no positive counterpart in a LONG; a zero or negative
  // width or a zero height describes no picture.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1 || !format || (h.biCompression != BI_RGB && !bitfields))
    return false;
  palette = std::make_shared<Palette>();
  // The colour table or masks start right after the header, at biSize bytes, so a larger header
  // version moves them further on.
  const BYTE* table = reinterpret_cast<const BYTE*>(info) + h.biSize;
  if (bpp <= 8) {
    // A nonzero biClrUsed is capped at 2^bpp: at 8 bits, 0 and 300 both give 256 entries, while 16
    // gives 16.
    const ULONG count = h.biClrUsed ? std::min<ULONG>(h.biClrUsed, 1u << bpp) : (1u << bpp);
    palette->mode = PAL_INDEXED;
    for (ULONG i = 0; i < count; ++i) {
      const BYTE* q = table + 4 * i;  // RGBQUAD: blue, green, red, reserved
      // Each entry is packed with red in the low byte, then green, then blue: blue 0x10, green
      // 0x20 and red 0x30 become 0x102030.
      palette->entries.push_back(q[2] | (q[1] << 8) | (static_cast<ULONG>(q[0]) << 16));
    }
  } else if (bitfields) {
    palette->mode = PAL_BITFIELDS;
    // With BI_BITFIELDS, three DWORD masks for red, green and blue follow the header; if any mask
    // is zero, the whole header fails.
    std::memcpy(palette->masks, table, sizeof palette->masks);
    if (!palette->masks[0] || !palette->masks[1] || !palette->masks[2]) return false;
  } else if (bpp == 16) {
    // 16-bit BI_RGB pixels are 5-5-5: five bits each of red, green and blue from bit 14 down, with
    // the top bit unused.
    palette->mode = PAL_BITFIELDS;
    palette->masks[0] = 0x7C00;
    palette->masks[1] = 0x03E0;
    palette->masks[2] = 0x001F;
  } else {
    // 24- and 32-bit BI_RGB pixels are read as blue, green and red bytes with no colour table.
    palette->mode = PAL_BGR;
  }
  return true;
}

// The picture as an EMR_STRETCHDIBITS record: its header and colour table, then its rows.
int RecordStretchDIBits(DeviceContext& dc, RECTL dest, RECTL source /* x, y, width, height */, const void* bits,
                        std::size_t bitsBytes, const BITMAPINFO* info, DWORD rop) {
  // Callers pass an `info` that ReadBitmapInfo has already accepted.
  const BITMAPINFOHEADER& h = info->bmiHeader;
  std::size_t table = 0;
  // The colour table size uses the same count as ReadBitmapInfo: 4 bytes per colour at 8 bits or
  // fewer, 12 bytes of masks for bit fields, and nothing otherwise.
  if (h.biBitCount <= 8)
    table = 4 * (h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, std::size_t{1} << h.biBitCount)
                             : std::size_t{1} << h.biBitCount);
  else if (h.biCompression == BI_BITFIELDS)
    table = 12;
  const std::size_t infoBytes = h.biSize + table;
  // The record stores the header's offset as kFixed and the rows' offset as kFixed plus the header
  // size padded to 4 bytes: a 40-byte header with 2 colours takes 48 bytes, so the rows start at
  // 128.
  constexpr DWORD kFixed = 80;
  const DWORD infoPadded = static_cast<DWORD>((infoBytes + 3) / 4 * 4);
  emf::Body b;
  // The inclusive bounds come first, then the destination origin, then the source x, y, width and
  // height from the packed `source`.
  b.Put(Inclusive(dest)).Put(dest.left).Put(dest.top).Put(source.left).Put(source.top).Put(source.right).Put(source.bottom);
  b.Put(kFixed).Put(static_cast<DWORD>(infoBytes)).Put(kFixed + infoPadded).Put(static_cast<DWORD>(bitsBytes));
  // The colour usage written is DIB_RGB_COLORS, the only usage StretchDIBits lets through; the
  // destination size follows it.
  b.Put(DWORD{DIB_RGB_COLORS}).Put(rop).Put(dest.right - dest.left).Put(dest.bottom - dest.top);
  // Pad fills out the header and colours to the 4-byte boundary that the row offset above assumes.
  b.PutBytes({reinterpret_cast<const BYTE*>(info), infoBytes}).Pad();
  b.PutBytes({static_cast<const BYTE*>(bits), bitsBytes});
  dc.recorder->Add(EMR_STRETCHDIBITS, b.span());
  // The recorder's bounds grow to take in the destination rectangle.
  dc.recorder->Bound(dest);
  // As StretchDIBits requires, the source height comes back as a positive count of rows, so -20
  // gives 20.
  return source.bottom < 0 ? -source.bottom : source.bottom;
}

// A picture's part `src` (surface pixels of `picture`) drawn into the logical rectangle
// (x, y, w, h) under a turning transform: each device pixel whose centre the parallelogram
// covers takes the picture pixel its centre comes from, in a bitmap of the device's format
// that is then combined with the page through the parallelogram as clip.
BOOL DrawTurnedPicture(DeviceContext& dc, SURFOBJ* picture, XLATEOBJ* xlate, const RECTL& src, bool flipU, bool flipV,
                       double x, double y, double w, double h, ROP4 rop4) {
  // An empty destination or source draws nothing and still counts as success.
  if (w == 0 || h == 0 || IsEmpty(src)) return TRUE;
  // The logical rectangle is mapped to device space as a region (the parallelogram); its bounding
  // box gives the size of the scratch bitmap.
  const Region shape = TurnedRect(dc, x, y, x + w, y + h);
  if (shape.empty()) return TRUE;
  const RECTL box = shape.Bounds();
  const LONG bw = box.right - box.left, bh = box.bottom - box.top;
  // The size allows up to 4 bytes per pixel and is multiplied in 64 bits, so a huge box cannot
  // wrap around before the comparison.
  if (static_cast<std::uint64_t>(bw) * static_cast<std::uint64_t>(bh) * 4 > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  CallSurface turned;
  turned.hsurf = reinterpret_cast<HSURF>(EngCreateBitmap({bw, bh}, 0, dc.pso->iBitmapFormat, BMF_TOPDOWN, nullptr));
  if (!turned.hsurf) return FALSE;
  // The scratch bitmap uses the device's palette, so the pixels written after Translate are
  // already device colours and the final blit needs no translation.
  SetSurfacePalette(turned.hsurf, SurfacePalette(dc.pso));
  turned.pso = EngLockSurface(turned.hsurf);
  if (!turned.pso) return FALSE;
  const LONG sw = src.right - src.left, sh = src.bottom - src.top;
  for (const RECTL& r : shape.rects())
    for (LONG py = r.top; py < r.bottom; ++py)
      for (LONG px = r.left; px < r.right; ++px) {
        // Each device pixel centre is mapped back to logical space and normalised to (u, v) across
        // the destination rectangle: 0 at its origin and 1 at its far corner.
        const auto [lx, ly] = dc.LogicalPoint(px + 0.5, py + 0.5);
        double u = (lx - x) / w, v = (ly - y) / h;
        if (flipU) u = 1 - u;
        if (flipV) v = 1 - v;
        // u becomes a source column, clamped to the picture part: with sw 10, u 0.55 gives column
        // 5, and a centre just past an edge (u 1.0 or -0.01) lands on column 9 or 0.
        const LONG sx = src.left + std::clamp<LONG>(static_cast<LONG>(std::floor(u * sw)), 0, sw - 1);
        const LONG sy = src.top + std::clamp<LONG>(static_cast<LONG>(std::floor(v * sh)), 0, sh - 1);
        PutPixel(turned.pso, px - box.left, py - box.top, Translate(xlate, GetPixel(picture, sx, sy)));
      }
  POINTL origin{0, 0};
  // The DC's brush is realised for raster operations that use a pattern.
  CallBrush brush(std::get<BrushData>(dc.brush->data).color, dc.pso, true);
  // The region `shape` clips the blit, so pixels inside the box but outside the parallelogram keep
  // the page's content.
  return BitBltToDevice(dc, turned.pso, nullptr, box, &origin, brush.get(), rop4, nullptr, &shape);
}

}  // namespace

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  // Only DIB_RGB_COLORS is accepted; colour tables of palette indices are refused.
  if (!lpBits || !lpbmi || iUsage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ULONG format = 0;
  std::shared_ptr<Palette> palette;
  // A zero source size is an error, not an empty draw.
  if (SrcWidth == 0 || SrcHeight == 0 || !ReadBitmapInfo(lpbmi, format, palette)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  const WORD bpp = h.biBitCount;
  const LONG width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Each row is padded to a multiple of 32 bits: 3 pixels at 24 bits are 72 bits, rounded up to
  // 96, so 12 bytes per row.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  // The limits are checked before anything is created; the 64-bit product keeps the total from
  // wrapping around.
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide || stride * static_cast<std::uint64_t>(height) > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // A recording DC stores the picture as an EMR_STRETCHDIBITS record and draws nothing.
  if (dc->recorder) {
    try {
      return RecordStretchDIBits(*dc, {xDest, yDest, xDest + DestWidth, yDest + DestHeight}, {xSrc, ySrc, SrcWidth, SrcHeight},
                                 lpBits, static_cast<std::size_t>(stride * static_cast<std::uint64_t>(height)), lpbmi, rop);
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
  }
  try {
    CallSurface picture;
    // The picture surface is described over the caller's bits with the computed stride; a negative
    // biHeight marks the rows as top-down.
    picture.hsurf = reinterpret_cast<HSURF>(EngCreateBitmap({width, height}, static_cast<LONG>(stride), format,
                                                            h.biHeight < 0 ? BMF_TOPDOWN : 0,
                                                            const_cast<VOID*>(lpBits)));
    if (!picture.hsurf) return 0;
    SetSurfacePalette(picture.hsurf, palette);
    picture.pso = EngLockSurface(picture.hsurf);

    if (dc->Rotated()) {
      // A turned or sheared destination: a parallelogram, each of its pixels read from the
      // picture point it comes from.
      LONG sx = xSrc, sw = SrcWidth, sy = ySrc, sh = SrcHeight;
      bool flipU = false, flipV = false;
      // A negative source width or height is made positive and the flip is noted, so
      // DrawTurnedPicture reads the picture mirrored on that axis.
      if (sw < 0) {
        sx += sw;
        sw = -sw;
        flipU = true;
      }
      if (sh < 0) {
        sy += sh;
        sh = -sh;
        flipV = true;
      }
      // For a bottom-up picture ySrc counts from the bottom row: with height 100, ySrc 10 and 20
      // rows, the part starts at surface row 100 - 30 = 70.
      const LONG top = h.biHeight > 0 ? height - (sy + sh) : sy;
      const RECTL src{sx, top, sx + sw, top + sh};
      CallXlate xlate(palette, SurfacePalette(dc->pso));
      // The ROP3 is the third byte of `rop`; repeating it in both bytes of a ROP4 applies it
      // whether or not a mask bit is set, so SRCCOPY's 0xCC becomes 0xCCCC.
      const ULONG rop3 = (rop >> 16) & 0xFF;
      return DrawTurnedPicture(*dc, picture.pso, xlate.get(), src, flipU, flipV, xDest, yDest, DestWidth, DestHeight,
                               (rop3 << 8) | rop3)
                 ? sh
                 : 0;
    }
    // The source rectangle: for bottom-up pictures ySrc counts from the bottom row.
    LONG sx = xSrc, sw = SrcWidth, sy = ySrc, sh = SrcHeight;
    // The world transform scales and mirrors the destination with its origin.
    LONG dx = dc->DevX(xDest), dy = dc->DevY(yDest);
    // Both corners are mapped, so a mirroring world transform gives a negative dw or dh, and
    // scaling gives a size different from the source's.
    LONG dw = dc->DevX(static_cast<double>(xDest) + DestWidth) - dx;
    LONG dh = dc->DevY(static_cast<double>(yDest) + DestHeight) - dy;
    // A destination that rounds to no device pixels draws nothing but still reports the rows.
    if (dw == 0 || dh == 0) return sh < 0 ? -sh : sh;
    if (sw < 0) {  // a mirrored source is a mirrored destination
      sx += sw;
      sw = -sw;
      dx += dw;
      dw = -dw;
    }
    // A vertically flipped source moves dy to the far edge and negates dh, just as a negative
    // width does for x.
    if (sh < 0) {
      sy += sh;
      sh = -sh;
      dy += dh;
      dh = -dh;
    }
    const LONG top = h.biHeight > 0 ? height - (sy + sh) : sy;
    RECTL src{sx, top, sx + sw, top + sh};
    RECTL dst{dx, dy, dx + dw, dy + dh};
    CallXlate xlate(palette, SurfacePalette(dc->pso));
    const ULONG rop3 = (rop >> 16) & 0xFF;
    const ROP4 rop4 = (rop3 << 8) | rop3;
    BOOL ok;
    // When the device size equals the source size, this is a plain copy from the source's corner;
    // a mirrored destination has a negative size that never matches the positive source size, so
    // mirroring always goes through a stretch.
    if (dw == sw && dh == sh) {
      POINTL origin{src.left, src.top};
      CallBrush brush(std::get<BrushData>(dc->brush->data).color, dc->pso, true);
      ok = BitBltToDevice(*dc, picture.pso, xlate.get(), dst, &origin, brush.get(), rop4);
    } else if (IsEmpty(Intersect(Ordered(dst), SurfaceBounds(dc->pso)))) {
      ok = TRUE;
    } else if (rop3 == 0xCC) {
      CallClip clip(*dc, dst, nullptr);
      POINTL htOrigin{dc->brushOrg.x, dc->brushOrg.y};
      COLORADJUSTMENT ca{};
      ca.caSize = sizeof ca;
      if (dc->Hooked(HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
        ok = dc->Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(dc->pso, picture.pso, nullptr, clip.get(), xlate.get(),
                                                             &ca, &htOrigin, &dst, &src, nullptr,
                                                             static_cast<ULONG>(dc->stretchMode));
      else
        ok = EngStretchBlt(dc->pso, picture.pso, nullptr, clip.get(), xlate.get(), &ca, &htOrigin, &dst, &src,
                           nullptr, static_cast<ULONG>(dc->stretchMode));
    } else {
      // Other raster operations on a stretched picture: stretch into a bitmap of the device's
      // format first, then combine it with the page.
      const RECTL od = Ordered(dst);
      CallSurface stretched;
      stretched.hsurf = reinterpret_cast<HSURF>(
          EngCreateBitmap({od.right - od.left, od.bottom - od.top}, 0, dc->pso->iBitmapFormat, BMF_TOPDOWN, nullptr));
      if (!stretched.hsurf) return 0;
      SetSurfacePalette(stretched.hsurf, SurfacePalette(dc->pso));
      stretched.pso = EngLockSurface(stretched.hsurf);
      // `local` keeps `dst`'s direction within the ordered box, so a negative width or height here
      // makes EngStretchBlt mirror the picture while stretching it.
      RECTL local{dst.left - od.left, dst.top - od.top, dst.right - od.left, dst.bottom - od.top};
      if (!EngStretchBlt(stretched.pso, picture.pso, nullptr, nullptr, xlate.get(), nullptr, nullptr, &local, &src,
                         nullptr, static_cast<ULONG>(dc->stretchMode)))
        return 0;
      POINTL origin{0, 0};
      CallBrush brush(std::get<BrushData>(dc->brush->data).color, dc->pso, true);
      // The stretched bitmap is already in device colours, so it is combined with the page without
      // translation.
      ok = BitBltToDevice(*dc, stretched.pso, nullptr, od, &origin, brush.get(), rop4);
    }
    // On success the source height is reported as a count of rows.
    return ok ? sh : 0;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  // A null `hdc` is allowed; a non-null handle must belong to a known DC.
  if (hdc && !FindContext(hdc)) return nullptr;
  HBITMAP initial = DefaultBitmap();
  ObjectPtr bitmap = FindObject(initial);
  if (!bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The new DC first draws on the default bitmap's surface; it is then marked as a memory DC and
  // keeps a reference to that bitmap object.
  HDC mem = CreateSurfaceDC(std::get<BitmapData>(bitmap->data).surface->pso, POINT{0, 0});
  if (!mem) return nullptr;
  ContextPtr dc = FindContext(mem);
  dc->memory = true;
  dc->gdi.ulTechnology = DT_RASDISPLAY;
  dc->bitmap = bitmap;
  // The device caps now describe the 1 by 1, 1-bit surface.
  UseSurface(*dc, std::get<BitmapData>(bitmap->data).surface->pso);
  return mem;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  ContextPtr dc = FindContext(hdc);
  // The DC needs a surface, because the new bitmap copies that surface's format and palette.
  if (!dc || !dc->pso) return nullptr;
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // No size gives the one-pixel monochrome bitmap.
  if (cx == 0 || cy == 0) return DefaultBitmap();
  if (cx > kMaxSurfaceSide || cy > kMaxSurfaceSide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    // The DC's own format: a memory DC that still has its default bitmap makes monochrome ones.
    return NewBitmap({cx, cy}, 0, dc->pso->iBitmapFormat, BMF_TOPDOWN, SurfacePalette(dc->pso), nullptr);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection,
                                DWORD offset) {
  // The pointer is cleared first, so every failure leaves the caller's pointer null.
  if (ppvBits) *ppvBits = nullptr;
  if (hdc && !FindContext(hdc)) return nullptr;
  if (hSection) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);  // bits in a file mapping are not kept here
    return nullptr;
  }
  ULONG format = 0;
  std::shared_ptr<Palette> palette;
  if (usage != DIB_RGB_COLORS || !ReadBitmapInfo(pbmi, format, palette)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  const LONG width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Rows get the same 32-bit padding as in StretchDIBits.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * h.biBitCount + 31) / 32 * 4;
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide || stride * static_cast<std::uint64_t>(height) > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    // The pixel memory is zero-filled and allocated with nothrow, so a failed allocation gives
    // null instead of throwing.
    std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[stride * static_cast<std::uint64_t>(height)]());
    if (!bits) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // The pointer is taken before `bits` is moved into the bitmap; after that the bitmap owns the
    // memory it points to.
    BYTE* visible = bits.get();
    DWORD masks[3] = {0, 0, 0};
    // The masks are copied out before `palette` is moved into the bitmap; for formats without bit
    // fields they stay zero.
    if (palette->mode == PAL_BITFIELDS) std::copy(std::begin(palette->masks), std::end(palette->masks), masks);
    HBITMAP bitmap = NewBitmap({width, height}, static_cast<LONG>(stride), format, h.biHeight < 0 ? BMF_TOPDOWN : 0,
                               std::move(palette), std::move(bits));
    if (!bitmap) return nullptr;
    // What GetObjectW reports: the header as given, with the sizes Windows fills in.
    auto& surface = *std::get<BitmapData>(FindObject(bitmap)->data).surface;
    BITMAPINFOHEADER kept = h;
    kept.biSize = sizeof(BITMAPINFOHEADER);
    // For a 4 by 2 picture at 24 bits, each row takes 96 bits, that is 12 bytes, so biSizeImage is
    // 24.
    kept.biSizeImage = static_cast<DWORD>(stride * static_cast<std::uint64_t>(height));
    surface.dibHeader = kept;
    std::copy(std::begin(masks), std::end(masks), surface.masks);
    if (ppvBits) *ppvBits = visible;
    return bitmap;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  const ULONG rop3 = (rop >> 16) & 0xFF;
  // In a ROP3 byte, the bits for source 1 sit two places above those for source 0; when the two
  // sets match, the source is never read. PATCOPY 0xF0 gives 0x3C & 0x33 = 0x30, equal to 0xF0 &
  // 0x33, so it goes to PatBlt; SRCCOPY 0xCC gives 0x33 against 0x00, so it copies.
  if (((rop3 >> 2) & 0x33) == (rop3 & 0x33)) return PatBlt(hdc, x, y, cx, cy, rop);  // no source read
  ContextPtr dc = FindContext(hdc);
  ContextPtr src = FindContext(hdcSrc);
  if (!dc || !src) return FALSE;
  // Under a world transform the copy is scaled or mirrored like any picture.
  if (dc->Transformed() && !dc->recorder) {
    // Both context references are released before StretchBlt looks the contexts up again by
    // handle.
    dc.reset();
    src.reset();
    // The source and destination sizes are equal, so only the world transform scales or mirrors
    // the copy.
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
  }
  if (dc->recorder) {  // a source bitmap is not recorded; pictures go in through StretchDIBits
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!dc->pso || !src->pso) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    // A negative size moves both origins back by that amount: x 10 with cx -4 gives x 6 and cx 4,
    // and x1 moves back by 4 as well.
    if (cx < 0) {
      x += cx;
      x1 += cx;
      cx = -cx;
    }
    if (cy < 0) {
      y += cy;
      y1 += cy;
      cy = -cy;
    }
    // Only the part of the source that exists is copied; the target shrinks with it.
    LONG sx = src->DevX(x1), sy = src->DevY(y1);
    LONG tx = dc->DevX(x), ty = dc->DevY(y);
    const RECTL wanted{sx, sy, sx + cx, sy + cy};
    const RECTL have = Intersect(wanted, SurfaceBounds(src->pso));
    if (IsEmpty(have)) return TRUE;
    // The target moves by as much as the source was cut: a source starting at -3 with width 10
    // copies from 0 with width 7, placed 3 pixels to the right.
    tx += have.left - sx;
    ty += have.top - sy;
    RECTL trg{tx, ty, tx + (have.right - have.left), ty + (have.bottom - have.top)};
    POINTL origin{have.left, have.top};
    CallXlate xlate(SurfacePalette(src->pso), SurfacePalette(dc->pso));
    CallBrush brush(std::get<BrushData>(dc->brush->data).color, dc->pso, true);
    return BitBltToDevice(*dc, src->pso, xlate.get(), trg, &origin, brush.get(), (rop3 << 8) | rop3);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                       int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn) {
  ContextPtr dc = FindContext(hdcDest);
  ContextPtr src = FindContext(hdcSrc);
  if (!dc || !src) return FALSE;
  if (dc->recorder || dc->Rotated()) {  // no blending recorded, none through a turn
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Mirroring is not blending: negative sizes fail, as does a source reaching outside its bitmap.
  if (!dc->pso || !src->pso || ftn.BlendOp != AC_SRC_OVER || ftn.BlendFlags != 0 || wDest < 0 || hDest < 0 ||
      wSrc < 0 || hSrc < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An empty size on either side counts as success, with nothing drawn.
  if (wDest == 0 || hDest == 0 || wSrc == 0 || hSrc == 0) return TRUE;
  RECTL srcRect{src->DevX(xoriginSrc), src->DevY(yoriginSrc), src->DevX(xoriginSrc) + wSrc,
                src->DevY(yoriginSrc) + hSrc};
  const RECTL bounds = SurfaceBounds(src->pso);
  // Per-pixel alpha (AC_SRC_ALPHA) needs a 32-bit source bitmap.
  if (srcRect.left < bounds.left || srcRect.top < bounds.top || srcRect.right > bounds.right ||
      srcRect.bottom > bounds.bottom || ((ftn.AlphaFormat & AC_SRC_ALPHA) && src->pso->iBitmapFormat != BMF_32BPP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    RECTL dstRect{dc->DevX(xoriginDest), dc->DevY(yoriginDest), dc->DevX(xoriginDest) + wDest,
                  dc->DevY(yoriginDest) + hDest};
    // A destination wholly off the surface counts as success.
    if (IsEmpty(Intersect(dstRect, SurfaceBounds(dc->pso)))) return TRUE;
    CallClip clip(*dc, dstRect, nullptr);
    CallXlate xlate(SurfacePalette(src->pso), SurfacePalette(dc->pso));
    BLENDOBJ blend{ftn};
    // The driver's DrvAlphaBlend is used when it hooks that call; otherwise the engine blends.
    if (dc->Hooked(HOOK_ALPHABLEND, INDEX_DrvAlphaBlend))
      return dc->Fn<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend)(dc->pso, src->pso, clip.get(), xlate.get(), &dstRect,
                                                             &srcRect, &blend);
    return EngAlphaBlend(dc->pso, src->pso, clip.get(), xlate.get(), &dstRect, &srcRect, &blend);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
