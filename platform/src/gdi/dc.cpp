// Device contexts: what a drawing call does on a DC (the driver's hooked function or the
// engine's own routine), the attributes, the lines and fills, and the DCs over surfaces.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

// A null or unknown handle sets ERROR_INVALID_HANDLE. Callers then just return their failure
// value.
ContextPtr FindContext(HDC hdc) {
  ContextPtr dc = hdc ? Contexts().Find<DeviceContext>(hdc) : nullptr;
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

namespace {

// Whether the device wants the engine to halftone a brush colour (DrvDitherColor answers
// DCR_HALFTONE) or takes the nearest colour it has.
bool HalftoneBrush(DeviceContext& dc, COLORREF color) {
  // Without a DrvDitherColor the brush takes the nearest colour. The 8×8 pattern is only the space
  // the driver writes into, and is dropped. The colour is passed without its high byte.
  auto dither = dc.Fn<PFN_DrvDitherColor>(INDEX_DrvDitherColor);
  if (!dither) return false;
  ULONG pattern[8 * 8] = {};
  return dither(dc.dhpdev, DM_DEFAULT, color & 0x00FFFFFF, pattern) == DCR_HALFTONE;
}

}  // namespace

// The driver's DrvBitBlt is used when the surface hooks HOOK_BITBLT and provides it, otherwise
// EngBitBlt. Either way the brush origin is the DC's physical offset, and no mask or colour-adjust
// object is passed.
BOOL BitBltToDevice(DeviceContext& dc, SURFOBJ* src, XLATEOBJ* xlo, RECTL trg, POINTL* srcOrigin,
                    BRUSHOBJ* pbo, ROP4 rop4, const RECTL* clipLimit, const Region* shape) {
  // The driver never sees a call that touches no pixel of its surface.
  if (IsEmpty(Intersect(Ordered(trg), SurfaceBounds(dc.pso)))) return TRUE;
  // The clip object covers the target, narrowed by clipLimit and, for FillShape, by the region's
  // own shape.
  CallClip clip(dc, trg, clipLimit, shape);
  POINTL brushOrigin{dc.gdi.ptlPhysOffset.x, dc.gdi.ptlPhysOffset.y};
  if (dc.Hooked(HOOK_BITBLT, INDEX_DrvBitBlt))
    return dc.Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(dc.pso, src, nullptr, clip.get(), xlo, &trg, srcOrigin,
                                                  nullptr, pbo, &brushOrigin, rop4);
  return EngBitBlt(dc.pso, src, nullptr, clip.get(), xlo, &trg, srcOrigin, nullptr, pbo, &brushOrigin, rop4);
}

// Fills a device rectangle with a colour through a rop3 that reads no source.
BOOL FillDevice(DeviceContext& dc, const RECTL& r, COLORREF color, ULONG rop3, bool halftone) {
  // The rop3 fills both bytes of the rop4, so foreground and background pixels take one operation:
  // PATCOPY 0xF0 becomes 0xF0F0. Halftoning needs both the caller's request and the device's
  // DCR_HALFTONE answer.
  if (IsEmpty(Ordered(r))) return TRUE;
  CallBrush brush(color, dc.pso, halftone && HalftoneBrush(dc, color));
  return BitBltToDevice(dc, nullptr, nullptr, Ordered(r), nullptr, brush.get(), (rop3 << 8) | rop3);
}

// Fills the pixels of a region (surface pixels) with a colour: one call over its bounds, the
// region as the clip.
BOOL FillShape(DeviceContext& dc, const Region& shape, COLORREF color, ULONG rop3, bool halftone) {
  // An empty region returns TRUE without reaching the device.
  if (shape.empty()) return TRUE;
  CallBrush brush(color, dc.pso, halftone && HalftoneBrush(dc, color));
  return BitBltToDevice(dc, nullptr, nullptr, shape.Bounds(), nullptr, brush.get(), (rop3 << 8) | rop3, nullptr,
                        &shape);
}

// The pixels of a logical rectangle as the transform turns it.
Region TurnedRect(const DeviceContext& dc, double left, double top, double right, double bottom) {
  // The four corners go through the transform in order around the rectangle, so the polygon stays
  // closed under rotation or shear. It is cut to the surface.
  const auto [x0, y0] = dc.DevPoint(left, top);
  const auto [x1, y1] = dc.DevPoint(right, top);
  const auto [x2, y2] = dc.DevPoint(right, bottom);
  const auto [x3, y3] = dc.DevPoint(left, bottom);
  const double xy[] = {x0, y0, x1, y1, x2, y2, x3, y3};
  return Region::FromPolygon(xy, SurfaceBounds(dc.pso));
}

namespace {

// A coordinate moved by d, held within what a LONG can hold.
LONG Shifted(LONG v, LONG d) {
  // The sum is formed in 64 bits and clamped, so INT32_MAX moved by +1 stays INT32_MAX rather than
  // wrapping.
  return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT32_MIN, INT32_MAX));
}

// Whether the segment, grown by a pixel on each side, crosses the box (Liang-Barsky).
bool SegmentMeetsBox(LONG x1, LONG y1, LONG x2, LONG y2, const RECTL& box) {
  // The box is widened by one on each side so a line just along an edge still counts. t0 and t1
  // are only working values of the clip.
  double t0 = 0.0, t1 = 1.0;
  return ClipSegment(box.left - 1.0, box.top - 1.0, box.right + 1.0, box.bottom + 1.0, x1, y1, x2, y2, t0, t1);
}

}  // namespace

// Window DCs have no driver: every call takes the engine's own routine on the window's surface,
// the same rasteriser a printer page uses when its driver hooks nothing.
void SetSurfaceDCVisible(HDC hdc, std::span<const RECT> rects) {
  // Replaces the whole list of visible rectangles; an empty span leaves it empty.
  ContextPtr dc = FindContext(hdc);
  if (!dc) return;
  std::vector<RECTL> visible;
  for (const RECT& r : rects) visible.push_back({r.left, r.top, r.right, r.bottom});
  dc->visible = std::move(visible);
}

// The effective clip is read before the clip is reset, so the meta region takes the clip as it
// stood. Afterwards the DC has no clip of its own.
bool FixMetaRegion(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return false;
  try {
    dc->meta = dc->EffectiveClip();
    dc->clip.reset();
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

// The rectangles are joined into one region and moved by the physical offset into surface
// coordinates. They are then combined with the current clip, or with the default clip box when
// there is none. RGN_COPY uses the given region on both sides, so it simply replaces the clip.
bool ClipToDeviceRects(HDC hdc, std::span<const RECTL> rects, int mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return false;
  try {
    Region given;
    for (const RECTL& r : rects) given = Region::Combine(given, Region(r), RGN_OR);
    given.Offset(dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y);
    const Region current = dc->clip ? *dc->clip : Region(dc->DefaultClipBox());
    dc->clip = Region::Combine(mode == RGN_COPY ? given : current, given, mode);
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

// Unlike FindContext, sets no error on failure. `origin` is written only when a surface is
// returned.
SURFOBJ* SurfaceOfDC(HDC hdc, POINT& origin) {
  ContextPtr dc = hdc ? Contexts().Find<DeviceContext>(hdc) : nullptr;
  if (!dc || !dc->pso) return nullptr;
  origin = {dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y};
  return dc->pso;
}

// The pointer returned keeps the bitmap's surface alive; `pso` is only usable while the caller
// holds it.
std::shared_ptr<const void> SurfaceOfBitmap(HBITMAP bitmap, SURFOBJ*& pso) {
  pso = nullptr;
  ObjectPtr object = FindObject(bitmap);
  if (!object || object->type != OBJ_BITMAP) return nullptr;
  auto surface = std::get<BitmapData>(object->data).surface;
  pso = surface->pso;
  return surface;
}

// The DC's device description is fixed: the surface's size as resolution, 96 pixels per inch, 32
// bits, one plane, and the aspect values as set here. It starts with the black pen, white brush
// and system font selected.
HDC CreateSurfaceDC(SURFOBJ* pso, POINT origin) {
  if (!pso) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto dc = std::make_shared<DeviceContext>();
    dc->pso = pso;
    dc->gdi.ulTechnology = DT_RASDISPLAY;
    dc->gdi.ulHorzRes = static_cast<ULONG>(pso->sizlBitmap.cx);
    dc->gdi.ulVertRes = static_cast<ULONG>(pso->sizlBitmap.cy);
    dc->gdi.ulLogPixelsX = dc->gdi.ulLogPixelsY = 96;
    dc->gdi.cBitsPixel = 32;
    dc->gdi.cPlanes = 1;
    dc->gdi.ulAspectX = dc->gdi.ulAspectY = 36;
    dc->gdi.ulAspectXY = 51;
    dc->gdi.ptlPhysOffset = {origin.x, origin.y};
    const char16_t face[] = u"System";
    // std::end includes the array's terminating zero, so the face name is copied with its
    // terminator.
    std::copy(std::begin(face), std::end(face), dc->devinfo.lfDefaultFont.lfFaceName);
    dc->devinfo.lfDefaultFont.lfHeight = 16;
    dc->devinfo.lfDefaultFont.lfWeight = FW_BOLD;
    dc->pen = FindObject(Stock()[BLACK_PEN]);
    dc->brush = FindObject(Stock()[WHITE_BRUSH]);
    dc->font = FindObject(Stock()[SYSTEM_FONT]);
    return reinterpret_cast<HDC>(Contexts().Insert(dc));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

// The colour loses its high byte before it is recorded and stored. The previous colour is
// returned; CLR_INVALID means the handle was not a DC.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return CLR_INVALID;
  RecordValue(*dc, EMR_SETTEXTCOLOR, color & 0x00FFFFFF);
  return std::exchange(dc->textColor, color & 0x00FFFFFF);
}
COLORREF WINAPI GetTextColor(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return CLR_INVALID;
  RecordValue(*dc, EMR_SETBKCOLOR, color & 0x00FFFFFF);
  return std::exchange(dc->bkColor, color & 0x00FFFFFF);
}
COLORREF WINAPI GetBkColor(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}
int WINAPI SetBkMode(HDC hdc, int mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RecordValue(*dc, EMR_SETBKMODE, static_cast<DWORD>(mode));
  return std::exchange(dc->bkMode, mode);
}
int WINAPI GetBkMode(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->bkMode : 0;
}
// Only the masked bits are kept. TA_CENTER spans the TA_RIGHT bit and TA_BASELINE the TA_BOTTOM
// bit, so right and bottom alignment survive too.
UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return static_cast<UINT>(GDI_ERROR);
  RecordValue(*dc, EMR_SETTEXTALIGN, align & (TA_UPDATECP | TA_CENTER | TA_BASELINE));
  return std::exchange(dc->textAlign, align & (TA_UPDATECP | TA_CENTER | TA_BASELINE));
}
UINT WINAPI GetTextAlign(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->textAlign : static_cast<UINT>(GDI_ERROR);
}
// Mix modes run from R2_BLACK (1) to R2_WHITE (16); anything else is refused before it is
// recorded.
int WINAPI SetROP2(HDC hdc, int rop2) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RecordValue(*dc, EMR_SETROP2, static_cast<DWORD>(rop2));
  return std::exchange(dc->rop2, rop2);
}
int WINAPI GetROP2(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->rop2 : 0;
}
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RecordValue(*dc, EMR_SETSTRETCHBLTMODE, static_cast<DWORD>(mode));
  return std::exchange(dc->stretchMode, mode);
}
int WINAPI GetStretchBltMode(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->stretchMode : 0;
}

// The brush origin is stored in logical units and is not recorded. The old origin is handed back
// first.
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->brushOrg;
  dc->brushOrg = POINT{x, y};
  return TRUE;
}

// Only pens, brushes, fonts and bitmaps are answered. An empty slot gives null without setting an
// error.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return nullptr;
  const ObjectPtr* slot = type == OBJ_PEN      ? &dc->pen
                          : type == OBJ_BRUSH  ? &dc->brush
                          : type == OBJ_FONT   ? &dc->font
                          : type == OBJ_BITMAP ? &dc->bitmap
                                               : nullptr;
  if (!slot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return *slot ? (*slot)->handle : nullptr;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  const ULONG rop3 = (rop >> 16) & 0xFF;
  // Bits 16–23 hold the rop3. A rop reads no source when shifting by two and masking with 0x33
  // leaves it unchanged. For PATCOPY 0xF0 both sides are 0x30, so it is accepted. For SRCCOPY 0xCC
  // the sides are 0x33 and 0x00, so it is refused.
  if (((rop3 >> 2) & 0x33) != (rop3 & 0x33)) {  // reads a source
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL r = Ordered(RECTL{dc->DevX(x), dc->DevY(y), dc->DevX(x + w), dc->DevY(y + h)});
  // A recording DC stores the logical rectangle and the rop and draws nothing.
  if (dc->recorder) {
    try {
      RecordPatBlt(*dc, RECTL{x, y, x + w, y + h}, rop);
      return TRUE;
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  // A rop ignores the pattern when its high and low nibbles match. BLACKNESS 0x00 and DSTINVERT
  // 0x55 still draw with a null brush; PATCOPY 0xF0 draws nothing and succeeds.
  const bool usesPattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
  const auto& brush = std::get<BrushData>(dc->brush->data);
  if (usesPattern && brush.null) return TRUE;
  try {
    // The far corner is computed in double, so x + w cannot overflow on this path.
    if (dc->Rotated())
      return FillShape(*dc, TurnedRect(*dc, x, y, static_cast<double>(x) + w, static_cast<double>(y) + h), brush.color,
                       rop3, true);
    return FillDevice(*dc, r, brush.color, rop3, true);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  ContextPtr dc = FindContext(hDC);
  if (!dc) return 0;
  ObjectPtr object = FindObject(hbr);
  if (!lprc || !object || object->type != OBJ_BRUSH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto& brush = std::get<BrushData>(object->data);
  if (brush.null) return 1;
  try {
    // FillRect takes the rectangle as given: right and bottom are outside it, and a rectangle
    // that is not well ordered fills nothing.
    if (lprc->right <= lprc->left || lprc->bottom <= lprc->top) return 1;
    const RECTL r = Ordered(RECTL{dc->DevX(lprc->left), dc->DevY(lprc->top), dc->DevX(lprc->right), dc->DevY(lprc->bottom)});
    // Recording selects the given brush for one PATCOPY, then selects the DC's own brush again.
    // Playback then leaves the same brush selected as this DC has.
    if (dc->recorder) {
      // The brush is selected for one pattern fill, then the DC's own again.
      RecordSelect(*dc, *object);
      RecordPatBlt(*dc, RECTL{lprc->left, lprc->top, lprc->right, lprc->bottom}, PATCOPY);
      RecordSelect(*dc, *dc->brush);
      return 1;
    }
    if (dc->Rotated())
      return FillShape(*dc, TurnedRect(*dc, lprc->left, lprc->top, lprc->right, lprc->bottom), brush.color, 0xF0, true)
                 ? 1
                 : 0;
    return FillDevice(*dc, r, brush.color, 0xF0, true) ? 1 : 0;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// Pen edges use the rop3 made from the DC's mix mode and are never halftoned; brush interiors use
// PATCOPY with halftoning.
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  try {
    RECTL r = Ordered(RECTL{dc->DevX(left), dc->DevY(top), dc->DevX(right), dc->DevY(bottom)});
    if (dc->recorder) {
      dc->recorder->Add(EMR_RECTANGLE, emf::Body().Put(RECTL{left, top, right, bottom}).span());
      dc->recorder->Bound(r);
      return TRUE;
    }
    const auto& pen = std::get<PenData>(dc->pen->data);
    const auto& brush = std::get<BrushData>(dc->brush->data);
    const ULONG penRop = Rop3FromMix(static_cast<ULONG>(dc->rop2));
    if (dc->Rotated()) {
      // The turned outline: a frame the pen's width deep inside the shape, the brush within.
      const double l = std::min(left, right), t = std::min(top, bottom), rt = std::max(left, right),
                   b = std::max(top, bottom);
      const Region outer = TurnedRect(*dc, l, t, rt, b);
      if (pen.style == PS_NULL) return brush.null ? TRUE : FillShape(*dc, outer, brush.color, 0xF0, true);
      // A cosmetic pen (width 0) is one device pixel wide. That is 1/scale logical units, where
      // scale is the longer row of the world transform: a scale of 2 gives 0.5.
      const double scale = std::max(std::hypot(dc->world.eM11, dc->world.eM12), std::hypot(dc->world.eM21, dc->world.eM22));
      const double w = pen.width > 0 ? pen.width : 1.0 / scale;
      // A shape no wider or taller than two pen widths has no inside, so the whole outline takes
      // the pen.
      const Region inner = rt - l > 2 * w && b - t > 2 * w ? TurnedRect(*dc, l + w, t + w, rt - w, b - w) : Region();
      BOOL ok = TRUE;
      if (!brush.null) ok &= FillShape(*dc, inner, brush.color, 0xF0, true);
      ok &= FillShape(*dc, Region::Combine(outer, inner, RGN_DIFF), pen.color, penRop, false);
      return ok;
    }
    if (pen.style == PS_NULL) {
      // Without a pen the shape is one pixel smaller in each direction, as GDI draws it.
      r.right -= 1;
      r.bottom -= 1;
      if (!brush.null && !IsEmpty(r)) return FillDevice(*dc, r, brush.color, 0xF0, true);
      return TRUE;
    }
    const LONG w = std::max<LONG>(1, dc->DevLength(pen.width));
    // With w = 1, a 10×10 rectangle keeps the inside 1,1 to 9,9. A 2×2 rectangle is all pen.
    if (r.right - r.left <= 2 * w || r.bottom - r.top <= 2 * w)
      return FillDevice(*dc, r, pen.color, penRop, false);
    BOOL ok = TRUE;
    const RECTL inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
    if (!brush.null) ok &= FillDevice(*dc, inner, brush.color, 0xF0, true);
    // The top and bottom bars span the full width, and the side bars run only between them.
    // Corners are therefore drawn once, which matters for mixes such as XOR.
    ok &= FillDevice(*dc, {r.left, r.top, r.right, r.top + w}, pen.color, penRop, false);
    ok &= FillDevice(*dc, {r.left, r.bottom - w, r.right, r.bottom}, pen.color, penRop, false);
    ok &= FillDevice(*dc, {r.left, r.top + w, r.left + w, r.bottom - w}, pen.color, penRop, false);
    ok &= FillDevice(*dc, {r.right - w, r.top + w, r.right, r.bottom - w}, pen.color, penRop, false);
    return ok;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  // The old logical position is returned and the new one set before recording. A failed record
  // still leaves the position moved.
  if (lppt) *lppt = dc->pos;
  dc->pos = {x, y};
  if (dc->recorder) {
    try {
      dc->recorder->Add(EMR_MOVETOEX, emf::Body().Put(POINTL{x, y}).span());
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  try {
    const auto& pen = std::get<PenData>(dc->pen->data);
    const POINT from = dc->pos;
    // The current position moves to the end point before anything is drawn, whether or not drawing
    // succeeds.
    dc->pos = {x, y};
    if (dc->recorder) {
      // The recorded bounds are the box of the two logical end points, grown by half the pen width
      // plus one: a 5-wide pen grows it by 3.
      const LONG half = std::max<LONG>(1, pen.width) / 2 + 1;
      dc->recorder->Add(EMR_LINETO, emf::Body().Put(POINTL{x, y}).span());
      dc->recorder->Bound(RECTL{std::min(from.x, x) - half, std::min(from.y, y) - half, std::max(from.x, x) + half,
                                std::max(from.y, y) + half});
      return TRUE;
    }
    if (pen.style == PS_NULL) return TRUE;
    const POINTL a = dc->DevPointL(from.x, from.y), b = dc->DevPointL(x, y);
    const LONG x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    const LONG w = std::max<LONG>(1, dc->DevLength(pen.width));
    const ULONG penRop = Rop3FromMix(static_cast<ULONG>(dc->rop2));
    // Wide horizontal and vertical lines are bars centred on the line.
    if (w > 1 && (x1 == x2 || y1 == y2)) {
      // The bar is w pixels across the line, from half before it to w - half after: with w = 4 at
      // y = 10 it covers rows 8 to 11.
      const LONG half = w / 2;
      const RECTL bar = y1 == y2 ? RECTL{std::min(x1, x2), Shifted(y1, -half), std::max(x1, x2), Shifted(y1, w - half)}
                                 : RECTL{Shifted(x1, -half), std::min(y1, y2), Shifted(x1, w - half), std::max(y1, y2)};
      return FillDevice(*dc, bar, pen.color, penRop, false);
    }
    CallBrush brush(pen.color, dc->pso, false);
    // The mix has the DC's rop2 in both bytes, as DrvLineTo and EngLineTo take a foreground and a
    // background mix.
    const MIX mix = static_cast<MIX>(dc->rop2 | (dc->rop2 << 8));
    // The differences are taken in 64 bits so extreme end points cannot overflow. A steep line is
    // thickened across x, a shallow one across y.
    const bool steep = std::abs(std::int64_t{y2} - y1) > std::abs(std::int64_t{x2} - x1);
    BOOL ok = TRUE;
    // Wide slanted lines: parallel one-pixel lines across the pen's width. Only those that cross
    // the surface are drawn, so a pen as wide as a surface may be costs no more than the surface.
    const RECTL surface = SurfaceBounds(dc->pso);
    for (LONG k = 0; k < w; ++k) {
      // The offsets run from -w/2: w = 3 gives -1, 0, 1 and w = 4 gives -2 to 1. A one-pixel pen
      // draws the single line at offset 0.
      const LONG off = k - w / 2;
      const LONG ax = steep ? Shifted(x1, off) : x1, ay = steep ? y1 : Shifted(y1, off);
      const LONG bx = steep ? Shifted(x2, off) : x2, by = steep ? y2 : Shifted(y2, off);
      if (!SegmentMeetsBox(ax, ay, bx, by, surface)) continue;
      // The bounds reach one past the far end point, since a RECTL's right and bottom are outside
      // it.
      const RECTL bounds = Ordered(RECTL{ax, ay, Shifted(bx, 1), Shifted(by, 1)});
      CallClip clip(*dc, bounds, nullptr);
      RECTL b = bounds;
      if (dc->Hooked(HOOK_LINETO, INDEX_DrvLineTo))
        ok &= dc->Fn<PFN_DrvLineTo>(INDEX_DrvLineTo)(dc->pso, clip.get(), brush.get(), ax, ay, bx, by, &b, mix);
      else
        ok &= EngLineTo(dc->pso, clip.get(), brush.get(), ax, ay, bx, by, &b, mix);
    }
    return ok;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
