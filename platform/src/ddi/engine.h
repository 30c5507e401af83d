// Internal model of the graphics engine: the objects behind the driver-interface records, shared
// by the engine's services (src/ddi) and GDI (src/gdi).
//
// Every record the engine hands out (SURFOBJ, XLATEOBJ, CLIPOBJ, BRUSHOBJ, FONTOBJ, STROBJ) is the
// first member of an engine object, so the engine finds its object from the record's address.
// Drivers also build records of their own (a table translation, a solid brush, a clip of one
// rectangle) and pass them in; the engine tells them apart through registries of its live
// objects and then reads only the record's public fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <win/windows.h>

#include "memory/large_blocks.h"

namespace winlayer::ddi {

// Largest bitmap the engine allocates. A 24-bit A3 page at 1200 dpi (about 840 MB) fits; a size
// from a damaged or hostile settings record does not, and is refused before allocation.
inline constexpr std::uint64_t kMaxSurfaceBytes = 2ull << 30;
// Largest side of a bitmap in pixels (keeps every pixel coordinate in a LONG with room to add).
inline constexpr LONG kMaxSurfaceSide = 1 << 20;

struct Rgb {
  BYTE r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb RgbFromColorref(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }
inline COLORREF ColorrefFromRgb(Rgb c) { return RGB(c.r, c.g, c.b); }

// ---- Palettes ----------------------------------------------------------------------------

class Palette {
 public:
  ULONG mode = PAL_BGR;
  std::vector<ULONG> entries;  // PAL_INDEXED: 0x00BBGGRR (red in the low byte)
  ULONG masks[3] = {0, 0, 0};  // PAL_BITFIELDS: red, green, blue

  Rgb ToRgb(ULONG index) const;
  ULONG FromRgb(Rgb c) const;  // nearest entry for indexed palettes
};

using PalettePtr = std::shared_ptr<const Palette>;

// The palette behind a handle, or nullptr.
PalettePtr LookupPalette(HPALETTE hpal);
HPALETTE InsertPalette(std::shared_ptr<Palette> palette);

// The palette a surface of a format has when nobody gave it one: black and white for 1 bit,
// a grey ramp for 8 bits, BGR for 24 and 32 bits.
PalettePtr DefaultPalette(ULONG iBitmapFormat);

// ---- Surfaces ----------------------------------------------------------------------------

struct Surface {
  SURFOBJ so{};  // must stay the first member
  memory::Block owned;  // the bits when the engine allocated them
  FLONG hooks = 0;
  PalettePtr palette;  // how pixel values map to colours
};

// The engine object behind a SURFOBJ the engine handed out, or nullptr for a foreign record.
Surface* SurfaceFromObj(const SURFOBJ* pso);
// Bits per pixel of a BMF_ format, 0 for formats the rasteriser does not draw.
ULONG BitsPerPixel(ULONG iBitmapFormat);
// The palette of a surface (its own or the default of its format).
PalettePtr SurfacePalette(const SURFOBJ* pso);
void SetSurfacePalette(HSURF hsurf, PalettePtr palette);

// ---- Devices (PDEVs) ---------------------------------------------------------------------

// What the engine knows of a driver's device: EngAssociateSurface gives its surfaces the
// driver's device handle, and drawing calls reach the driver's hooked functions through it.
struct DeviceLink {
  DHPDEV dhpdev = nullptr;
  PalettePtr palette;  // from DEVINFO::hpalDefault
};
HDEV RegisterDevice();
void SetDeviceLink(HDEV hdev, DeviceLink link);
void UnregisterDevice(HDEV hdev);

// ---- Colour translation --------------------------------------------------------------------

struct Xlate {
  XLATEOBJ xo{};  // must stay the first member
  PalettePtr src;
  PalettePtr dst;
  std::vector<ULONG> table;  // indexed sources: the destination index of each entry
};

// A translation from one palette to another; trivial when both are the same RGB layout.
std::unique_ptr<Xlate> CreateXlate(PalettePtr src, PalettePtr dst);
void DestroyXlate(std::unique_ptr<Xlate> xlate);  // unregisters, then frees

// The engine's translation behind a record, or nullptr for a record a driver built.
const Xlate* EngineXlate(const XLATEOBJ* pxlo);
// Translates a source pixel value with any translation record, the engine's or a driver's.
ULONG Translate(XLATEOBJ* pxlo, ULONG index);

// ---- Clipping ----------------------------------------------------------------------------

struct Clip {
  CLIPOBJ co{};  // must stay the first member
  std::vector<RECTL> rects;  // DC_COMPLEX: the region as rectangles that do not overlap
  std::size_t next = 0;      // enumeration position
};

std::unique_ptr<Clip> CreateClip(const RECTL* bounds /* nullptr: trivial */);
// A clip of rectangles that do not overlap (a window's visible part); none draws nothing.
std::unique_ptr<Clip> CreateClip(std::vector<RECTL> rects);
void DestroyClip(std::unique_ptr<Clip> clip);

// The rectangles a drawing call may touch: the clip's rectangles intersected with `limit`.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& limit);

// ---- Brushes -----------------------------------------------------------------------------

struct Brush {
  BRUSHOBJ bo{};  // must stay the first member
  // An 8x8 pattern of destination indexes when the colour is halftoned (iSolidColor is then
  // 0xFFFFFFFF); empty for a solid brush.
  std::vector<ULONG> pattern;
  COLORREF color = 0;
  std::vector<BYTE> realized;  // BRUSHOBJ_pvAllocRbrush
};

// A brush of a colour for a destination surface: solid when the destination holds the colour
// (or `halftone` is false), else an ordered 8x8 halftone of the colour.
std::unique_ptr<Brush> CreateBrush(COLORREF color, const SURFOBJ* dest, bool halftone);
void DestroyBrush(std::unique_ptr<Brush> brush);

// The colour index a brush gives at a device pixel, for any brush record. `origin` is the
// brush origin (pattern alignment).
class BrushReader {
 public:
  BrushReader(BRUSHOBJ* pbo, const POINTL* origin);
  bool Valid() const { return valid_; }
  bool Solid() const { return pattern_ == nullptr; }
  ULONG SolidColor() const { return solid_; }
  ULONG At(LONG x, LONG y) const {
    if (!pattern_) return solid_;
    return (*pattern_)[static_cast<std::size_t>(((y - oy_) & 7) * 8 + ((x - ox_) & 7))];
  }

 private:
  bool valid_ = false;
  ULONG solid_ = 0;
  const std::vector<ULONG>* pattern_ = nullptr;
  LONG ox_ = 0, oy_ = 0;
};

// ---- Pixels and rectangles ------------------------------------------------------------------

inline bool IsEmpty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
inline RECTL Ordered(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}
inline RECTL SurfaceBounds(const SURFOBJ* pso) { return {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

// The part of the segment from (x1, y1) to (x2, y2) inside the box [left, right] x [top, bottom]
// as parameters t0 <= t1 along it (Liang-Barsky); false when no part of it lies inside.
inline bool ClipSegment(double left, double top, double right, double bottom, double x1, double y1, double x2,
                        double y2, double& t0, double& t1) {
  const double dx = x2 - x1, dy = y2 - y1;
  t0 = 0.0;
  t1 = 1.0;
  const auto clip = [&](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  return clip(-dx, x1 - left) && clip(dx, right - x1) && clip(-dy, y1 - top) && clip(dy, bottom - y1);
}

// A SURFOBJ the rasteriser can draw: bits present, a supported format, sane geometry.
bool Drawable(const SURFOBJ* pso);

inline BYTE* ScanLine(const SURFOBJ* pso, LONG y) {
  return static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
}

ULONG GetPixel(const SURFOBJ* pso, LONG x, LONG y);
void PutPixel(const SURFOBJ* pso, LONG x, LONG y, ULONG value);

// The result of a raster operation (rop3 code 0..255) on pattern, source and destination values.
inline ULONG Rop3(ULONG rop, ULONG p, ULONG s, ULONG d) {
  switch (rop) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFF;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0xC0: return p & s;
    case 0xBB: return ~s | d;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0xFB: return p | ~s | d;
    default: break;
  }
  ULONG r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(rop & (1u << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}
// The rop3 of a binary mix (R2_ 1..16) of pen P and destination D.
inline ULONG Rop3FromMix(ULONG mix) {
  // R2_x - 1 is the 4-bit truth table of the mix with P as the high and D as the low bit
  // (for P,D = 11,10,01,00 read from bit 3 down); spread it to the rop3 table where S is
  // irrelevant.
  const ULONG t = (mix - 1) & 0xF;
  ULONG rop = 0;
  for (int i = 0; i < 8; ++i) {
    const int p = (i >> 2) & 1, d = i & 1;
    if (t & (1u << (p * 2 + d))) rop |= 1u << i;
  }
  return rop;
}

// Fills rectangles of a surface through a brush with a rop3 that reads no source.
void FillRects(SURFOBJ* pso, const std::vector<RECTL>& rects, BrushReader& brush, ULONG rop3);

}  // namespace winlayer::ddi
