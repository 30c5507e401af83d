// Layer-private: the GDI objects and device contexts that the GDI calls of this area share.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <optional>
#include <cstring>
#include <utility>
#include <variant>

#include <win/layer.h>
#include <win/uidriver.h>

#include "ddi/engine.h"
#include "ddi/font.h"
#include "gdi/emf.h"
#include "gdi/objects.h"
#include "gdi/palette_objects.h"
#include "gdi/printer_services.h"
#include "gdi/region.h"
#include "gdi/surface_dc.h"

namespace winlayer::gdi {

using namespace winlayer::ddi;

// Function pointers of the driver pass through the generic function type.
template <class F, class P>
F FnCast(P p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// ---- Objects -----------------------------------------------------------------------------

struct PenData {
  int style = PS_SOLID;
  LONG width = 0;
  COLORREF color = 0;
};
struct BrushData {
  bool null = false;
  COLORREF color = 0;
};
struct FontData {
  LOGFONTW lf{};
  bool systemFont = false;  // the device's own default font
};

struct DeviceContext;
// A bitmap is an engine surface; a DIB section's bits are also the caller's to read and write.
struct BitmapSurface {
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  std::unique_ptr<BYTE[]> bits;               // a DIB section's bits, in the caller's row order
  const DeviceContext* selectedInto = nullptr;  // a bitmap is in at most one memory DC
  bool shared = false;                        // the default bitmap, in every new memory DC
  // A DIB section's header as GetObjectW reports it, and its colour masks.
  std::optional<BITMAPINFOHEADER> dibHeader;
  DWORD masks[3] = {0, 0, 0};
  ~BitmapSurface() {
    if (pso) EngUnlockSurface(pso);
    if (hsurf) EngDeleteSurface(hsurf);
  }
};
struct BitmapData {
  std::shared_ptr<BitmapSurface> surface;
};
struct PaletteData {
  std::shared_ptr<const std::vector<PALETTEENTRY>> entries;
};
struct RegionData {
  Region region;  // device units
};

struct GdiObject {
  DWORD type = 0;
  bool stock = false;
  std::variant<PenData, BrushData, FontData, BitmapData, PaletteData, RegionData> data;
  HGDIOBJ handle = nullptr;
};
using ObjectPtr = std::shared_ptr<GdiObject>;

class ObjectTable {
 public:
  std::uintptr_t Insert(std::shared_ptr<void> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_.fetch_add(4);
    objects_.emplace(value, std::move(object));
    return value;
  }
  template <class T>
  std::shared_ptr<T> Find(const void* handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  bool Remove(const void* handle) {
    std::lock_guard lock(mutex_);
    return objects_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
  }

 private:
  std::mutex mutex_;
  // One counter for both tables: no DC and object ever share a handle value.
  static inline std::atomic<std::uintptr_t> next_{0x20000};
  std::unordered_map<std::uintptr_t, std::shared_ptr<void>> objects_;
};

constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

// ---- Device contexts ------------------------------------------------------------------------

enum class DocState { None, InDoc, InPage, Aborted };

// What SaveDC keeps and RestoreDC puts back.
struct SavedState {
  std::shared_ptr<GdiObject> pen, brush, font;
  COLORREF textColor, bkColor;
  int bkMode;
  UINT textAlign;
  int rop2, stretchMode;
  POINT pos, brushOrg;
  int graphicsMode;
  XFORM world;
  std::optional<Region> clip, meta;
};

struct DeviceContext {
  // The printer and its driver.
  HANDLE printer = nullptr;
  HMODULE module = nullptr;
  bool driverEnabled = false;  // DrvEnableDriver succeeded, so DrvDisableDriver is owed
  std::array<PFN, INDEX_LAST + 1> fns{};
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  FLONG hooks = 0;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  std::vector<BYTE> devmode;
  std::u16string deviceName;
  std::u16string port;
  DocState state = DocState::None;
  DWORD jobId = 0;
  std::u16string docName;

  // Attributes.
  ObjectPtr pen, brush, font;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  POINT pos{0, 0};
  POINT brushOrg{0, 0};  // where patterns and halftoning start

  std::unique_ptr<Font> realized;
  const GdiObject* realizedFrom = nullptr;

  // A memory DC draws on the bitmap selected into it.
  bool memory = false;
  ObjectPtr bitmap;

  // A window DC draws only on its window's visible part (device rectangles); unset: anywhere.
  std::optional<std::vector<RECTL>> visible;

  // A metafile DC records its drawing calls instead of drawing.
  std::unique_ptr<emf::Recorder> recorder;

  // The world transform (GM_ADVANCED only) and the clip, in surface pixels: what
  // IntersectClipRect and the region calls set, inside the meta region a metafile's playback
  // fixes (drawing keeps to both).
  int graphicsMode = GM_COMPATIBLE;
  XFORM world{1, 0, 0, 1, 0, 0};
  std::optional<Region> clip;
  std::optional<Region> meta;
  std::vector<SavedState> saved;
  XFORM realizedWorld{1, 0, 0, 1, 0, 0};
  int realizedMode = GM_COMPATIBLE;
  // The realised font turns its glyphs or its baseline (escapement, orientation or a turning
  // transform); its em is `realizedScale` device pixels per logical unit.
  bool realizedAngled = false;
  double realizedScale = 1.0;

  ~DeviceContext() {
    DestroyFont(std::move(realized));
    if (bitmap) std::get<BitmapData>(bitmap->data).surface->selectedInto = nullptr;
  }

  template <class F>
  F Fn(ULONG index) const {
    return FnCast<F>(fns[index]);
  }
  bool Hooked(FLONG hook, ULONG index) const { return (hooks & hook) && fns[index]; }
  // Device pixels of a logical point: (0, 0) is the top left of the printable area, moved by
  // the world transform. Each axis alone: for transforms that keep axes (Rotated() false);
  // turning ones go through DevPoint.
  LONG DevX(double x) const { return ClampCoord(x * world.eM11 + world.eDx) + gdi.ptlPhysOffset.x; }
  LONG DevY(double y) const { return ClampCoord(y * world.eM22 + world.eDy) + gdi.ptlPhysOffset.y; }
  bool Transformed() const {
    return world.eM11 != 1 || world.eM22 != 1 || world.eDx != 0 || world.eDy != 0 || world.eM12 != 0 ||
           world.eM21 != 0;
  }
  // Whether the transform turns or shears: axes no longer map onto axes.
  bool Rotated() const { return world.eM12 != 0 || world.eM21 != 0; }
  // A logical point in surface pixels, unrounded.
  std::pair<double, double> DevPoint(double x, double y) const {
    return {x * world.eM11 + y * world.eM21 + world.eDx + gdi.ptlPhysOffset.x,
            x * world.eM12 + y * world.eM22 + world.eDy + gdi.ptlPhysOffset.y};
  }
  POINTL DevPointL(double x, double y) const {
    const auto [dx, dy] = DevPoint(x, y);
    return {ClampCoord(dx), ClampCoord(dy)};
  }
  // A surface point back in logical units (the transform is invertible).
  std::pair<double, double> LogicalPoint(double x, double y) const {
    const double det = static_cast<double>(world.eM11) * world.eM22 - static_cast<double>(world.eM12) * world.eM21;
    const double u = x - gdi.ptlPhysOffset.x - world.eDx, v = y - gdi.ptlPhysOffset.y - world.eDy;
    return {(u * world.eM22 - v * world.eM21) / det, (v * world.eM11 - u * world.eM12) / det};
  }
  // A logical length (a pen's width) in device pixels.
  LONG DevLength(LONG v) const {
    const double scale = std::max(std::hypot(world.eM11, world.eM12), std::hypot(world.eM21, world.eM22));
    return v <= 0 ? v : std::max<LONG>(1, ClampCoord(v * scale));
  }
  // What the DC may draw on when no clip is set: the surface a memory or window DC has, a
  // printer's printable area, a metafile's reference device.
  RECTL DefaultClipBox() const {
    return {gdi.ptlPhysOffset.x, gdi.ptlPhysOffset.y, gdi.ptlPhysOffset.x + static_cast<LONG>(gdi.ulHorzRes),
            gdi.ptlPhysOffset.y + static_cast<LONG>(gdi.ulVertRes)};
  }
  // The clip drawing keeps to (clip and meta region), or nothing when neither is set.
  std::optional<Region> EffectiveClip() const {
    if (clip && meta) return Region::Combine(*clip, *meta, RGN_AND);
    if (clip) return clip;
    return meta;
  }
  static LONG ClampCoord(double v) {
    // Coordinates past this are on no device; clamping keeps the integer arithmetic sound.
    constexpr double kLimit = 1 << 27;
    return static_cast<LONG>(std::lround(std::clamp(v, -kLimit, kLimit)));
  }
};
using ContextPtr = std::shared_ptr<DeviceContext>;

// Engine objects that live for one drawing call.
struct CallBrush {
  std::unique_ptr<Brush> brush;
  CallBrush(COLORREF color, const SURFOBJ* pso, bool halftone) : brush(CreateBrush(color, pso, halftone)) {}
  ~CallBrush() { DestroyBrush(std::move(brush)); }
  BRUSHOBJ* get() { return &brush->bo; }
};
struct CallClip {
  std::unique_ptr<Clip> clip;
  // Trivial when the drawing stays on the surface (and no clip or shape is asked for); else
  // the surface, cut to the rectangle asked for, the DC's clip, a window DC's visible part and
  // the shape being drawn (a turned figure's pixels).
  CallClip(const DeviceContext& dc, const RECTL& drawing, const RECTL* limitGiven, const Region* shape = nullptr) {
    const SURFOBJ* pso = dc.pso;
    const RECTL bounds = SurfaceBounds(pso);
    const RECTL inside = Intersect(Ordered(drawing), bounds);
    const std::optional<Region> dcClip = dc.EffectiveClip();
    if (!limitGiven && !dcClip && !dc.visible && !shape) {
      if (inside.left == Ordered(drawing).left && inside.top == Ordered(drawing).top &&
          inside.right == Ordered(drawing).right && inside.bottom == Ordered(drawing).bottom) {
        clip = CreateClip(nullptr);
      } else {
        clip = CreateClip(&bounds);
      }
      return;
    }
    Region r(limitGiven ? Intersect(Ordered(*limitGiven), bounds) : bounds);
    if (dcClip) r = Region::Combine(r, *dcClip, RGN_AND);
    if (dc.visible) {
      Region visible;
      for (const RECTL& v : *dc.visible) visible = Region::Combine(visible, Region(v), RGN_OR);
      r = Region::Combine(r, visible, RGN_AND);
    }
    if (shape) r = Region::Combine(r, *shape, RGN_AND);
    if (r.rects().size() == 1) {
      clip = CreateClip(&r.rects().front());
    } else {
      clip = CreateClip(r.rects());  // none: draws nothing
    }
  }
  ~CallClip() { DestroyClip(std::move(clip)); }
  CLIPOBJ* get() { return &clip->co; }
};
struct CallXlate {
  std::unique_ptr<Xlate> xlate;
  CallXlate(PalettePtr src, PalettePtr dst) : xlate(CreateXlate(std::move(src), std::move(dst))) {}
  ~CallXlate() { DestroyXlate(std::move(xlate)); }
  XLATEOBJ* get() { return &xlate->xo; }
};
struct CallSurface {
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  ~CallSurface() {
    if (hsurf) EngDeleteSurface(hsurf);
  }
};

// ---- Fonts of a DC -------------------------------------------------------------------------

// The angles of a font's text in tenths of a degree, counter-clockwise: its baseline
// (escapement) and its glyphs (orientation, which only the advanced mode keeps apart).
struct TextAngles {
  double baseline = 0, glyphs = 0;
};

// A turn by tenths of a degree, counter-clockwise as the page shows it (y down), after the
// world transform's linear part: the device images of the logical x and y units.
struct Linear {
  double xx, xy, yx, yy;  // device x = xx u + xy v, device y = yx u + yy v
  std::pair<double, double> Apply(double u, double v) const { return {xx * u + xy * v, yx * u + yy * v}; }
};

// ---- Text ----------------------------------------------------------------------------------

struct TextLayout {
  TextRun run;
  std::vector<GLYPHPOS> positions;
  RECTL box{};  // background rectangle in device pixels
  LONG baseline = 0;
  LONG startX = 0, endX = 0;
};

// Text along a turned baseline: every position is the reference point plus a vector in the
// baseline's frame (u along it, v down from it, in logical units), mapped by the turn and the
// world transform.
struct AngledLayout {
  TextRun run;
  std::vector<GLYPHPOS> positions;
  Linear frame{};
  std::pair<double, double> origin;  // where the baseline starts, surface pixels
  double width = 0, drop = 0;        // the baseline's run in the frame (u, v)
  double ascent = 0, descent = 0;    // logical
  std::vector<double> lengths;       // each character's advance along the baseline, logical
  RECTL ink{};                       // the glyph images' bounds
  // A band across the run from v0 to v1 below the baseline, as the pixels it covers.
  Region Band(const DeviceContext& dc, double v0, double v1) const {
    const auto at = [&](double u, double v) {
      const auto [dx, dy] = frame.Apply(u, v);
      return std::pair<double, double>{origin.first + dx, origin.second + dy};
    };
    const auto a = at(0, v0), b = at(width, drop + v0), c = at(width, drop + v1), d = at(0, v1);
    const double xy[] = {a.first, a.second, b.first, b.second, c.first, c.second, d.first, d.second};
    return Region::FromPolygon(xy, SurfaceBounds(dc.pso));
  }
};

// Objects (dc_objects.cpp).
ObjectTable& Objects();
ObjectTable& Contexts();
HGDIOBJ NewObject(GdiObject object);
ObjectPtr FindObject(HGDIOBJ h);
const std::array<HGDIOBJ, kStockCount>& Stock();

// Device contexts (dc.cpp).
ContextPtr FindContext(HDC hdc);
BOOL BitBltToDevice(DeviceContext& dc, SURFOBJ* src, XLATEOBJ* xlo, RECTL trg, POINTL* srcOrigin,
                    BRUSHOBJ* pbo, ROP4 rop4, const RECTL* clipLimit = nullptr, const Region* shape = nullptr);
BOOL FillDevice(DeviceContext& dc, const RECTL& r, COLORREF color, ULONG rop3, bool halftone);
BOOL FillShape(DeviceContext& dc, const Region& shape, COLORREF color, ULONG rop3, bool halftone);
Region TurnedRect(const DeviceContext& dc, double left, double top, double right, double bottom);

// Fonts of a DC (dc_fonts.cpp).
TextAngles AnglesOf(const DeviceContext& dc, const LOGFONTW& lf);
Linear Turned(const XFORM& w, double tenths);
Font* DcFont(DeviceContext& dc);

// Text (dc_text.cpp).
TextLayout LayOut(DeviceContext& dc, Font& font, LONG x, LONG y, std::u16string_view text, const INT* dx, bool pdy);
AngledLayout LayOutAngled(DeviceContext& dc, Font& font, LONG x, LONG y, std::u16string_view text, const INT* dx,
                          bool pdy);

// Recording on a metafile DC (dc_metafile.cpp).
void RecordSelect(DeviceContext& dc, const GdiObject& object);
void RecordValue(DeviceContext& dc, DWORD type, DWORD value);
RECTL Inclusive(RECTL r);
void RecordPatBlt(DeviceContext& dc, RECTL r, DWORD rop);
BOOL RecordText(DeviceContext& dc, int x, int y, UINT options, const RECT* lprect, std::u16string_view text,
                const INT* lpDx);

// Bitmaps and memory DCs (dc_bitmaps.cpp).
ULONG BitsOf(ULONG format);
void UseSurface(DeviceContext& dc, SURFOBJ* pso);

}  // namespace winlayer::gdi
