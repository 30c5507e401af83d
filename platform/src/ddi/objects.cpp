// The engine's objects: palettes, surfaces, devices, colour translations, clips and brushes,
// with the Eng* and *OBJ_* services that create and read them.
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ddi/engine.h"

namespace winlayer::ddi {
namespace {

// Handle values are small numbers from a counter (never a pointer), so a stale or forged handle
// is simply not found.
template <class T>
class Table {
 public:
  // Insert hands out the counter's current value and then advances it by 4, so handles run
  // 0x10000, 0x10004, 0x10008 and so on. The table keeps a shared owner of the object until Remove
  // takes it out.
  std::uintptr_t Insert(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_;
    next_ += 4;
    objects_.emplace(value, std::move(object));
    return value;
  }
  // Returns a shared owner, so the object stays alive for this caller even if another thread
  // removes it meanwhile. A value that was never issued, or was already removed, yields null.
  std::shared_ptr<T> Find(std::uintptr_t value) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(value);
    return it == objects_.end() ? nullptr : it->second;
  }
  // The owner is moved out before the entry is erased and is handed back to the caller. Null means
  // the value is unknown, which the Eng* callers below turn into ERROR_INVALID_HANDLE.
  std::shared_ptr<T> Remove(std::uintptr_t value) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(value);
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  // Starting well above zero means a null handle never matches an entry.
  std::uintptr_t next_ = 0x10000;
  std::unordered_map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

// A set of live engine records, so that a record a driver built itself is never taken for one
// of the engine's objects.
class LiveSet {
 public:
  // Records are keyed by the address of the driver-visible struct inside an engine object
  // (SURFOBJ, XLATEOBJ, CLIPOBJ or BRUSHOBJ). The code below casts that address back to its own
  // wrapper type.
  void Add(const void* p) {
    std::lock_guard lock(mutex_);
    set_.insert(p);
  }
  void Remove(const void* p) {
    std::lock_guard lock(mutex_);
    set_.erase(p);
  }
  // In this file Has is checked before each such cast back. A pointer that was never added is
  // treated as a plain driver struct, and only its public fields are read.
  bool Has(const void* p) {
    std::lock_guard lock(mutex_);
    return set_.count(p) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const void*> set_;
};

// Each registry is a function-local static, so it is built on first use, and C++ makes that first
// construction thread-safe.
Table<Palette>& Palettes() {
  static Table<Palette> table;
  return table;
}
Table<Surface>& Surfaces() {
  static Table<Surface> table;
  return table;
}
Table<DeviceLink>& Devices() {
  static Table<DeviceLink> table;
  return table;
}
LiveSet& LiveSurfaces() {
  static LiveSet set;
  return set;
}
LiveSet& LiveXlates() {
  static LiveSet set;
  return set;
}
LiveSet& LiveClips() {
  static LiveSet set;
  return set;
}
LiveSet& LiveBrushes() {
  static LiveSet set;
  return set;
}

// A handle is the table value itself, so turning it back into a key only reinterprets its bits.
std::uintptr_t Value(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Hands out stamps starting at 1. When the 32-bit counter wraps to 0, that value is passed over by
// taking the next one, so 0 is not handed out.
ULONG NextUniq() {
  static std::atomic<ULONG> counter{1};
  ULONG v = counter++;
  return v ? v : counter++;
}

// Pulls out the channel that mask selects and stretches it to 0..255. With mask 0x7C00 (5 bits at
// shift 10), a value of 0x7C00 gives v=31, max=31 and result 255, while v=16 gives 16*255/31 =
// 131. The 64-bit product keeps a 32-bit-wide mask from overflowing.
BYTE Scale(ULONG value, ULONG mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const ULONG v = (value & mask) >> shift;
  const ULONG max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<BYTE>(static_cast<std::uint64_t>(v) * 255 / max);
}

// This is the inverse of Scale, rounded to the nearest step. With mask 0x001F, 255 gives
// (255*31+127)/255 = 31 and 128 gives (3968+127)/255 = 16. Because << binds tighter than &, the
// result is shifted into place first and then masked.
ULONG Unscale(BYTE value, ULONG mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const ULONG max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<ULONG>((static_cast<std::uint64_t>(value) * max + 127) / 255) << shift & mask;
}

// The standard 8x8 ordered-dither matrix.
constexpr BYTE kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

}  // namespace

// ---- Palettes ----------------------------------------------------------------------------

Rgb Palette::ToRgb(ULONG index) const {
  // Converts one pixel value of this palette's kind into RGB.
  switch (mode) {
    case PAL_INDEXED: {
      // An empty indexed palette reads as black. An index past the end clamps to the last entry,
      // so index 300 in a 256-entry palette reads entry 255.
      if (entries.empty()) return {0, 0, 0};
      const ULONG e = entries[std::min<std::size_t>(index, entries.size() - 1)];
      // Entries hold red in the low byte, then green, then blue.
      return {static_cast<BYTE>(e), static_cast<BYTE>(e >> 8), static_cast<BYTE>(e >> 16)};
    }
    case PAL_RGB:
      // PAL_RGB pixel values share the entry layout, with red low. Every other mode value, not
      // only PAL_BGR, puts red in bits 16-23.
      return {static_cast<BYTE>(index), static_cast<BYTE>(index >> 8), static_cast<BYTE>(index >> 16)};
    case PAL_BITFIELDS:
      return {Scale(index, masks[0]), Scale(index, masks[1]), Scale(index, masks[2])};
    default:  // PAL_BGR
      return {static_cast<BYTE>(index >> 16), static_cast<BYTE>(index >> 8), static_cast<BYTE>(index)};
  }
}

// This is the inverse of ToRgb. For an indexed palette it searches for the nearest entry instead
// of needing an exact match.
ULONG Palette::FromRgb(Rgb c) const {
  switch (mode) {
    case PAL_INDEXED: {
      ULONG best = 0;
      // The largest reachable distance is 100*255*255 = 6,502,500, so the first entry always
      // replaces this starting value.
      std::uint32_t bestDistance = 0xFFFFFFFF;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const ULONG e = entries[i];
        const int dr = static_cast<int>(e & 0xFF) - c.r;
        const int dg = static_cast<int>((e >> 8) & 0xFF) - c.g;
        const int db = static_cast<int>((e >> 16) & 0xFF) - c.b;
        // Weighted by how much each primary adds to brightness, so that colours fall to the
        // entry the eye finds nearest (a saturated blue is nearer black than white).
        const std::uint32_t d = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        if (d < bestDistance) {
          bestDistance = d;
          best = static_cast<ULONG>(i);
          // An exact match cannot be beaten, so the search stops there. Only a strictly smaller
          // distance replaces best, so ties keep the lowest index.
          if (d == 0) break;
        }
      }
      // An empty indexed palette yields index 0.
      return best;
    }
    case PAL_RGB:
      // Packs the value in the same layouts ToRgb reads. Bitfield channels are rounded into their
      // masks by Unscale.
      return c.r | (c.g << 8) | (static_cast<ULONG>(c.b) << 16);
    case PAL_BITFIELDS:
      return Unscale(c.r, masks[0]) | Unscale(c.g, masks[1]) | Unscale(c.b, masks[2]);
    default:
      return c.b | (c.g << 8) | (static_cast<ULONG>(c.r) << 16);
  }
}

// An unknown or deleted handle gives null.
PalettePtr LookupPalette(HPALETTE hpal) { return Palettes().Find(Value(hpal)); }

// Registers the palette and returns its table value as the handle.
HPALETTE InsertPalette(std::shared_ptr<Palette> palette) {
  return reinterpret_cast<HPALETTE>(Palettes().Insert(std::move(palette)));
}

// Supplies the palette for a surface that has none of its own, chosen by format. Each palette is
// built once on the first call and the same object is returned to every caller.
PalettePtr DefaultPalette(ULONG iBitmapFormat) {
  static const PalettePtr mono = [] {
    auto p = std::make_shared<Palette>();
    p->mode = PAL_INDEXED;
    p->entries = {0x000000, 0xFFFFFF};
    return p;
  }();
  static const PalettePtr vga16 = [] {
    auto p = std::make_shared<Palette>();
    p->mode = PAL_INDEXED;
    // Entries use the low-red layout, so 0x0000FF is bright red and 0xFF0000 is bright blue.
    p->entries = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                  0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return p;
  }();
  static const PalettePtr grey = [] {
    auto p = std::make_shared<Palette>();
    p->mode = PAL_INDEXED;
    // Entry i has r=g=b=i, so an 8bpp value maps straight to that grey level.
    for (ULONG i = 0; i < 256; ++i) p->entries.push_back(i | (i << 8) | (i << 16));
    return p;
  }();
  // Without a palette, 16bpp is read as 5-5-5: red in bits 10-14, green in bits 5-9 and blue in
  // bits 0-4.
  static const PalettePtr rgb555 = [] {
    auto p = std::make_shared<Palette>();
    p->mode = PAL_BITFIELDS;
    p->masks[0] = 0x7C00;
    p->masks[1] = 0x03E0;
    p->masks[2] = 0x001F;
    return p;
  }();
  // A default-built Palette serves 24bpp, 32bpp and any unknown format.
  static const PalettePtr bgr = std::make_shared<Palette>();
  switch (iBitmapFormat) {
    case BMF_1BPP: return mono;
    case BMF_4BPP: return vga16;
    case BMF_8BPP: return grey;
    case BMF_16BPP: return rgb555;
    default: return bgr;
  }
}

// ---- Surfaces ----------------------------------------------------------------------------

ULONG BitsPerPixel(ULONG iBitmapFormat) {
  // A return of 0 marks an unknown format, and callers use it as their format check.
  switch (iBitmapFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Only a SURFOBJ the engine registered is cast back to its Surface. The cast relies on the SURFOBJ
// sitting at the start of Surface.
Surface* SurfaceFromObj(const SURFOBJ* pso) {
  if (!pso || !LiveSurfaces().Has(pso)) return nullptr;
  return reinterpret_cast<Surface*>(const_cast<SURFOBJ*>(pso));
}

// The surface's own palette wins, whether it was set directly or inherited from its device in
// EngAssociateSurface. Otherwise the format default is used, and a null pso gets the 24bpp
// default.
PalettePtr SurfacePalette(const SURFOBJ* pso) {
  if (Surface* s = SurfaceFromObj(pso); s && s->palette) return s->palette;
  return DefaultPalette(pso ? pso->iBitmapFormat : BMF_24BPP);
}

// An unknown handle is ignored without an error.
void SetSurfacePalette(HSURF hsurf, PalettePtr palette) {
  if (auto s = Surfaces().Find(Value(hsurf))) s->palette = std::move(palette);
}

// Checks that pixels can be addressed: the surface needs bits, a positive size, a known format and
// a row pitch that covers one row. For example, 10 pixels at 4bpp need (40+7)/8 = 5 bytes, so
// |lDelta| must be at least 5; the sign only says which way the rows run.
bool Drawable(const SURFOBJ* pso) {
  if (!pso || !pso->pvScan0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) return false;
  const ULONG bpp = BitsPerPixel(pso->iBitmapFormat);
  if (!bpp) return false;
  const std::uint64_t need = (static_cast<std::uint64_t>(pso->sizlBitmap.cx) * bpp + 7) / 8;
  // Negating through int64 keeps the most negative LONG from overflowing.
  const std::uint64_t delta = pso->lDelta < 0 ? -static_cast<std::int64_t>(pso->lDelta) : pso->lDelta;
  return delta >= need;
}

// There is no bounds check here. x and y must already lie inside the surface, for example after
// clipping to SurfaceBounds.
ULONG GetPixel(const SURFOBJ* pso, LONG x, LONG y) {
  const BYTE* row = ScanLine(pso, y);
  switch (pso->iBitmapFormat) {
    // The leftmost pixel is the high bit, so x=0 reads bit 7 of byte 0 and x=9 reads bit 6 of byte
    // 1.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Even x reads the high nibble.
    case BMF_4BPP: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case BMF_8BPP: return row[x];
    // 16bpp values are little-endian.
    case BMF_16BPP: return row[2 * x] | (row[2 * x + 1] << 8);
    case BMF_24BPP: {
      const BYTE* p = row + 3 * static_cast<std::ptrdiff_t>(x);
      return p[0] | (p[1] << 8) | (static_cast<ULONG>(p[2]) << 16);
    }
    case BMF_32BPP: {
      const BYTE* p = row + 4 * static_cast<std::ptrdiff_t>(x);
      // The fourth byte is dropped, so 32bpp values match the 24bpp layout.
      return p[0] | (p[1] << 8) | (static_cast<ULONG>(p[2]) << 16);
    }
    default: return 0;
  }
}

// Uses the same layouts and the same coordinate precondition as GetPixel. Other pixels that share
// a byte keep their bits.
void PutPixel(const SURFOBJ* pso, LONG x, LONG y, ULONG value) {
  BYTE* row = ScanLine(pso, y);
  switch (pso->iBitmapFormat) {
    case BMF_1BPP: {
      const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
      if (value & 1)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<BYTE>(~bit);
      break;
    }
    case BMF_4BPP: {
      BYTE& b = row[x >> 1];
      b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (value & 0xF))
                  : static_cast<BYTE>((b & 0x0F) | ((value & 0xF) << 4));
      break;
    }
    case BMF_8BPP: row[x] = static_cast<BYTE>(value); break;
    case BMF_16BPP:
      row[2 * x] = static_cast<BYTE>(value);
      row[2 * x + 1] = static_cast<BYTE>(value >> 8);
      break;
    case BMF_24BPP: {
      BYTE* p = row + 3 * static_cast<std::ptrdiff_t>(x);
      p[0] = static_cast<BYTE>(value);
      p[1] = static_cast<BYTE>(value >> 8);
      p[2] = static_cast<BYTE>(value >> 16);
      break;
    }
    case BMF_32BPP: {
      BYTE* p = row + 4 * static_cast<std::ptrdiff_t>(x);
      p[0] = static_cast<BYTE>(value);
      p[1] = static_cast<BYTE>(value >> 8);
      p[2] = static_cast<BYTE>(value >> 16);
      // The unused fourth byte is always cleared.
      p[3] = 0;
      break;
    }
    default: break;
  }
}

// ---- Devices -----------------------------------------------------------------------------

HDEV RegisterDevice() { return reinterpret_cast<HDEV>(Devices().Insert(std::make_shared<DeviceLink>())); }

// Replaces the whole record in place, so a later EngAssociateSurface copies the new dhpdev and
// palette. An unknown handle is ignored.
void SetDeviceLink(HDEV hdev, DeviceLink link) {
  if (auto d = Devices().Find(Value(hdev))) *d = std::move(link);
}

// Drops the table's owner. Surfaces that were already associated keep the dhpdev and palette they
// copied.
void UnregisterDevice(HDEV hdev) { Devices().Remove(Value(hdev)); }

// ---- Colour translation --------------------------------------------------------------------

std::unique_ptr<Xlate> CreateXlate(PalettePtr src, PalettePtr dst) {
  // src and dst are dereferenced right away, so both must be non-null.
  auto x = std::make_unique<Xlate>();
  x->src = std::move(src);
  x->dst = std::move(dst);
  x->xo.iUniq = NextUniq();
  x->xo.iSrcType = static_cast<USHORT>(x->src->mode);
  x->xo.iDstType = static_cast<USHORT>(x->dst->mode);
  // A same layout means values pass through unchanged: the modes match and, for bitfields, the
  // masks are equal or, for indexed, the entries are identical. If neither this nor the
  // indexed-source case applies, neither XO_TRIVIAL nor XO_TABLE is set here, and Translate falls
  // back to converting through RGB.
  const bool sameLayout =
      x->src->mode == x->dst->mode &&
      (x->src->mode == PAL_BGR || x->src->mode == PAL_RGB ||
       (x->src->mode == PAL_BITFIELDS && std::memcmp(x->src->masks, x->dst->masks, sizeof x->src->masks) == 0) ||
       (x->src->mode == PAL_INDEXED && x->src->entries == x->dst->entries));
  if (sameLayout) {
    x->xo.flXlate = XO_TRIVIAL;
  } else if (x->src->mode == PAL_INDEXED) {
    x->table.reserve(x->src->entries.size());
    for (ULONG e : x->src->entries) {
      const Rgb c{static_cast<BYTE>(e), static_cast<BYTE>(e >> 8), static_cast<BYTE>(e >> 16)};
      x->table.push_back(x->dst->FromRgb(c));
    }
    x->xo.flXlate = XO_TABLE;
    x->xo.cEntries = static_cast<ULONG>(x->table.size());
    // table is not touched again after this, so pulXlate stays valid for as long as the Xlate
    // lives.
    x->xo.pulXlate = x->table.data();
  }
  // A two-entry indexed destination gets XO_TO_MONO on top of whichever case was chosen above.
  if (x->dst->mode == PAL_INDEXED && x->dst->entries.size() == 2) x->xo.flXlate |= XO_TO_MONO;
  // Registering the address of xo lets Translate and XLATEOBJ_cGetPalette reach the wrapper behind
  // it.
  LiveXlates().Add(&x->xo);
  return x;
}

// The object is unregistered before the unique_ptr frees it at the end of this function, so its
// freed address is no longer recognised.
void DestroyXlate(std::unique_ptr<Xlate> xlate) {
  if (xlate) LiveXlates().Remove(&xlate->xo);
}

// Returns the wrapper only for a registered object; a driver-built XLATEOBJ gives null.
const Xlate* EngineXlate(const XLATEOBJ* pxlo) {
  return pxlo && LiveXlates().Has(pxlo) ? reinterpret_cast<const Xlate*>(pxlo) : nullptr;
}

// The tests run in this order: trivial, then table (which also serves driver-built objects), then
// the engine's RGB round trip. Anything else passes through unchanged.
ULONG Translate(XLATEOBJ* pxlo, ULONG index) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return index;
  if (pxlo->flXlate & XO_TABLE) {
    if (!pxlo->pulXlate || pxlo->cEntries == 0) return index;
    // The index clamps to the last entry, so index 300 with 256 entries reads entry 255.
    return pxlo->pulXlate[std::min(index, pxlo->cEntries - 1)];
  }
  if (LiveXlates().Has(pxlo)) {
    const auto* x = reinterpret_cast<const Xlate*>(pxlo);
    // For example, with an RGB source and a 5-5-5 bitfield destination, 0x0000FF reads as r=255
    // and Unscale packs it to 0x7C00.
    return x->dst->FromRgb(x->src->ToRgb(index));
  }
  return index;
}

// ---- Clipping ----------------------------------------------------------------------------

std::unique_ptr<Clip> CreateClip(const RECTL* bounds) {
  // Builds a single-rectangle clip, or no clipping at all when bounds is null.
  auto c = std::make_unique<Clip>();
  c->co.iUniq = NextUniq();
  c->co.iMode = TC_RECTANGLES;
  c->co.iFComplexity = FC_RECT;
  if (bounds) {
    c->co.iDComplexity = DC_RECT;
    // The bounds are ordered so that left<=right and top<=bottom. They are stored both as
    // rclBounds and as the one rectangle that enumeration returns.
    c->co.rclBounds = Ordered(*bounds);
    c->rects.push_back(c->co.rclBounds);
  } else {
    c->co.iDComplexity = DC_TRIVIAL;
    // With no bounds, rclBounds spans the whole allowed coordinate range and rects stays empty, so
    // CLIPOBJ_cEnumStart reports 0 rectangles.
    c->co.rclBounds = {-kMaxSurfaceSide, -kMaxSurfaceSide, kMaxSurfaceSide, kMaxSurfaceSide};
  }
  LiveClips().Add(&c->co);
  return c;
}

std::unique_ptr<Clip> CreateClip(std::vector<RECTL> rects) {
  // Empty rectangles are dropped first. If one or none is left, the single-rectangle form is used,
  // so an all-empty list gives a DC_RECT clip whose bounds are {0,0,0,0}.
  std::erase_if(rects, [](const RECTL& r) { return IsEmpty(r); });
  if (rects.size() <= 1) {
    const RECTL one = rects.empty() ? RECTL{0, 0, 0, 0} : rects.front();
    return CreateClip(&one);
  }
  auto c = std::make_unique<Clip>();
  c->co.iUniq = NextUniq();
  c->co.iMode = TC_RECTANGLES;
  // Up to four rectangles are reported as FC_RECT4, and more as FC_COMPLEX.
  c->co.iFComplexity = rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
  c->co.iDComplexity = DC_COMPLEX;
  // rclBounds becomes the box around all the rectangles, so {0,0,10,10} and {20,5,30,15} give
  // {0,0,30,15}. The rectangles themselves are stored as given, neither ordered nor merged.
  RECTL bounds = rects.front();
  for (const RECTL& r : rects)
    bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
              std::max(bounds.bottom, r.bottom)};
  c->co.rclBounds = bounds;
  c->rects = std::move(rects);
  LiveClips().Add(&c->co);
  return c;
}

// Unregisters first, as DestroyXlate does, before the object is freed.
void DestroyClip(std::unique_ptr<Clip> clip) {
  if (clip) LiveClips().Remove(&clip->co);
}

// Returns the parts of limit that the clip lets through. No clip or DC_TRIVIAL yields limit
// itself, and an engine DC_COMPLEX clip yields each stored rectangle cut to limit. Anything else,
// including a driver-built complex clip, uses only rclBounds.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& limit) {
  std::vector<RECTL> out;
  if (IsEmpty(limit)) return out;
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    out.push_back(limit);
  } else if (pco->iDComplexity == DC_COMPLEX && LiveClips().Has(pco)) {
    for (const RECTL& r : reinterpret_cast<Clip*>(pco)->rects) {
      const RECTL i = Intersect(r, limit);
      if (!IsEmpty(i)) out.push_back(i);
    }
  } else {
    const RECTL i = Intersect(pco->rclBounds, limit);
    if (!IsEmpty(i)) out.push_back(i);
  }
  return out;
}

// ---- Brushes -----------------------------------------------------------------------------

std::unique_ptr<Brush> CreateBrush(COLORREF color, const SURFOBJ* dest, bool halftone) {
  // Builds a brush for dest's palette. It is solid with the nearest palette value, unless the
  // palette has two entries, halftone is asked for and the colour is not exact; then it gets an
  // 8x8 dither pattern.
  auto b = std::make_unique<Brush>();
  // The top byte of the COLORREF is dropped so only the RGB remains.
  b->color = color & 0x00FFFFFF;
  const PalettePtr palette = SurfacePalette(dest);
  const Rgb rgb = RgbFromColorref(b->color);
  const ULONG nearest = palette->FromRgb(rgb);
  if (halftone && palette->mode == PAL_INDEXED && palette->entries.size() == 2 &&
      !(palette->ToRgb(nearest) == rgb)) {
    // Two-colour device: an ordered halftone between its dark and its light entry.
    const auto lum = [](Rgb c) { return (30 * c.r + 59 * c.g + 11 * c.b) / 100; };
    // The weights sum to 100, so black has luminance 0 and white 255.
    const int l0 = lum(palette->ToRgb(0)), l1 = lum(palette->ToRgb(1));
    // The darker entry becomes dark, and on a tie entry 0 is dark.
    const ULONG dark = l0 <= l1 ? 0 : 1, light = 1 - dark;
    const int lo = std::min(l0, l1), hi = std::max(l0, l1);
    // level places the colour between the two entries on a 0..64 scale. With black and white, grey
    // 128 gives 128*64/255 = 32. Entries of equal luminance give level 0, which is all dark.
    const int level = hi == lo ? 0 : std::clamp((lum(rgb) - lo) * 64 / (hi - lo), 0, 64);
    b->pattern.resize(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) b->pattern[y * 8 + x] = kBayer[y][x] < level ? light : dark;
    // An iSolidColor of 0xFFFFFFFF marks a patterned brush, which BrushReader checks for.
    b->bo.iSolidColor = 0xFFFFFFFF;
  } else {
    b->bo.iSolidColor = nearest;
  }
  // Registering the address of bo lets BrushReader and the BRUSHOBJ_* calls reach pattern, color
  // and realized.
  LiveBrushes().Add(&b->bo);
  return b;
}

void DestroyBrush(std::unique_ptr<Brush> brush) {
  if (brush) LiveBrushes().Remove(&brush->bo);
}

// Resolves a BRUSHOBJ into either an engine pattern or a solid value, keeping origin in ox_ and
// oy_ when one is given. valid_ stays false for a null brush, or for a brush that has neither an
// engine pattern nor a solid colour.
BrushReader::BrushReader(BRUSHOBJ* pbo, const POINTL* origin) {
  if (!pbo) return;
  if (origin) {
    ox_ = origin->x;
    oy_ = origin->y;
  }
  // The pattern is checked first, so an engine brush with a pattern is never read as solid.
  if (LiveBrushes().Has(pbo)) {
    const auto* b = reinterpret_cast<const Brush*>(pbo);
    if (!b->pattern.empty()) {
      pattern_ = &b->pattern;
      valid_ = true;
      return;
    }
  }
  // 0xFFFFFFFF means there is no solid colour, so such a driver brush stays invalid.
  if (pbo->iSolidColor != 0xFFFFFFFF) {
    solid_ = pbo->iSolidColor;
    valid_ = true;
  }
}

}  // namespace winlayer::ddi

using namespace winlayer::ddi;

extern "C" {

// Builds and registers a palette. Bad arguments set ERROR_INVALID_PARAMETER, any exception sets
// ERROR_NOT_ENOUGH_MEMORY, and both return null.
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                   FLONG flGreen, FLONG flBlue) {
  // More entries than an 8-bit index can reach is not a palette any surface can use.
  constexpr ULONG kMaxIndexedEntries = 256;
  try {
    auto p = std::make_shared<Palette>();
    p->mode = iMode;
    switch (iMode) {
      case PAL_INDEXED:
        // An indexed palette needs 1 to 256 colours and a source array.
        if (cColors == 0 || cColors > kMaxIndexedEntries || !pulColors) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        p->entries.assign(pulColors, pulColors + cColors);
        // The top byte of each entry is cleared, so entries compare and convert as pure RGB.
        for (ULONG& e : p->entries) e &= 0x00FFFFFF;
        break;
      case PAL_BITFIELDS:
        // Each channel needs a non-zero mask; whether the masks overlap is not checked.
        if (!flRed || !flGreen || !flBlue) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        p->masks[0] = flRed;
        p->masks[1] = flGreen;
        p->masks[2] = flBlue;
        break;
      case PAL_RGB:
      case PAL_BGR:
        // RGB and BGR palettes take no colour data, so the colour arguments are ignored.
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return InsertPalette(std::move(p));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  // Only the table's owner is dropped. Surfaces and translations that hold the palette keep it
  // alive.
  if (!Palettes().Remove(Value(hpal))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Creates a memory bitmap and allocates its bits unless pvBits is given.
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  const ULONG bpp = BitsPerPixel(iFormat);
  if (!bpp || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > kMaxSurfaceSide || sizl.cy > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // rowBytes is the least allowed pitch, and padded is the default pitch rounded up to 4 bytes.
  // For 10 pixels at 24bpp, rowBytes is (240+7)/8 = 30 and padded is (240+31)/32*4 = 32.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(sizl.cx) * bpp + 7) / 8;
  const std::uint64_t padded = (static_cast<std::uint64_t>(sizl.cx) * bpp + 31) / 32 * 4;
  std::uint64_t stride = padded;
  // A non-zero lWidth sets the pitch exactly. Its sign is dropped, and the row direction comes
  // from BMF_TOPDOWN instead.
  if (lWidth != 0) {
    stride = static_cast<std::uint64_t>(lWidth < 0 ? -static_cast<std::int64_t>(lWidth) : lWidth);
    if (stride < rowBytes) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  const std::uint64_t total = stride * static_cast<std::uint64_t>(sizl.cy);
  // Caps the total size and keeps the pitch small enough to fit lDelta as a positive LONG.
  if (total > kMaxSurfaceBytes || stride > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    auto s = std::make_shared<Surface>();
    BYTE* bits = static_cast<BYTE*>(pvBits);
    if (!bits) {
      // Bits the surface allocates itself are zeroed unless BMF_NOZEROINIT is set. Bits passed in
      // pvBits are used as they are and are not owned by the surface.
      s->owned = winlayer::memory::AllocateBlock(total);
      if (!s->owned) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      bits = s->owned.get();
      if (!(fl & BMF_NOZEROINIT)) std::memset(bits, 0, total);
    }
    SURFOBJ& so = s->so;
    so.sizlBitmap = sizl;
    // cjBits saturates at 0xFFFFFFFF.
    so.cjBits = static_cast<ULONG>(std::min<std::uint64_t>(total, 0xFFFFFFFF));
    so.pvBits = bits;
    const bool topDown = (fl & BMF_TOPDOWN) != 0;
    so.lDelta = static_cast<LONG>(topDown ? stride : -static_cast<std::int64_t>(stride));
    // A bottom-up bitmap starts at its last row in memory and has a negative pitch, so scan 0 is
    // the top row either way. For 3 rows of pitch 32, pvScan0 is bits+64 and lDelta is -32.
    so.pvScan0 = topDown ? bits : bits + (static_cast<std::uint64_t>(sizl.cy) - 1) * stride;
    so.iUniq = NextUniq();
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    // Only these three flags are kept in fjBitmap.
    so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_DONTCACHE | BMF_USERMEM));
    // The table value is stored as hsurf and returned as the HBITMAP. The SURFOBJ is then marked
    // live, so SurfaceFromObj accepts it.
    const std::uintptr_t handle = Surfaces().Insert(s);
    so.hsurf = reinterpret_cast<HSURF>(handle);
    LiveSurfaces().Add(&s->so);
    return reinterpret_cast<HBITMAP>(handle);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Records dhsurf, size and format for a surface whose bits the driver manages; no bits are set
// here.
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (!BitsPerPixel(iFormatCompat) || sizl.cx <= 0 || sizl.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto s = std::make_shared<Surface>();
    s->so.dhsurf = dhsurf;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    s->so.iUniq = NextUniq();
    const std::uintptr_t handle = Surfaces().Insert(s);
    s->so.hsurf = reinterpret_cast<HSURF>(handle);
    LiveSurfaces().Add(&s->so);
    return reinterpret_cast<HSURF>(handle);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Links a surface to a registered device. It copies the device's dhpdev, keeps only the HOOK_FLAGS
// bits of flHooks, and takes the device palette only when the surface has none.
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  auto s = Surfaces().Find(Value(hsurf));
  auto d = Devices().Find(Value(hdev));
  if (!s || !d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->so.hdev = hdev;
  s->so.dhpdev = d->dhpdev;
  s->hooks = flHooks & HOOK_FLAGS;
  if (!s->palette && d->palette) s->palette = d->palette;
  return TRUE;
}

BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  // Removes the handle first, then the live mark, so neither lookup finds the surface afterwards.
  auto s = Surfaces().Remove(Value(hsurf));
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  LiveSurfaces().Remove(&s->so);
  return TRUE;
}

// Returns the SURFOBJ inside the surface; no lock count is kept.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
  auto s = Surfaces().Find(Value(hsurf));
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The table keeps the object alive until EngDeleteSurface, as the engine's surfaces live
  // until they are deleted whatever the lock count.
  return &s->so;
}

// There is nothing to undo, since EngLockSurface keeps no count.
VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) {}

// Fills the rectangle, ordered and cut to the surface, with iColor as a solid value; 0xF0 is the
// pattern-copy raster op.
BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  if (!Drawable(pso) || !prcl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This stack BRUSHOBJ is never registered, so BrushReader takes iSolidColor as it is. An iColor
  // of 0xFFFFFFFF leaves the reader invalid.
  BRUSHOBJ bo{iColor, nullptr, 0};
  BrushReader brush(&bo, nullptr);
  FillRects(pso, ClipRects(nullptr, Intersect(Ordered(*prcl), SurfaceBounds(pso))), brush, 0xF0);
  return TRUE;
}

// Copies palette data from the source or the destination of a translation. Only engine
// translations answer; any other object gets 0.
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  if (!pxlo || !LiveXlates().Has(pxlo)) return 0;
  const auto* x = reinterpret_cast<const Xlate*>(pxlo);
  const Palette* p = nullptr;
  switch (iPal) {
    case XO_SRCPALETTE:
    case XO_SRCBITFIELDS: p = x->src.get(); break;
    case XO_DESTPALETTE:
    case XO_DESTDCPALETTE:
    case XO_DESTBITFIELDS: p = x->dst.get(); break;
    default: return 0;
  }
  // A bitfield query copies up to three masks, returns 3 when pPal is null, and returns 0 when the
  // palette is not a bitfield palette.
  if (iPal == XO_SRCBITFIELDS || iPal == XO_DESTBITFIELDS) {
    if (p->mode != PAL_BITFIELDS) return 0;
    if (!pPal) return 3;
    const ULONG n = std::min<ULONG>(cPal, 3);
    std::memcpy(pPal, p->masks, n * sizeof(ULONG));
    return n;
  }
  // A colour query works only on an indexed palette. A null pPal returns the entry count;
  // otherwise at most cPal entries are copied, and the number copied is returned.
  if (p->mode != PAL_INDEXED) return 0;
  const ULONG total = static_cast<ULONG>(p->entries.size());
  if (!pPal) return total;
  const ULONG n = std::min(cPal, total);
  std::memcpy(pPal, p->entries.data(), n * sizeof(ULONG));
  return n;
}

// Follows the same rules as Translate.
ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) { return Translate(pxlo, iColor); }

// Only table translations expose a vector; trivial and RGB-converting ones give null.
ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  if (!pxlo || !(pxlo->flXlate & XO_TABLE)) return nullptr;
  return pxlo->pulXlate;
}

ULONG APIENTRY PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors) {
  return 0;  // the engine hands out no PALOBJs: it has no driver-managed palettes
}

// Gives the driver a zeroed block of cj bytes owned by the brush. A second call replaces the
// block, so a pointer from an earlier call can become invalid. Driver-built brushes and a cj of 0
// get null.
PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  if (!pbo || !LiveBrushes().Has(pbo) || cj == 0) return nullptr;
  try {
    auto* b = reinterpret_cast<Brush*>(pbo);
    b->realized.assign(cj, 0);
    pbo->pvRbrush = b->realized.data();
    return pbo->pvRbrush;
  } catch (...) {
    return nullptr;
  }
}

// Returns whatever the last allocation stored, or null.
PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) { return pbo ? pbo->pvRbrush : nullptr; }

// An engine brush reports its requested RGB with the top byte cleared, not its palette value. Any
// other brush reports iSolidColor, and a null brush reports 0xFFFFFFFF.
ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  if (!pbo) return 0xFFFFFFFF;
  if (LiveBrushes().Has(pbo)) return reinterpret_cast<const Brush*>(pbo)->color;
  return pbo->iSolidColor;
}

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  // An unknown clip returns 0xFFFFFFFF. Otherwise enumeration restarts at the first rectangle, and
  // the count is returned, or 0xFFFFFFFF when cLimit is non-zero and exceeded.
  if (!pco || !LiveClips().Has(pco)) return 0xFFFFFFFF;
  auto* c = reinterpret_cast<Clip*>(pco);
  c->next = 0;
  auto& r = c->rects;
  // Sorts by top edge, ascending for down and descending for up, then by left edge. The new order
  // stays in rects, and stable_sort keeps equal keys in their old order. Any other direction keeps
  // the current order.
  const auto byRow = [&](bool down, bool right) {
    std::stable_sort(r.begin(), r.end(), [=](const RECTL& a, const RECTL& b) {
      if (a.top != b.top) return down ? a.top < b.top : a.top > b.top;
      return right ? a.left < b.left : a.left > b.left;
    });
  };
  switch (iDirection) {
    case CD_RIGHTDOWN: byRow(true, true); break;
    case CD_LEFTDOWN: byRow(true, false); break;
    case CD_RIGHTUP: byRow(false, true); break;
    case CD_LEFTUP: byRow(false, false); break;
    default: break;
  }
  const std::size_t n = r.size();
  return (cLimit != 0 && n > cLimit) ? 0xFFFFFFFF : static_cast<ULONG>(n);
}

// Fills pul as an ENUMRECTS with as many rectangles as fit, returning TRUE while more remain. With
// room for 2 and 5 stored, successive calls return 2, then 2, then 1 with FALSE.
BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  if (!pul || cj < sizeof(ULONG)) return FALSE;
  auto* out = reinterpret_cast<ENUMRECTS*>(pul);
  // The count is cleared before the clip check, so a rejected clip still reads as 0 rectangles.
  out->c = 0;
  if (!pco || !LiveClips().Has(pco)) return FALSE;
  auto* c = reinterpret_cast<Clip*>(pco);
  const std::size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  RECTL* rects = reinterpret_cast<RECTL*>(reinterpret_cast<BYTE*>(pul) + offsetof(ENUMRECTS, arcl));
  std::size_t n = 0;
  while (n < room && c->next < c->rects.size()) rects[n++] = c->rects[c->next++];
  out->c = static_cast<ULONG>(n);
  return c->next < c->rects.size();
}

// A request of size zero gives null, and FL_ZERO_MEMORY selects calloc.
PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
  if (MemSize == 0) return nullptr;
  return (Flags & FL_ZERO_MEMORY) ? std::calloc(1, MemSize) : std::malloc(MemSize);
}

// The blocks come from the C heap, so free releases them, and free ignores null.
VOID APIENTRY EngFreeMem(PVOID Mem) { std::free(Mem); }

}  // extern "C"
