// GDI for applications: objects, device contexts and the printing calls. A printer device
// context loads the printer's graphics driver as the engine does and turns each drawing call
// into the driver's hooked function, or the engine's own routine when the driver does not hook
// it.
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
namespace {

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

// GDI objects and device contexts live in separate tables so that a DC handle passed where an
// object is expected (or the reverse) is simply not found.
ObjectTable& Objects() {
  static ObjectTable table;
  return table;
}
ObjectTable& Contexts() {
  static ObjectTable table;
  return table;
}

HGDIOBJ NewObject(GdiObject object) {
  try {
    auto p = std::make_shared<GdiObject>(std::move(object));
    p->handle = reinterpret_cast<HGDIOBJ>(Objects().Insert(p));
    return p->handle;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

ObjectPtr FindObject(HGDIOBJ h) { return h ? Objects().Find<GdiObject>(h) : nullptr; }

constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

// The stock objects are made once and never deleted.
const std::array<HGDIOBJ, kStockCount>& Stock() {
  static const std::array<HGDIOBJ, kStockCount> stock = [] {
    std::array<HGDIOBJ, kStockCount> s{};
    const auto brush = [](COLORREF c, bool null = false) {
      return NewObject({OBJ_BRUSH, true, BrushData{null, c}});
    };
    const auto pen = [](COLORREF c, int style = PS_SOLID) {
      return NewObject({OBJ_PEN, true, PenData{style, 0, c}});
    };
    const auto font = [](const char16_t* face, BYTE pitchAndFamily, bool system) {
      FontData f;
      f.lf.lfWeight = FW_NORMAL;
      f.lf.lfPitchAndFamily = pitchAndFamily;
      for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) f.lf.lfFaceName[i] = face[i];
      f.systemFont = system;
      return NewObject({OBJ_FONT, true, f});
    };
    s[WHITE_BRUSH] = brush(RGB(255, 255, 255));
    s[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
    s[GRAY_BRUSH] = brush(RGB(128, 128, 128));
    s[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
    s[BLACK_BRUSH] = brush(RGB(0, 0, 0));
    s[NULL_BRUSH] = brush(0, true);
    s[WHITE_PEN] = pen(RGB(255, 255, 255));
    s[BLACK_PEN] = pen(RGB(0, 0, 0));
    s[NULL_PEN] = pen(0, PS_NULL);
    s[OEM_FIXED_FONT] = font(u"Courier New", FIXED_PITCH | FF_MODERN, false);
    s[ANSI_FIXED_FONT] = font(u"Courier New", FIXED_PITCH | FF_MODERN, false);
    s[ANSI_VAR_FONT] = font(u"Arial", VARIABLE_PITCH | FF_SWISS, false);
    s[SYSTEM_FONT] = font(u"System", VARIABLE_PITCH | FF_SWISS, true);
    s[DEVICE_DEFAULT_FONT] = font(u"System", VARIABLE_PITCH | FF_SWISS, true);
    s[SYSTEM_FIXED_FONT] = font(u"Courier New", FIXED_PITCH | FF_MODERN, false);
    s[DEFAULT_GUI_FONT] = font(u"Arial", VARIABLE_PITCH | FF_SWISS, false);
    s[DEFAULT_PALETTE] =
        NewObject({OBJ_PAL, true, PaletteData{std::make_shared<const std::vector<PALETTEENTRY>>(DefaultPaletteEntries())}});
    return s;
  }();
  return stock;
}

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

ContextPtr FindContext(HDC hdc) {
  ContextPtr dc = hdc ? Contexts().Find<DeviceContext>(hdc) : nullptr;
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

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

// Whether the device wants the engine to halftone a brush colour (DrvDitherColor answers
// DCR_HALFTONE) or takes the nearest colour it has.
bool HalftoneBrush(DeviceContext& dc, COLORREF color) {
  auto dither = dc.Fn<PFN_DrvDitherColor>(INDEX_DrvDitherColor);
  if (!dither) return false;
  ULONG pattern[8 * 8] = {};
  return dither(dc.dhpdev, DM_DEFAULT, color & 0x00FFFFFF, pattern) == DCR_HALFTONE;
}

BOOL BitBltToDevice(DeviceContext& dc, SURFOBJ* src, XLATEOBJ* xlo, RECTL trg, POINTL* srcOrigin,
                    BRUSHOBJ* pbo, ROP4 rop4, const RECTL* clipLimit = nullptr, const Region* shape = nullptr) {
  // The driver never sees a call that touches no pixel of its surface.
  if (IsEmpty(Intersect(Ordered(trg), SurfaceBounds(dc.pso)))) return TRUE;
  CallClip clip(dc, trg, clipLimit, shape);
  POINTL brushOrigin{dc.gdi.ptlPhysOffset.x, dc.gdi.ptlPhysOffset.y};
  if (dc.Hooked(HOOK_BITBLT, INDEX_DrvBitBlt))
    return dc.Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(dc.pso, src, nullptr, clip.get(), xlo, &trg, srcOrigin,
                                                  nullptr, pbo, &brushOrigin, rop4);
  return EngBitBlt(dc.pso, src, nullptr, clip.get(), xlo, &trg, srcOrigin, nullptr, pbo, &brushOrigin, rop4);
}

// Fills a device rectangle with a colour through a rop3 that reads no source.
BOOL FillDevice(DeviceContext& dc, const RECTL& r, COLORREF color, ULONG rop3, bool halftone) {
  if (IsEmpty(Ordered(r))) return TRUE;
  CallBrush brush(color, dc.pso, halftone && HalftoneBrush(dc, color));
  return BitBltToDevice(dc, nullptr, nullptr, Ordered(r), nullptr, brush.get(), (rop3 << 8) | rop3);
}

// Fills the pixels of a region (surface pixels) with a colour: one call over its bounds, the
// region as the clip.
BOOL FillShape(DeviceContext& dc, const Region& shape, COLORREF color, ULONG rop3, bool halftone) {
  if (shape.empty()) return TRUE;
  CallBrush brush(color, dc.pso, halftone && HalftoneBrush(dc, color));
  return BitBltToDevice(dc, nullptr, nullptr, shape.Bounds(), nullptr, brush.get(), (rop3 << 8) | rop3, nullptr,
                        &shape);
}

// The pixels of a logical rectangle as the transform turns it.
Region TurnedRect(const DeviceContext& dc, double left, double top, double right, double bottom) {
  const auto [x0, y0] = dc.DevPoint(left, top);
  const auto [x1, y1] = dc.DevPoint(right, top);
  const auto [x2, y2] = dc.DevPoint(right, bottom);
  const auto [x3, y3] = dc.DevPoint(left, bottom);
  const double xy[] = {x0, y0, x1, y1, x2, y2, x3, y3};
  return Region::FromPolygon(xy, SurfaceBounds(dc.pso));
}

// ---- Fonts of a DC -------------------------------------------------------------------------

// The angles of a font's text in tenths of a degree, counter-clockwise: its baseline
// (escapement) and its glyphs (orientation, which only the advanced mode keeps apart).
struct TextAngles {
  double baseline = 0, glyphs = 0;
};
TextAngles AnglesOf(const DeviceContext& dc, const LOGFONTW& lf) {
  TextAngles a;
  a.baseline = lf.lfEscapement % 3600;
  a.glyphs = dc.graphicsMode == static_cast<int>(GM_ADVANCED) ? lf.lfOrientation % 3600 : a.baseline;
  return a;
}

// A turn by tenths of a degree, counter-clockwise as the page shows it (y down), after the
// world transform's linear part: the device images of the logical x and y units.
struct Linear {
  double xx, xy, yx, yy;  // device x = xx u + xy v, device y = yx u + yy v
  std::pair<double, double> Apply(double u, double v) const { return {xx * u + xy * v, yx * u + yy * v}; }
};
Linear Turned(const XFORM& w, double tenths) {
  const double r = tenths / 10.0 * 3.14159265358979323846 / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  // The rotation: x unit to (c, -s), y unit (down) to (s, c); then the world's linear part.
  const double ax = c, ay = -s, bx = s, by = c;
  return {w.eM11 * ax + w.eM21 * ay, w.eM11 * bx + w.eM21 * by, w.eM12 * ax + w.eM22 * ay, w.eM12 * bx + w.eM22 * by};
}

Font* DcFont(DeviceContext& dc) {
  if (!dc.font) dc.font = FindObject(Stock()[SYSTEM_FONT]);
  const auto sameWorld = [](const XFORM& a, const XFORM& b) {
    return a.eM11 == b.eM11 && a.eM22 == b.eM22 && a.eM12 == b.eM12 && a.eM21 == b.eM21;
  };
  if (dc.realized && dc.realizedFrom == dc.font.get() && sameWorld(dc.realizedWorld, dc.world) &&
      dc.realizedMode == dc.graphicsMode)
    return dc.realized.get();
  DestroyFont(std::move(dc.realized));
  const auto& data = std::get<FontData>(dc.font->data);
  const LOGFONTW& lf = data.systemFont ? dc.devinfo.lfDefaultFont : data.lf;
  FontRequest request;
  request.face.assign(lf.lfFaceName, winlayer::Length(lf.lfFaceName) < LF_FACESIZE ? winlayer::Length(lf.lfFaceName) : LF_FACESIZE);
  if (data.systemFont && request.face.empty()) request.face = u"System";
  request.height = lf.lfHeight;
  request.width = lf.lfWidth < 0 ? -lf.lfWidth : lf.lfWidth;
  request.weight = lf.lfWeight;
  request.italic = lf.lfItalic != 0;
  request.underline = lf.lfUnderline != 0;
  request.strikeout = lf.lfStrikeOut != 0;
  request.pitchAndFamily = lf.lfPitchAndFamily;
  request.resolution = {static_cast<LONG>(dc.gdi.ulLogPixelsX), static_cast<LONG>(dc.gdi.ulLogPixelsY)};
  const TextAngles angles = AnglesOf(dc, lf);
  dc.realizedAngled = dc.Rotated() || angles.baseline != 0 || angles.glyphs != 0;
  dc.realizedScale = 1.0;
  if (dc.realizedAngled) {
    // The glyph's units as the turn and the transform map them: the em is sized by the image of
    // its height, and the rest of the map (turn, stretch, mirror, shear) is the glyph's own.
    const Linear g = Turned(dc.world, angles.glyphs);
    const double sy = std::hypot(g.xy, g.yy);
    dc.realizedScale = sy > 0 ? sy : 1.0;
    const LONG h = DeviceContext::ClampCoord(request.height * dc.realizedScale);
    request.height = h != 0 || request.height == 0 ? h : (request.height < 0 ? -1 : 1);
    if (request.height == 0)
      request.height = DeviceContext::ClampCoord(-12.0 * request.resolution.cy / 72.0 * dc.realizedScale);
    request.width = DeviceContext::ClampCoord(request.width * dc.realizedScale);
    request.turned = true;
    request.matrix[0] = g.xx / dc.realizedScale;
    request.matrix[1] = g.xy / dc.realizedScale;
    request.matrix[2] = g.yx / dc.realizedScale;
    request.matrix[3] = g.yy / dc.realizedScale;
  } else if (dc.world.eM11 != 1 || dc.world.eM22 != 1) {
    // Under a world transform the font is drawn at the size, and in the direction, it maps to.
    const double sy = std::fabs(dc.world.eM22), sx = std::fabs(dc.world.eM11);
    const LONG h = DeviceContext::ClampCoord(request.height * sy);
    request.height = h != 0 || request.height == 0 ? h : (request.height < 0 ? -1 : 1);
    if (request.height == 0) request.height = DeviceContext::ClampCoord(-12.0 * request.resolution.cy / 72.0 * sy);
    request.width = DeviceContext::ClampCoord(request.width * sx);
    request.mirrorX = dc.world.eM11 < 0;
    request.mirrorY = dc.world.eM22 < 0;
  }
  dc.realized = RealizeFont(request);
  dc.realizedWorld = dc.world;
  dc.realizedMode = dc.graphicsMode;
  dc.realizedFrom = dc.realized ? dc.font.get() : nullptr;
  return dc.realized.get();
}

// ---- Printer device contexts -----------------------------------------------------------------

// A DEVMODE from an application: its sizes say how much to copy. The public part must at least
// reach dmFields; anything larger than the two 16-bit sizes can say is impossible anyway.
bool CopyDevMode(const DEVMODEW* pdm, std::vector<BYTE>& out) {
  constexpr std::size_t kMinDevModeSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
  if (pdm->dmSize < kMinDevModeSize) return false;
  const std::size_t total = std::size_t{pdm->dmSize} + pdm->dmDriverExtra;
  const BYTE* p = reinterpret_cast<const BYTE*>(pdm);
  out.assign(p, p + total);
  return true;
}

// The capabilities a driver reports decide the page bitmap; nonsense from a driver (or from
// the settings it read) stops the DC before any page is made: sizes that are not positive are
// invalid, sizes beyond any bitmap the engine makes are too large for memory. 0 when sane.
DWORD CheckCaps(const GDIINFO& gdi) {
  const std::int64_t values[] = {static_cast<LONG>(gdi.ulHorzRes), static_cast<LONG>(gdi.ulVertRes),
                                 static_cast<LONG>(gdi.ulLogPixelsX), static_cast<LONG>(gdi.ulLogPixelsY)};
  for (std::int64_t v : values)
    if (v <= 0) return ERROR_INVALID_PARAMETER;
  if (gdi.szlPhysSize.cx < 0 || gdi.szlPhysSize.cy < 0 || gdi.ptlPhysOffset.x < 0 || gdi.ptlPhysOffset.y < 0)
    return ERROR_INVALID_PARAMETER;
  const std::int64_t sides[] = {static_cast<LONG>(gdi.ulHorzRes), static_cast<LONG>(gdi.ulVertRes),
                                gdi.szlPhysSize.cx, gdi.szlPhysSize.cy, gdi.ptlPhysOffset.x, gdi.ptlPhysOffset.y};
  for (std::int64_t v : sides)
    if (v > kMaxSurfaceSide) return ERROR_NOT_ENOUGH_MEMORY;
  return 0;
}

// Disables the driver's surface and device, keeping the driver and the printer.
void ReleasePdev(DeviceContext& dc) {
  if (dc.hsurf) {
    if (dc.pso) EngUnlockSurface(dc.pso);
    if (auto disable = dc.Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disable(dc.dhpdev);
    dc.hsurf = nullptr;
    dc.pso = nullptr;
  }
  if (dc.dhpdev) {
    if (auto disable = dc.Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(dc.dhpdev);
    dc.dhpdev = nullptr;
  }
  if (dc.hdev) {
    UnregisterDevice(dc.hdev);
    dc.hdev = nullptr;
  }
  dc.hooks = 0;
}

void ReleaseDevice(DeviceContext& dc) {
  const PrinterServices& spooler = CurrentPrinterServices();
  ReleasePdev(dc);
  if (dc.module) {
    auto disable = FnCast<PFN_DrvDisableDriver>(GetProcAddress(dc.module, "DrvDisableDriver"));
    if (dc.driverEnabled && disable) disable();
    FreeLibrary(dc.module);
    dc.module = nullptr;
  }
  if (dc.printer) {
    spooler.close(dc.printer);
    dc.printer = nullptr;
  }
}

bool EnableDevice(DeviceContext& dc);

// A printer UI module's document event; without one the module is not asked.
int SendDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inputSize, PVOID input, ULONG outputSize,
                      PVOID output) {
  const PrinterServices& spooler = CurrentPrinterServices();
  if (!spooler.documentEvent || !printer) return DOCUMENTEVENT_UNSUPPORTED;
  const DWORD saved = GetLastError();
  const int result = spooler.documentEvent(printer, hdc, event, inputSize, input, outputSize, output);
  if (result != DOCUMENTEVENT_FAILURE) SetLastError(saved);
  return result;
}

// The record a DC is to carry, as the UI module answers its pre-event (CREATEDCPRE or
// RESETDCPRE): the module's record when it gives one, else the application's. The module's
// record is copied at once: the post-event hands it back, and the module may free it then.
// FALSE when the record cannot be held.
bool CopyAnswer(const PDEVMODEW& answer, const DEVMODEW* application, std::vector<BYTE>& out) {
  const DEVMODEW* chosen = answer ? answer : application;
  out.clear();
  if (!chosen) return true;
  return CopyDevMode(chosen, out);
}

// Creates the printer DC; on failure the last error says why and everything is released.
// `moduleRecord` receives the record the UI module made for the DC (for CREATEDCPOST).
bool EnablePrinter(DeviceContext& dc, const std::u16string& device, const DEVMODEW* pdm, PDEVMODEW& moduleRecord,
                   bool& asked) {
  const PrinterServices& spooler = CurrentPrinterServices();
  if (!spooler.open(device, &dc.printer)) {
    dc.printer = nullptr;
    return false;
  }
  dc.deviceName = device;
  std::u16string port;
  if (!spooler.portName(dc.printer, port) || port.empty()) port = device;
  {
    // The UI module chooses the record first; a refusal fails the DC.
    DOCEVENT_CREATEDCPRE pre{nullptr, port.data(), const_cast<PDEVMODEW>(pdm), FALSE};
    moduleRecord = nullptr;
    const int result = SendDocumentEvent(dc.printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre,
                                         sizeof moduleRecord, &moduleRecord);
    asked = result != DOCUMENTEVENT_UNSUPPORTED;
    if (result == DOCUMENTEVENT_FAILURE) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_CANCELLED);
      return false;
    }
    if (result == DOCUMENTEVENT_UNSUPPORTED) moduleRecord = nullptr;
  }
  if (!CopyAnswer(moduleRecord, pdm, dc.devmode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (dc.devmode.empty() && !spooler.defaultDevMode(dc.printer, device, dc.devmode)) dc.devmode.clear();
  // The jobs of this DC carry the record the DC renders with.
  if (!dc.devmode.empty() && spooler.jobDevMode &&
      !spooler.jobDevMode(dc.printer, reinterpret_cast<const DEVMODEW*>(dc.devmode.data())))
    return false;
  std::u16string driverPath;
  if (!spooler.driverPath(dc.printer, driverPath)) return false;
  dc.module = LoadLibraryW(driverPath.c_str());
  if (!dc.module) return false;
  auto enableDriver = FnCast<PFN_DrvEnableDriver>(GetProcAddress(dc.module, "DrvEnableDriver"));
  if (!enableDriver) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  DRVENABLEDATA ded{};
  if (!enableDriver(ENGINE_DDI_VERSION, sizeof ded, &ded)) return false;
  dc.driverEnabled = true;
  // The driver's table is read once; entries beyond the known indexes are ignored.
  constexpr ULONG kMaxTableEntries = 1024;
  if (!ded.pdrvfn || ded.c > kMaxTableEntries) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].iFunc <= INDEX_LAST) dc.fns[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  for (ULONG required : {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface,
                         INDEX_DrvDisableSurface}) {
    if (!dc.fns[required]) {
      SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
      return false;
    }
  }

  dc.port = port;
  return EnableDevice(dc);
}

// Enables the driver's device and its surface for the DC's record.
bool EnableDevice(DeviceContext& dc) {
  std::u16string port = dc.port;
  std::u16string deviceName = dc.deviceName;
  dc.hdev = RegisterDevice();
  std::array<HSURF, HS_DDI_MAX> patterns{};
  SetLastError(ERROR_SUCCESS);
  dc.dhpdev = dc.Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      dc.devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dc.devmode.data()), port.data(), HS_DDI_MAX,
      patterns.data(), sizeof(GDIINFO), reinterpret_cast<ULONG*>(&dc.gdi), sizeof(DEVINFO), &dc.devinfo, dc.hdev,
      deviceName.data(), dc.printer);
  if (!dc.dhpdev) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SetDeviceLink(dc.hdev, {dc.dhpdev, LookupPalette(dc.devinfo.hpalDefault)});
  dc.Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(dc.dhpdev, dc.hdev);
  if (const DWORD error = CheckCaps(dc.gdi)) {
    SetLastError(error);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  dc.hsurf = dc.Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(dc.dhpdev);
  if (!dc.hsurf) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  dc.pso = EngLockSurface(dc.hsurf);
  if (!dc.pso) return false;
  if (Surface* s = SurfaceFromObj(dc.pso); s && dc.pso->hdev == dc.hdev) dc.hooks = s->hooks;
  return true;
}

// A failed document or page call of the driver (its bytes could not be written, say) ends the
// job: the driver hears an aborted end of document and the spooler drops the job.
void AbortJob(DeviceContext& dc, HDC hdc) {
  if (dc.state == DocState::InDoc || dc.state == DocState::InPage) {
    // The UI module hears of the abort while the job is still there.
    LONG job = static_cast<LONG>(dc.jobId);
    SendDocumentEvent(dc.printer, hdc, DOCUMENTEVENT_ABORTDOC, sizeof job, &job, 0, nullptr);
    if (auto endDoc = dc.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) endDoc(dc.pso, ED_ABORTDOC);
    CurrentPrinterServices().abort(dc.printer);
  }
  dc.state = DocState::Aborted;
}

// ---- Text ----------------------------------------------------------------------------------

struct TextLayout {
  TextRun run;
  std::vector<GLYPHPOS> positions;
  RECTL box{};  // background rectangle in device pixels
  LONG baseline = 0;
  LONG startX = 0, endX = 0;
};

TextLayout LayOut(DeviceContext& dc, Font& font, LONG x, LONG y, std::u16string_view text, const INT* dx, bool pdy) {
  TextLayout t;
  t.run = LayoutText(font, text);
  // Advances given by the caller are logical; the world transform scales and mirrors them.
  if (dx) {
    t.run.width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      t.run.advances[i] = DeviceContext::ClampCoord(dx[pdy ? 2 * i : i] * static_cast<double>(dc.world.eM11));
      t.run.width += t.run.advances[i];
    }
  }
  // A mirrored font's advances run leftwards (negative) and its glyphs hang above the baseline.
  const LONG up = dc.world.eM22 < 0 ? -1 : 1;
  const UINT horizontal = dc.textAlign & TA_CENTER;
  const UINT vertical = dc.textAlign & TA_BASELINE;
  t.startX = dc.DevX(x);
  if (horizontal == TA_RIGHT)
    t.startX -= t.run.width;
  else if (horizontal == TA_CENTER)
    t.startX -= t.run.width / 2;
  t.baseline = dc.DevY(y) + up * font.ascent;
  if (vertical == TA_BASELINE)
    t.baseline = dc.DevY(y);
  else if (vertical == TA_BOTTOM)
    t.baseline = dc.DevY(y) - up * font.descent;
  t.positions.resize(text.size());
  LONG pen = t.startX;
  LONG penY = t.baseline;
  for (std::size_t i = 0; i < text.size(); ++i) {
    GLYPHPOS& gp = t.positions[i];
    gp.hg = t.run.glyphs[i];
    const GlyphImage* g = gp.hg == HGLYPH_INVALID ? nullptr : GetGlyph(font, gp.hg);
    gp.pgdf = g ? const_cast<GLYPHDEF*>(&g->def) : nullptr;
    gp.ptl = {pen, penY};
    pen += t.run.advances[i];
    if (dx && pdy) penY += DeviceContext::ClampCoord(dx[2 * i + 1] * static_cast<double>(dc.world.eM22));
  }
  t.endX = pen;
  t.box = Ordered(RECTL{t.startX, t.baseline - up * font.ascent, t.startX + t.run.width, t.baseline + up * font.descent});
  return t;
}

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

const LOGFONTW& LogFontOf(const DeviceContext& dc) {
  const auto& data = std::get<FontData>(dc.font->data);
  return data.systemFont ? dc.devinfo.lfDefaultFont : data.lf;
}

AngledLayout LayOutAngled(DeviceContext& dc, Font& font, LONG x, LONG y, std::u16string_view text, const INT* dx,
                          bool pdy) {
  AngledLayout t;
  t.run = LayoutText(font, text);
  const TextAngles angles = AnglesOf(dc, LogFontOf(dc));
  t.frame = Turned(dc.world, angles.baseline);
  const Linear glyphs = Turned(dc.world, angles.glyphs);
  // Device pixels a logical unit along the glyph's own x axis spans.
  const double along = std::hypot(glyphs.xx, glyphs.yx);
  const double scale = dc.realizedScale;
  t.ascent = font.ascent / scale;
  t.descent = font.descent / scale;
  std::vector<std::pair<double, double>> steps(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (dx) {
      steps[i] = {dx[pdy ? 2 * i : i], pdy ? dx[2 * i + 1] : 0};
    } else if (t.run.glyphs[i] != HGLYPH_INVALID) {
      const GlyphImage* g = GetGlyph(font, t.run.glyphs[i]);
      steps[i] = {g && along > 0 ? std::hypot(g->advanceX, g->advanceY) / along : 0.0, 0.0};
    }
    t.width += steps[i].first;
    t.drop += steps[i].second;
  }
  t.lengths.reserve(steps.size());
  for (const auto& st : steps) t.lengths.push_back(st.first);
  double shiftU = 0, shiftV = 0;
  const UINT horizontal = dc.textAlign & TA_CENTER;
  const UINT vertical = dc.textAlign & TA_BASELINE;
  if (horizontal == TA_RIGHT) {
    shiftU = -t.width;
    shiftV = -t.drop;
  } else if (horizontal == TA_CENTER) {
    shiftU = -t.width / 2;
    shiftV = -t.drop / 2;
  }
  if (vertical == TA_TOP)
    shiftV += t.ascent;
  else if (vertical == TA_BOTTOM)
    shiftV -= t.descent;
  const auto [rx, ry] = dc.DevPoint(x, y);
  const auto [sx, sy] = t.frame.Apply(shiftU, shiftV);
  t.origin = {rx + sx, ry + sy};
  t.positions.resize(text.size());
  double u = 0, v = 0;
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    GLYPHPOS& gp = t.positions[i];
    gp.hg = t.run.glyphs[i];
    const GlyphImage* g = gp.hg == HGLYPH_INVALID ? nullptr : GetGlyph(font, gp.hg);
    gp.pgdf = g ? const_cast<GLYPHDEF*>(&g->def) : nullptr;
    const auto [px, py] = t.frame.Apply(u, v);
    gp.ptl = {DeviceContext::ClampCoord(t.origin.first + px), DeviceContext::ClampCoord(t.origin.second + py)};
    if (g && g->def.pgb) {
      const GLYPHBITS* gb = g->def.pgb;
      const RECTL box{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y,
                      gp.ptl.x + gb->ptlOrigin.x + gb->sizlBitmap.cx, gp.ptl.y + gb->ptlOrigin.y + gb->sizlBitmap.cy};
      t.ink = any ? RECTL{std::min(t.ink.left, box.left), std::min(t.ink.top, box.top), std::max(t.ink.right, box.right),
                          std::max(t.ink.bottom, box.bottom)}
                  : box;
      any = true;
    }
    u += steps[i].first;
    v += steps[i].second;
  }
  return t;
}

BOOL DrawAngledText(DeviceContext& dc, Font& font, LONG x, LONG y, UINT options, const RECT* lprect,
                    std::u16string_view text, const INT* lpDx) {
  AngledLayout t = LayOutAngled(dc, font, x, y, text, lpDx, (options & ETO_PDY) != 0);
  std::optional<Region> clipShape;
  if ((options & ETO_CLIPPED) && lprect)
    clipShape = TurnedRect(dc, lprect->left, lprect->top, lprect->right, lprect->bottom);
  const auto clipped = [&](Region r) { return clipShape ? Region::Combine(r, *clipShape, RGN_AND) : r; };
  BOOL ok = TRUE;
  if ((options & ETO_OPAQUE) && lprect)
    ok &= FillShape(dc, TurnedRect(dc, lprect->left, lprect->top, lprect->right, lprect->bottom), dc.bkColor, 0xF0, false);
  else if (dc.bkMode == OPAQUE && !text.empty())
    ok &= FillShape(dc, clipped(t.Band(dc, -t.ascent, t.descent)), dc.bkColor, 0xF0, false);
  if (!text.empty() && !IsEmpty(Intersect(t.ink, SurfaceBounds(dc.pso)))) {
    std::u16string chars(text);
    STROBJ so{};
    so.cGlyphs = static_cast<ULONG>(chars.size());
    so.flAccel = lpDx ? 0 : SO_FLAG_DEFAULT_PLACEMENT;
    so.rclBkGround = t.ink;
    so.pgp = t.positions.data();
    so.pwszOrg = chars.data();
    CallClip clip(dc, t.ink, nullptr, clipShape ? &*clipShape : nullptr);
    CallBrush fore(dc.textColor, dc.pso, false);
    CallBrush back(dc.bkColor, dc.pso, false);
    POINTL origin{dc.gdi.ptlPhysOffset.x, dc.gdi.ptlPhysOffset.y};
    const MIX mix = static_cast<MIX>(dc.rop2 | (dc.rop2 << 8));
    if (dc.Hooked(HOOK_TEXTOUT, INDEX_DrvTextOut))
      ok &= dc.Fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(dc.pso, &so, &font.fo, clip.get(), nullptr, nullptr, fore.get(),
                                                     back.get(), &origin, mix);
    else
      ok &= EngTextOut(dc.pso, &so, &font.fo, clip.get(), nullptr, nullptr, fore.get(), back.get(), &origin, mix);
  }
  const double scale = dc.realizedScale;
  const ULONG penRop = Rop3FromMix(static_cast<ULONG>(dc.rop2));
  if (font.request.underline && !text.empty()) {
    const double top = font.underlinePosition / scale;
    ok &= FillShape(dc, clipped(t.Band(dc, top, top + font.underlineThickness / scale)), dc.textColor, penRop, false);
  }
  if (font.request.strikeout && !text.empty()) {
    const double top = -font.strikeoutPosition / scale;
    ok &= FillShape(dc, clipped(t.Band(dc, top, top + font.strikeoutThickness / scale)), dc.textColor, penRop, false);
  }
  if (ok && (dc.textAlign & TA_UPDATECP)) {
    // The current position moves to the end of the run along the baseline.
    const auto [ex, ey] = t.frame.Apply(t.width, t.drop);
    const auto [rx, ry] = dc.DevPoint(x, y);
    const auto [lx, ly] = dc.LogicalPoint(rx + ex, ry + ey);
    dc.pos = {DeviceContext::ClampCoord(lx), DeviceContext::ClampCoord(ly)};
  }
  return ok;
}

// A width in device pixels in the DC's logical units.
LONG LogicalWidth(const DeviceContext& dc, LONG device) {
  return dc.world.eM11 != 0 ? DeviceContext::ClampCoord(device / static_cast<double>(dc.world.eM11)) : device;
}

// ---- Recording on a metafile DC --------------------------------------------------------------
// Logical units of a metafile DC are the reference device's pixels; each call becomes the
// records GDI writes for it.

int StockNumber(HGDIOBJ h) {
  const auto& stock = Stock();
  for (std::size_t i = 0; i < stock.size(); ++i)
    if (stock[i] && stock[i] == h) return static_cast<int>(i);
  return -1;
}

// The pen, brush or font as the metafile's object table holds it, selected by a record.
void RecordSelect(DeviceContext& dc, const GdiObject& object) {
  emf::Body logical;
  DWORD create = 0;
  if (const auto* pen = std::get_if<PenData>(&object.data)) {
    create = EMR_CREATEPEN;
    logical.Put(static_cast<DWORD>(pen->style)).Put(pen->width).Put(LONG{0}).Put(pen->color);
  } else if (const auto* brush = std::get_if<BrushData>(&object.data)) {
    create = EMR_CREATEBRUSHINDIRECT;
    logical.Put(brush->null ? DWORD{BS_NULL} : DWORD{BS_SOLID}).Put(brush->color).Put(DWORD{0});
  } else if (const auto* font = std::get_if<FontData>(&object.data)) {
    create = EMR_EXTCREATEFONTINDIRECTW;
    // The logical font and the zeroed rest of its 320-byte extended form.
    logical.Put(font->systemFont ? dc.devinfo.lfDefaultFont : font->lf);
    constexpr std::size_t kExtendedFont = 320;
    for (std::size_t n = sizeof(LOGFONTW); n < kExtendedFont; ++n) logical.Put(BYTE{0});
  } else {
    return;
  }
  const DWORD index = dc.recorder->ObjectIndex(object.handle, object.stock ? StockNumber(object.handle) : -1, create,
                                               logical.span());
  dc.recorder->Add(EMR_SELECTOBJECT, emf::Body().Put(index).span());
}

void RecordValue(DeviceContext& dc, DWORD type, DWORD value) {
  if (dc.recorder) dc.recorder->Add(type, emf::Body().Put(value).span());
}

// Bounds fields of records are inclusive.
RECTL Inclusive(RECTL r) {
  r = Ordered(r);
  return {r.left, r.top, std::max(r.left, r.right - 1), std::max(r.top, r.bottom - 1)};
}

void RecordPatBlt(DeviceContext& dc, RECTL r, DWORD rop) {
  const XFORM identity{1, 0, 0, 1, 0, 0};
  emf::Body b;
  b.Put(Inclusive(r)).Put(r.left).Put(r.top).Put(r.right - r.left).Put(r.bottom - r.top).Put(rop);
  b.Put(LONG{0}).Put(LONG{0}).Put(identity).Put(COLORREF{0}).Put(DWORD{DIB_RGB_COLORS});
  for (int i = 0; i < 4; ++i) b.Put(DWORD{0});  // no source bitmap
  dc.recorder->Add(EMR_BITBLT, b.span());
  dc.recorder->Bound(Ordered(RECTL{dc.DevX(r.left), dc.DevY(r.top), dc.DevX(r.right), dc.DevY(r.bottom)}));
}

BOOL RecordText(DeviceContext& dc, int x, int y, UINT options, const RECT* lprect, std::u16string_view text,
                const INT* lpDx) {
  Font* font = DcFont(dc);
  if (!font) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const bool pdy = (options & ETO_PDY) && lpDx;
  const TextLayout t = LayOut(dc, *font, x, y, text, lpDx, pdy);
  std::vector<INT> dx;
  if (lpDx) {
    dx.assign(lpDx, lpDx + text.size() * (pdy ? 2 : 1));
  } else if (dc.realizedAngled) {
    // A turned run's advances are its lengths along the baseline.
    const AngledLayout a = LayOutAngled(dc, *font, x, y, text, nullptr, false);
    for (double length : a.lengths) dx.push_back(DeviceContext::ClampCoord(length));
  } else {
    dx.assign(t.run.advances.begin(), t.run.advances.end());
  }
  constexpr DWORD kFixed = 76;  // the record up to its string
  const DWORD stringBytes = static_cast<DWORD>((text.size() * 2 + 3) / 4 * 4);
  const RECTL rect = lprect ? RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom} : RECTL{0, 0, -1, -1};
  RECTL drawn = t.box;
  if (lprect && (options & ETO_OPAQUE)) drawn = Ordered(rect);
  emf::Body b;
  b.Put(Inclusive(drawn)).Put(DWORD{GM_COMPATIBLE}).Put(FLOAT{0}).Put(FLOAT{0});
  b.Put(POINTL{x, y}).Put(static_cast<DWORD>(text.size())).Put(kFixed).Put(static_cast<DWORD>(options & ~ETO_GLYPH_INDEX));
  b.Put(rect).Put(kFixed + stringBytes);
  b.PutBytes({reinterpret_cast<const BYTE*>(text.data()), text.size() * 2}).Pad();
  b.PutBytes({reinterpret_cast<const BYTE*>(dx.data()), dx.size() * sizeof(INT)});
  dc.recorder->Add(EMR_EXTTEXTOUTW, b.span());
  dc.recorder->Bound(drawn);
  if (dc.textAlign & TA_UPDATECP) dc.pos.x = x + t.run.width;
  return TRUE;
}

// A coordinate moved by d, held within what a LONG can hold.
LONG Shifted(LONG v, LONG d) {
  return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT32_MIN, INT32_MAX));
}

// Whether the segment, grown by a pixel on each side, crosses the box (Liang-Barsky).
bool SegmentMeetsBox(LONG x1, LONG y1, LONG x2, LONG y2, const RECTL& box) {
  double t0 = 0.0, t1 = 1.0;
  return ClipSegment(box.left - 1.0, box.top - 1.0, box.right + 1.0, box.bottom + 1.0, x1, y1, x2, y2, t0, t1);
}

}  // namespace
}  // namespace winlayer::gdi

namespace winlayer::gdi {
namespace {

// ---- Bitmaps and memory DCs -----------------------------------------------------------------

ULONG BitsOf(ULONG format) {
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
  dc.pso = pso;
  dc.gdi.ulHorzRes = static_cast<ULONG>(pso->sizlBitmap.cx);
  dc.gdi.ulVertRes = static_cast<ULONG>(pso->sizlBitmap.cy);
  dc.gdi.cBitsPixel = BitsOf(pso->iBitmapFormat);
}

// A bitmap object over a new surface; `bits` (a DIB section's) is kept with it.
HBITMAP NewBitmap(SIZEL size, LONG stride, ULONG format, FLONG flags, PalettePtr palette, std::unique_ptr<BYTE[]> bits,
                  bool shared = false) {
  auto surface = std::make_shared<BitmapSurface>();
  surface->bits = std::move(bits);
  surface->shared = shared;
  surface->hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(size, stride, format, flags, surface->bits.get()));
  if (!surface->hsurf) return nullptr;
  SetSurfacePalette(surface->hsurf, std::move(palette));
  surface->pso = EngLockSurface(surface->hsurf);
  if (!surface->pso) return nullptr;
  return reinterpret_cast<HBITMAP>(NewObject({OBJ_BITMAP, shared, BitmapData{std::move(surface)}}));
}

// The one-pixel monochrome bitmap that every memory DC starts with, as on Windows.
HBITMAP DefaultBitmap() {
  static HBITMAP bitmap = NewBitmap({1, 1}, 0, BMF_1BPP, BMF_TOPDOWN, DefaultPalette(BMF_1BPP), nullptr, true);
  return bitmap;
}

// The format and colours a BITMAPINFO describes; false when it describes none.
bool ReadBitmapInfo(const BITMAPINFO* info, ULONG& format, std::shared_ptr<Palette>& palette) {
  if (!info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const WORD bpp = h.biBitCount;
  format = bpp == 1 ? BMF_1BPP : bpp == 4 ? BMF_4BPP : bpp == 8 ? BMF_8BPP : bpp == 16 ? BMF_16BPP
         : bpp == 24 ? BMF_24BPP : bpp == 32 ? BMF_32BPP : 0;
  const bool bitfields = h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1 || !format || (h.biCompression != BI_RGB && !bitfields))
    return false;
  palette = std::make_shared<Palette>();
  const BYTE* table = reinterpret_cast<const BYTE*>(info) + h.biSize;
  if (bpp <= 8) {
    const ULONG count = h.biClrUsed ? std::min<ULONG>(h.biClrUsed, 1u << bpp) : (1u << bpp);
    palette->mode = PAL_INDEXED;
    for (ULONG i = 0; i < count; ++i) {
      const BYTE* q = table + 4 * i;  // RGBQUAD: blue, green, red, reserved
      palette->entries.push_back(q[2] | (q[1] << 8) | (static_cast<ULONG>(q[0]) << 16));
    }
  } else if (bitfields) {
    palette->mode = PAL_BITFIELDS;
    std::memcpy(palette->masks, table, sizeof palette->masks);
    if (!palette->masks[0] || !palette->masks[1] || !palette->masks[2]) return false;
  } else if (bpp == 16) {
    palette->mode = PAL_BITFIELDS;
    palette->masks[0] = 0x7C00;
    palette->masks[1] = 0x03E0;
    palette->masks[2] = 0x001F;
  } else {
    palette->mode = PAL_BGR;
  }
  return true;
}

// The picture as an EMR_STRETCHDIBITS record: its header and colour table, then its rows.
int RecordStretchDIBits(DeviceContext& dc, RECTL dest, RECTL source /* x, y, width, height */, const void* bits,
                        std::size_t bitsBytes, const BITMAPINFO* info, DWORD rop) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  std::size_t table = 0;
  if (h.biBitCount <= 8)
    table = 4 * (h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, std::size_t{1} << h.biBitCount)
                             : std::size_t{1} << h.biBitCount);
  else if (h.biCompression == BI_BITFIELDS)
    table = 12;
  const std::size_t infoBytes = h.biSize + table;
  constexpr DWORD kFixed = 80;
  const DWORD infoPadded = static_cast<DWORD>((infoBytes + 3) / 4 * 4);
  emf::Body b;
  b.Put(Inclusive(dest)).Put(dest.left).Put(dest.top).Put(source.left).Put(source.top).Put(source.right).Put(source.bottom);
  b.Put(kFixed).Put(static_cast<DWORD>(infoBytes)).Put(kFixed + infoPadded).Put(static_cast<DWORD>(bitsBytes));
  b.Put(DWORD{DIB_RGB_COLORS}).Put(rop).Put(dest.right - dest.left).Put(dest.bottom - dest.top);
  b.PutBytes({reinterpret_cast<const BYTE*>(info), infoBytes}).Pad();
  b.PutBytes({static_cast<const BYTE*>(bits), bitsBytes});
  dc.recorder->Add(EMR_STRETCHDIBITS, b.span());
  dc.recorder->Bound(dest);
  return source.bottom < 0 ? -source.bottom : source.bottom;
}

// A picture's part `src` (surface pixels of `picture`) drawn into the logical rectangle
// (x, y, w, h) under a turning transform: each device pixel whose centre the parallelogram
// covers takes the picture pixel its centre comes from, in a bitmap of the device's format
// that is then combined with the page through the parallelogram as clip.
BOOL DrawTurnedPicture(DeviceContext& dc, SURFOBJ* picture, XLATEOBJ* xlate, const RECTL& src, bool flipU, bool flipV,
                       double x, double y, double w, double h, ROP4 rop4) {
  if (w == 0 || h == 0 || IsEmpty(src)) return TRUE;
  const Region shape = TurnedRect(dc, x, y, x + w, y + h);
  if (shape.empty()) return TRUE;
  const RECTL box = shape.Bounds();
  const LONG bw = box.right - box.left, bh = box.bottom - box.top;
  if (static_cast<std::uint64_t>(bw) * static_cast<std::uint64_t>(bh) * 4 > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  CallSurface turned;
  turned.hsurf = reinterpret_cast<HSURF>(EngCreateBitmap({bw, bh}, 0, dc.pso->iBitmapFormat, BMF_TOPDOWN, nullptr));
  if (!turned.hsurf) return FALSE;
  SetSurfacePalette(turned.hsurf, SurfacePalette(dc.pso));
  turned.pso = EngLockSurface(turned.hsurf);
  if (!turned.pso) return FALSE;
  const LONG sw = src.right - src.left, sh = src.bottom - src.top;
  for (const RECTL& r : shape.rects())
    for (LONG py = r.top; py < r.bottom; ++py)
      for (LONG px = r.left; px < r.right; ++px) {
        const auto [lx, ly] = dc.LogicalPoint(px + 0.5, py + 0.5);
        double u = (lx - x) / w, v = (ly - y) / h;
        if (flipU) u = 1 - u;
        if (flipV) v = 1 - v;
        const LONG sx = src.left + std::clamp<LONG>(static_cast<LONG>(std::floor(u * sw)), 0, sw - 1);
        const LONG sy = src.top + std::clamp<LONG>(static_cast<LONG>(std::floor(v * sh)), 0, sh - 1);
        PutPixel(turned.pso, px - box.left, py - box.top, Translate(xlate, GetPixel(picture, sx, sy)));
      }
  POINTL origin{0, 0};
  CallBrush brush(std::get<BrushData>(dc.brush->data).color, dc.pso, true);
  return BitBltToDevice(dc, turned.pso, nullptr, box, &origin, brush.get(), rop4, nullptr, &shape);
}

}  // namespace
}  // namespace winlayer::gdi

namespace winlayer::gdi {

HPALETTE NewPaletteObject(std::vector<PALETTEENTRY> entries) {
  try {
    return reinterpret_cast<HPALETTE>(
        NewObject({OBJ_PAL, false, PaletteData{std::make_shared<const std::vector<PALETTEENTRY>>(std::move(entries))}}));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<const std::vector<PALETTEENTRY>> FindPaletteEntries(HGDIOBJ h) {
  ObjectPtr object = FindObject(h);
  if (!object || object->type != OBJ_PAL) return nullptr;
  return std::get<PaletteData>(object->data).entries;
}

// Window DCs have no driver: every call takes the engine's own routine on the window's surface,
// the same rasteriser a printer page uses when its driver hooks nothing.
void SetSurfaceDCVisible(HDC hdc, std::span<const RECT> rects) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return;
  std::vector<RECTL> visible;
  for (const RECT& r : rects) visible.push_back({r.left, r.top, r.right, r.bottom});
  dc->visible = std::move(visible);
}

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

SURFOBJ* SurfaceOfDC(HDC hdc, POINT& origin) {
  ContextPtr dc = hdc ? Contexts().Find<DeviceContext>(hdc) : nullptr;
  if (!dc || !dc->pso) return nullptr;
  origin = {dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y};
  return dc->pso;
}

std::shared_ptr<const void> SurfaceOfBitmap(HBITMAP bitmap, SURFOBJ*& pso) {
  pso = nullptr;
  ObjectPtr object = FindObject(bitmap);
  if (!object || object->type != OBJ_BITMAP) return nullptr;
  auto surface = std::get<BitmapData>(object->data).surface;
  pso = surface->pso;
  return surface;
}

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

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
  if (!pwszDevice || !*pwszDevice) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pwszDriver && winlayer::EqualNoCase(pwszDriver, u"DISPLAY")) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (winlayer::InjectedFailure(pwszDevice, u"CreateDCW")) {
    SetLastError(ERROR_NOT_READY);
    return nullptr;
  }
  try {
    auto dc = std::make_shared<DeviceContext>();
    PDEVMODEW moduleRecord = nullptr;
    bool asked = false;
    // The UI module hears how its CREATEDCPRE ended, with the record it gave, in every case.
    const auto post = [&](HDC hdc) {
      if (asked)
        SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof moduleRecord,
                          moduleRecord ? &moduleRecord : nullptr, 0, nullptr);
    };
    if (!EnablePrinter(*dc, pwszDevice, pdm, moduleRecord, asked)) {
      const DWORD error = GetLastError();
      post(nullptr);
      ReleaseDevice(*dc);
      SetLastError(error ? error : ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
    dc->pen = FindObject(Stock()[BLACK_PEN]);
    dc->brush = FindObject(Stock()[WHITE_BRUSH]);
    dc->font = FindObject(Stock()[SYSTEM_FONT]);
    HDC hdc = reinterpret_cast<HDC>(Contexts().Insert(dc));
    post(hdc);
    return hdc;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return nullptr;
  if (!dc->printer || !lpdm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The driver's device is made again for the new record: between pages of a document too
  // (the driver carries its document over in DrvResetPDEV), never inside a page.
  if (dc->state == DocState::InPage) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return nullptr;
  }
  try {
    PDEVMODEW application = const_cast<PDEVMODEW>(lpdm);
    PDEVMODEW moduleRecord = nullptr;
    const int result = SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof application, &application,
                                         sizeof moduleRecord, &moduleRecord);
    if (result == DOCUMENTEVENT_UNSUPPORTED) moduleRecord = nullptr;
    const auto post = [&] {
      if (result != DOCUMENTEVENT_UNSUPPORTED)
        SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof moduleRecord,
                          moduleRecord ? &moduleRecord : nullptr, 0, nullptr);
    };
    std::vector<BYTE> record;
    if (result == DOCUMENTEVENT_FAILURE || !CopyAnswer(moduleRecord, lpdm, record)) {
      const DWORD error = result == DOCUMENTEVENT_FAILURE ? ERROR_CANCELLED : ERROR_INVALID_PARAMETER;
      post();
      SetLastError(error);
      return nullptr;
    }
    post();
    const PrinterServices& spooler = CurrentPrinterServices();
    if (spooler.jobDevMode && !spooler.jobDevMode(dc->printer, reinterpret_cast<const DEVMODEW*>(record.data())))
      return nullptr;
    DestroyFont(std::move(dc->realized));
    dc->realizedFrom = nullptr;
    // The old device stays until the new one has taken the document over from it.
    DeviceContext old;
    old.fns = dc->fns;
    std::swap(old.hdev, dc->hdev);
    std::swap(old.dhpdev, dc->dhpdev);
    std::swap(old.hsurf, dc->hsurf);
    std::swap(old.pso, dc->pso);
    std::swap(old.hooks, dc->hooks);
    dc->devmode = std::move(record);
    const bool inDoc = dc->state == DocState::InDoc;
    if (!EnableDevice(*dc)) {
      // The DC cannot draw any more; its calls fail from now on.
      const DWORD error = GetLastError();
      ReleasePdev(*dc);
      if (inDoc) {
        // The document dies with its device; the old one hears of it.
        old.state = dc->state;
        old.printer = dc->printer;
        old.jobId = dc->jobId;
        AbortJob(old, hdc);
        old.printer = nullptr;
        dc->state = DocState::Aborted;
      }
      ReleasePdev(old);
      SetLastError(error);
      return nullptr;
    }
    if (auto reset = dc->Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV); reset && old.dhpdev) reset(old.dhpdev, dc->dhpdev);
    ReleasePdev(old);
    return hdc;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI DeleteDC(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  Contexts().Remove(hdc);
  if (dc->state == DocState::InDoc || dc->state == DocState::InPage) AbortJob(*dc, hdc);
  ReleaseDevice(*dc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  const GDIINFO& g = dc->gdi;
  const auto millimetres = [](ULONG v) {
    const LONG s = static_cast<LONG>(v);
    return s < 0 ? static_cast<int>((-static_cast<std::int64_t>(s) + 500) / 1000) : s;
  };
  switch (index) {
    case DRIVERVERSION: return static_cast<int>(g.ulVersion);
    case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
    case HORZSIZE: return millimetres(g.ulHorzSize);
    case VERTSIZE: return millimetres(g.ulVertSize);
    case HORZRES: return static_cast<int>(g.ulHorzRes);
    case VERTRES: return static_cast<int>(g.ulVertRes);
    case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
    case PLANES: return static_cast<int>(g.cPlanes);
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return static_cast<int>(dc->devinfo.cFonts);
    case NUMCOLORS: return g.cBitsPixel > 8 ? -1 : static_cast<int>(g.ulNumColors);
    case TEXTCAPS: return static_cast<int>(g.flTextCaps);
    case CLIPCAPS: return 1;  // clipping to rectangles
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_STRETCHDIB;
    case ASPECTX: return static_cast<int>(g.ulAspectX);
    case ASPECTY: return static_cast<int>(g.ulAspectY);
    case ASPECTXY: return static_cast<int>(g.ulAspectXY);
    case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 0;
    case COLORRES: return 0;
    case PHYSICALWIDTH: return g.szlPhysSize.cx;
    case PHYSICALHEIGHT: return g.szlPhysSize.cy;
    case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
    case VREFRESH: return static_cast<int>(g.ulVRefresh);
    case BLTALIGNMENT: return static_cast<int>(g.ulBltAlignment);
    default: return 0;
  }
}

int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (!lpdi || lpdi->cbSize < static_cast<int>(sizeof(DOCINFOW) - sizeof(DWORD))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (dc->state == DocState::InDoc || dc->state == DocState::InPage) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  try {
    dc->docName = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
    const PrinterServices& spooler = CurrentPrinterServices();
    const DOCINFOW* info = lpdi;
    if (SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_STARTDOC, sizeof info, &info, 0, nullptr) ==
        DOCUMENTEVENT_FAILURE) {
      SetLastError(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    const DWORD job = spooler.startDoc(dc->printer, dc->docName.c_str(), lpdi->lpszOutput, lpdi->lpszDatatype);
    if (job == 0) return SP_ERROR;
    // The job exists: the UI module hands it over before the first byte is drawn.
    LONG jobId = static_cast<LONG>(job);
    SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId, 0, nullptr);
    dc->jobId = job;
    dc->state = DocState::InDoc;
    auto startDoc = dc->Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    if (startDoc && !startDoc(dc->pso, dc->docName.data(), job)) {
      spooler.abort(dc->printer);
      dc->state = DocState::None;
      SetLastError(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    return static_cast<int>(job);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return SP_ERROR;
  }
}

int WINAPI StartPage(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state != DocState::InDoc) {
    SetLastError(dc->state == DocState::Aborted ? ERROR_PRINT_CANCELLED : ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  if (!CurrentPrinterServices().startPage(dc->printer)) {
    AbortJob(*dc, hdc);
    return SP_ERROR;
  }
  auto startPage = dc->Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
  if (startPage && !startPage(dc->pso)) {
    AbortJob(*dc, hdc);
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  dc->state = DocState::InPage;
  return 1;
}

int WINAPI EndPage(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state != DocState::InPage) {
    SetLastError(dc->state == DocState::Aborted ? ERROR_PRINT_CANCELLED : ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  auto sendPage = dc->Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
  SetLastError(ERROR_SUCCESS);
  if (sendPage && !sendPage(dc->pso)) {
    // The driver's reason (a full disk under the spooler) is the application's to report.
    const DWORD error = GetLastError();
    AbortJob(*dc, hdc);
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  if (!CurrentPrinterServices().endPage(dc->printer)) {
    AbortJob(*dc, hdc);
    return SP_ERROR;
  }
  dc->state = DocState::InDoc;
  return 1;
}

int WINAPI EndDoc(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state == DocState::Aborted) {
    dc->state = DocState::None;
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  if (dc->state == DocState::None) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  // A page still open is sent first, as an application that forgot EndPage expects.
  if (dc->state == DocState::InPage && EndPage(hdc) <= 0) {
    dc->state = DocState::None;
    return SP_ERROR;
  }
  auto endDoc = dc->Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  const bool driverOk = !endDoc || endDoc(dc->pso, 0);
  if (!driverOk) {
    LONG job = static_cast<LONG>(dc->jobId);
    SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_ABORTDOC, sizeof job, &job, 0, nullptr);
    CurrentPrinterServices().abort(dc->printer);
  }
  const bool spoolerOk = driverOk && CurrentPrinterServices().endDoc(dc->printer) != FALSE;
  dc->state = DocState::None;
  if (!driverOk || !spoolerOk) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  return 1;
}

int WINAPI AbortDoc(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state == DocState::None) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  if (dc->state != DocState::Aborted) AbortJob(*dc, hdc);
  dc->state = DocState::None;
  return 1;
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return -1;
  if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (dc->printer) {
    DOCEVENT_ESCAPE escape{iEscape, cjInput, const_cast<LPSTR>(lpInData)};
    SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_ESCAPE, sizeof escape, &escape, static_cast<ULONG>(cjOutput),
                      lpOutData);
  }
  // No driver of this layer takes escapes: each is not implemented (0).
  return 0;
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  FontData f;
  f.lf = *lplf;
  f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(NewObject({OBJ_FONT, false, f}));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(NewObject({OBJ_BRUSH, false, BrushData{false, color & 0x00FFFFFF}}));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  const int style = iStyle & PS_STYLE_MASK;
  if (style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Pens wider than any device side draw nothing more; the bound keeps the arithmetic small.
  const LONG width = std::clamp<LONG>(cWidth, 0, kMaxSurfaceSide);
  return static_cast<HPEN>(NewObject({OBJ_PEN, false, PenData{style, width, color & 0x00FFFFFF}}));
}

HGDIOBJ WINAPI GetStockObject(int i) {
  if (i < 0 || i >= kStockCount) return nullptr;
  return Stock()[static_cast<std::size_t>(i)];
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return nullptr;
  ObjectPtr object = FindObject(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (object->type == OBJ_PAL) {
    SetLastError(ERROR_INVALID_PARAMETER);  // palettes go in through SelectPalette
    return nullptr;
  }
  if (object->type == OBJ_BITMAP) {
    // Only a memory DC takes a bitmap, and a bitmap goes into one DC at a time.
    auto& surface = *std::get<BitmapData>(object->data).surface;
    if (!dc->memory || (surface.selectedInto && surface.selectedInto != dc.get())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    ObjectPtr old = std::exchange(dc->bitmap, object);
    if (old) std::get<BitmapData>(old->data).surface->selectedInto = nullptr;
    if (!surface.shared) surface.selectedInto = dc.get();
    UseSurface(*dc, surface.pso);
    return old ? old->handle : nullptr;
  }
  if (object->type == OBJ_REGION) {
    // Selecting a region selects a copy of it as the clip; the result is its kind.
    const int kind = ExtSelectClipRgn(hdc, static_cast<HRGN>(h), RGN_COPY);
    return kind == RGN_ERROR ? nullptr : reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(kind));
  }
  ObjectPtr* slot = object->type == OBJ_PEN ? &dc->pen : object->type == OBJ_BRUSH ? &dc->brush : &dc->font;
  if (dc->recorder) {
    try {
      RecordSelect(*dc, *object);
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  ObjectPtr old = std::exchange(*slot, object);
  return old ? old->handle : nullptr;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  ObjectPtr object = FindObject(ho);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->stock) return TRUE;  // stock objects are never deleted
  // A DC that still has the object selected keeps it alive until it selects another.
  return Objects().Remove(ho) ? TRUE : FALSE;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  if (ObjectPtr o = FindObject(h)) return o->type;
  if (h) {
    if (auto dc = Contexts().Find<DeviceContext>(h)) return dc->recorder ? OBJ_ENHMETADC : dc->memory ? OBJ_MEMDC : OBJ_DC;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  ObjectPtr object = FindObject(static_cast<HGDIOBJ>(h));
  if (c < 0 || (pv && c == 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!object) {
    // A bitmap that LoadImageW made is the window area's picture: 32 bits, top-down.
    SIZE size{};
    if (!winlayer::ui::ImageSize(h, size)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (!pv) return static_cast<int>(sizeof(BITMAP));
    if (static_cast<std::size_t>(c) < sizeof(BITMAP)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const BITMAP bm{0, size.cx, size.cy, size.cx * 4, 1, 32, nullptr};
    std::memcpy(pv, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
  }
  // Logical records are copied as far as the buffer reaches; a bitmap needs a whole BITMAP.
  const auto give = [&](const void* record, std::size_t size) {
    if (!pv) return static_cast<int>(size);
    const std::size_t n = std::min(size, static_cast<std::size_t>(c));
    std::memcpy(pv, record, n);
    return static_cast<int>(n);
  };
  if (object->type == OBJ_FONT) {
    const auto& font = std::get<FontData>(object->data);
    LOGFONTW lf = font.lf;
    if (font.systemFont && !lf.lfHeight) lf.lfHeight = 16;
    return give(&lf, sizeof lf);
  }
  if (object->type == OBJ_PEN) {
    const auto& pen = std::get<PenData>(object->data);
    const LOGPEN lp{static_cast<UINT>(pen.style), POINT{pen.width, 0}, pen.color};
    return give(&lp, sizeof lp);
  }
  if (object->type == OBJ_BRUSH) {
    const auto& brush = std::get<BrushData>(object->data);
    const LOGBRUSH lb{brush.null ? BS_NULL : BS_SOLID, brush.null ? 0 : brush.color, 0};
    return give(&lb, sizeof lb);
  }
  if (object->type == OBJ_REGION) {
    SetLastError(ERROR_INVALID_HANDLE);  // a region has no logical record to give
    return 0;
  }
  if (object->type == OBJ_PAL) {
    // A palette tells its entry count.
    const WORD count = static_cast<WORD>(std::get<PaletteData>(object->data).entries->size());
    return give(&count, sizeof count);
  }
  const BitmapSurface& surface = *std::get<BitmapData>(object->data).surface;
  const SURFOBJ* pso = surface.pso;
  BITMAP bm{};
  bm.bmWidth = pso->sizlBitmap.cx;
  bm.bmHeight = pso->sizlBitmap.cy;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(BitsOf(pso->iBitmapFormat));
  if (surface.dibHeader) {
    // A DIB section's rows are DWORD-aligned and its bits are the caller's.
    bm.bmWidthBytes = static_cast<LONG>((static_cast<std::uint64_t>(bm.bmWidth) * bm.bmBitsPixel + 31) / 32 * 4);
    bm.bmBits = surface.bits.get();
  } else {
    bm.bmWidthBytes = static_cast<LONG>((static_cast<std::uint64_t>(bm.bmWidth) * bm.bmBitsPixel + 15) / 16 * 2);
  }
  if (!pv) return static_cast<int>(sizeof bm);
  if (surface.dibHeader && static_cast<std::size_t>(c) >= sizeof(DIBSECTION)) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = *surface.dibHeader;
    std::copy(std::begin(surface.masks), std::end(surface.masks), ds.dsBitfields);
    std::memcpy(pv, &ds, sizeof ds);
    return static_cast<int>(sizeof ds);
  }
  if (static_cast<std::size_t>(c) < sizeof bm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(pv, &bm, sizeof bm);
  return static_cast<int>(sizeof bm);
}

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

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->brushOrg;
  dc->brushOrg = POINT{x, y};
  return TRUE;
}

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

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (c > 0 && !lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One call draws at most this many characters: more is not a line of text on any page.
  constexpr UINT kMaxTextRun = 1u << 20;
  if (c > kMaxTextRun || (options & ETO_GLYPH_INDEX)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  try {
    if (dc->recorder) {
      if (dc->textAlign & TA_UPDATECP) {
        x = dc->pos.x;
        y = dc->pos.y;
      }
      return RecordText(*dc, x, y, options, lprect, std::u16string_view(lpString ? lpString : u"", c), lpDx);
    }
    Font* font = DcFont(*dc);
    if (!font) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    if (dc->realizedAngled) {
      if (dc->textAlign & TA_UPDATECP) {
        x = dc->pos.x;
        y = dc->pos.y;
      }
      return DrawAngledText(*dc, *font, x, y, options, lprect, std::u16string_view(lpString ? lpString : u"", c), lpDx);
    }
    RECTL rect{};
    if (lprect) rect = Ordered(RECTL{dc->DevX(lprect->left), dc->DevY(lprect->top), dc->DevX(lprect->right),
                                     dc->DevY(lprect->bottom)});
    if (c == 0) {
      if ((options & ETO_OPAQUE) && lprect) return FillDevice(*dc, rect, dc->bkColor, 0xF0, false);
      return TRUE;
    }
    if (dc->textAlign & TA_UPDATECP) {
      x = dc->pos.x;
      y = dc->pos.y;
    }
    std::u16string text(lpString, c);
    TextLayout t = LayOut(*dc, *font, x, y, text, lpDx, (options & ETO_PDY) != 0);

    STROBJ so{};
    so.cGlyphs = c;
    so.flAccel = SO_HORIZONTAL | (lpDx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
    so.rclBkGround = t.box;
    so.pgp = t.positions.data();
    so.pwszOrg = text.data();

    RECTL extra[3]{};
    int n = 0;
    const LONG up = dc->world.eM22 < 0 ? -1 : 1;
    if (font->request.underline) {
      const LONG top = t.baseline + up * font->underlinePosition;
      extra[n++] = Ordered(RECTL{t.startX, top, t.endX, top + up * font->underlineThickness});
    }
    if (font->request.strikeout) {
      const LONG top = t.baseline - up * font->strikeoutPosition;
      extra[n++] = Ordered(RECTL{t.startX, top, t.endX, top + up * font->strikeoutThickness});
    }

    RECTL opaque{};
    bool haveOpaque = false;
    if ((options & ETO_OPAQUE) && lprect) {
      opaque = rect;
      haveOpaque = true;
    } else if (dc->bkMode == OPAQUE) {
      opaque = t.box;
      haveOpaque = true;
    }
    RECTL drawn = t.box;
    if (haveOpaque) drawn = {std::min(drawn.left, opaque.left), std::min(drawn.top, opaque.top),
                             std::max(drawn.right, opaque.right), std::max(drawn.bottom, opaque.bottom)};
    // Glyph images can reach past the background box (italics, accents): the clip then comes
    // from the surface.
    drawn = {drawn.left - font->maxCharWidth, drawn.top - font->ascent, drawn.right + font->maxCharWidth,
             drawn.bottom + font->descent};
    const RECTL visible = Intersect(drawn, (options & ETO_CLIPPED) && lprect ? Intersect(rect, SurfaceBounds(dc->pso))
                                                                             : SurfaceBounds(dc->pso));
    if (IsEmpty(visible)) {
      if (dc->textAlign & TA_UPDATECP) dc->pos.x = x + LogicalWidth(*dc, t.run.width);
      return TRUE;
    }
    CallClip clip(*dc, drawn, (options & ETO_CLIPPED) && lprect ? &rect : nullptr);
    CallBrush fore(dc->textColor, dc->pso, false);
    CallBrush back(dc->bkColor, dc->pso, false);
    POINTL origin{dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y};
    const MIX mix = static_cast<MIX>(dc->rop2 | (dc->rop2 << 8));
    BOOL ok;
    if (dc->Hooked(HOOK_TEXTOUT, INDEX_DrvTextOut))
      ok = dc->Fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(dc->pso, &so, &font->fo, clip.get(), n ? extra : nullptr,
                                                     haveOpaque ? &opaque : nullptr, fore.get(), back.get(), &origin,
                                                     mix);
    else
      ok = EngTextOut(dc->pso, &so, &font->fo, clip.get(), n ? extra : nullptr, haveOpaque ? &opaque : nullptr,
                      fore.get(), back.get(), &origin, mix);
    if (ok && (dc->textAlign & TA_UPDATECP)) dc->pos.x = x + LogicalWidth(*dc, t.run.width);
    return ok;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (c < 0 || !psizl || (c > 0 && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    Font* font = DcFont(*dc);
    if (!font) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    const std::u16string_view text(lpString, static_cast<std::size_t>(c));
    if (dc->realizedAngled) {
      // A turned run is measured along its baseline, in logical units.
      const AngledLayout t = LayOutAngled(*dc, *font, 0, 0, text, nullptr, false);
      psizl->cx = DeviceContext::ClampCoord(std::fabs(t.width));
      psizl->cy = DeviceContext::ClampCoord((font->ascent + font->descent) / dc->realizedScale);
      return TRUE;
    }
    const TextRun run = LayoutText(*font, text);
    psizl->cx = std::abs(LogicalWidth(*dc, run.width));
    psizl->cy = dc->world.eM22 != 0 ? std::abs(DeviceContext::ClampCoord((font->ascent + font->descent) / static_cast<double>(dc->world.eM22)))
                                    : font->ascent + font->descent;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (!lptm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    Font* f = DcFont(*dc);
    if (!f) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    TEXTMETRICW tm{};
    tm.tmHeight = f->ascent + f->descent;
    tm.tmAscent = f->ascent;
    tm.tmDescent = f->descent;
    tm.tmInternalLeading = f->internalLeading;
    tm.tmExternalLeading = f->externalLeading;
    tm.tmAveCharWidth = f->aveCharWidth;
    tm.tmMaxCharWidth = f->maxCharWidth;
    tm.tmWeight = f->weight;
    tm.tmDigitizedAspectX = f->request.resolution.cx;
    tm.tmDigitizedAspectY = f->request.resolution.cy;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = f->request.italic ? 0xFF : 0;
    tm.tmUnderlined = f->request.underline ? 0xFF : 0;
    tm.tmStruckOut = f->request.strikeout ? 0xFF : 0;
    tm.tmPitchAndFamily = static_cast<BYTE>((f->fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                            (f->request.pitchAndFamily & 0xF0));
    tm.tmCharSet = ANSI_CHARSET;
    *lptm = tm;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  Font* f = DcFont(*dc);
  if (!f) return 0;
  const std::u16string& name = f->familyName;
  if (!lpName) return static_cast<int>(name.size() + 1);
  if (c <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(c - 1));
  std::memcpy(lpName, name.data(), n * sizeof(WCHAR));
  lpName[n] = 0;
  return static_cast<int>(n + 1);
}

int WINAPI EnumFontsW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  if (!lpProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  struct Entry {
    std::u16string face;
    const InstalledFont* font;
  };
  std::vector<Entry> entries;
  try {
    const std::u16string wanted = lpLogfont ? std::u16string(lpLogfont) : std::u16string();
    for (const InstalledFont& f : InstalledFonts()) {
      // Face names hold LF_FACESIZE - 1 characters; a longer family is known by its beginning.
      std::u16string face = f.family.substr(0, LF_FACESIZE - 1);
      if (lpLogfont && !winlayer::EqualNoCase(face, wanted)) continue;
      auto same = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return winlayer::EqualNoCase(e.face, face); });
      if (lpLogfont || same == entries.end()) {
        entries.push_back({std::move(face), &f});
        continue;
      }
      // One entry a typeface: its upright style of normal weight where it has one.
      const auto distance = [](const InstalledFont* x) { return (x->italic ? 1000 : 0) + std::abs(x->weight - FW_NORMAL); };
      if (distance(&f) < distance(same->font)) same->font = &f;
    }
    if (!lpLogfont)
      std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return winlayer::ToLower(a.face) < winlayer::ToLower(b.face);
      });
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  int result = 1;
  for (const Entry& e : entries) {
    const InstalledFont& f = *e.font;
    LOGFONTW lf{};
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic ? 1 : 0;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = f.scalable ? OUT_STROKE_PRECIS : OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = f.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH;
    std::copy(e.face.begin(), e.face.end(), lf.lfFaceName);
    TEXTMETRICW tm{};
    tm.tmWeight = f.weight;
    tm.tmItalic = f.italic ? 0xFF : 0;
    tm.tmCharSet = ANSI_CHARSET;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = static_cast<BYTE>((f.fixedPitch ? 0 : TMPF_FIXED_PITCH) | (f.scalable ? TMPF_VECTOR : 0) |
                                            (f.trueType ? TMPF_TRUETYPE : 0));
    const DWORD type = f.trueType ? TRUETYPE_FONTTYPE : f.scalable ? 0 : RASTER_FONTTYPE;
    result = lpProc(&lf, &tm, type, lParam);
    if (!result) break;
  }
  return result;
}

DWORD WINAPI GetFontData(HDC hdc, DWORD dwTable, DWORD dwOffset, PVOID pvBuffer, DWORD cjBuffer) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return static_cast<DWORD>(GDI_ERROR);
  try {
    Font* f = DcFont(*dc);
    std::vector<BYTE> table;
    // The caller's tag has its first letter in the low byte; FreeType's in the high byte.
    const ULONG tag = ((dwTable & 0xFF) << 24) | ((dwTable & 0xFF00) << 8) | ((dwTable >> 8) & 0xFF00) | (dwTable >> 24);
    if (!f || !FontTable(*f, tag, table) || dwOffset > table.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return static_cast<DWORD>(GDI_ERROR);
    }
    const std::size_t available = table.size() - dwOffset;
    if (!pvBuffer || !cjBuffer) return static_cast<DWORD>(available);
    const std::size_t n = std::min<std::size_t>(available, cjBuffer);
    if (n) std::memcpy(pvBuffer, table.data() + dwOffset, n);
    return static_cast<DWORD>(n);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<DWORD>(GDI_ERROR);
  }
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  const ULONG rop3 = (rop >> 16) & 0xFF;
  if (((rop3 >> 2) & 0x33) != (rop3 & 0x33)) {  // reads a source
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL r = Ordered(RECTL{dc->DevX(x), dc->DevY(y), dc->DevX(x + w), dc->DevY(y + h)});
  if (dc->recorder) {
    try {
      RecordPatBlt(*dc, RECTL{x, y, x + w, y + h}, rop);
      return TRUE;
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  const bool usesPattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
  const auto& brush = std::get<BrushData>(dc->brush->data);
  if (usesPattern && brush.null) return TRUE;
  try {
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
      const double scale = std::max(std::hypot(dc->world.eM11, dc->world.eM12), std::hypot(dc->world.eM21, dc->world.eM22));
      const double w = pen.width > 0 ? pen.width : 1.0 / scale;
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
    if (r.right - r.left <= 2 * w || r.bottom - r.top <= 2 * w)
      return FillDevice(*dc, r, pen.color, penRop, false);
    BOOL ok = TRUE;
    const RECTL inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
    if (!brush.null) ok &= FillDevice(*dc, inner, brush.color, 0xF0, true);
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
    dc->pos = {x, y};
    if (dc->recorder) {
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
      const LONG half = w / 2;
      const RECTL bar = y1 == y2 ? RECTL{std::min(x1, x2), Shifted(y1, -half), std::max(x1, x2), Shifted(y1, w - half)}
                                 : RECTL{Shifted(x1, -half), std::min(y1, y2), Shifted(x1, w - half), std::max(y1, y2)};
      return FillDevice(*dc, bar, pen.color, penRop, false);
    }
    CallBrush brush(pen.color, dc->pso, false);
    const MIX mix = static_cast<MIX>(dc->rop2 | (dc->rop2 << 8));
    const bool steep = std::abs(std::int64_t{y2} - y1) > std::abs(std::int64_t{x2} - x1);
    BOOL ok = TRUE;
    // Wide slanted lines: parallel one-pixel lines across the pen's width. Only those that cross
    // the surface are drawn, so a pen as wide as a surface may be costs no more than the surface.
    const RECTL surface = SurfaceBounds(dc->pso);
    for (LONG k = 0; k < w; ++k) {
      const LONG off = k - w / 2;
      const LONG ax = steep ? Shifted(x1, off) : x1, ay = steep ? y1 : Shifted(y1, off);
      const LONG bx = steep ? Shifted(x2, off) : x2, by = steep ? y2 : Shifted(y2, off);
      if (!SegmentMeetsBox(ax, ay, bx, by, surface)) continue;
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

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  if (!lpBits || !lpbmi || iUsage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ULONG format = 0;
  std::shared_ptr<Palette> palette;
  if (SrcWidth == 0 || SrcHeight == 0 || !ReadBitmapInfo(lpbmi, format, palette)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  const WORD bpp = h.biBitCount;
  const LONG width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide || stride * static_cast<std::uint64_t>(height) > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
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
      const LONG top = h.biHeight > 0 ? height - (sy + sh) : sy;
      const RECTL src{sx, top, sx + sw, top + sh};
      CallXlate xlate(palette, SurfacePalette(dc->pso));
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
    LONG dw = dc->DevX(static_cast<double>(xDest) + DestWidth) - dx;
    LONG dh = dc->DevY(static_cast<double>(yDest) + DestHeight) - dy;
    if (dw == 0 || dh == 0) return sh < 0 ? -sh : sh;
    if (sw < 0) {  // a mirrored source is a mirrored destination
      sx += sw;
      sw = -sw;
      dx += dw;
      dw = -dw;
    }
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
      RECTL local{dst.left - od.left, dst.top - od.top, dst.right - od.left, dst.bottom - od.top};
      if (!EngStretchBlt(stretched.pso, picture.pso, nullptr, nullptr, xlate.get(), nullptr, nullptr, &local, &src,
                         nullptr, static_cast<ULONG>(dc->stretchMode)))
        return 0;
      POINTL origin{0, 0};
      CallBrush brush(std::get<BrushData>(dc->brush->data).color, dc->pso, true);
      ok = BitBltToDevice(*dc, stretched.pso, nullptr, od, &origin, brush.get(), rop4);
    }
    return ok ? sh : 0;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc && !FindContext(hdc)) return nullptr;
  HBITMAP initial = DefaultBitmap();
  ObjectPtr bitmap = FindObject(initial);
  if (!bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HDC mem = CreateSurfaceDC(std::get<BitmapData>(bitmap->data).surface->pso, POINT{0, 0});
  if (!mem) return nullptr;
  ContextPtr dc = FindContext(mem);
  dc->memory = true;
  dc->gdi.ulTechnology = DT_RASDISPLAY;
  dc->bitmap = bitmap;
  UseSurface(*dc, std::get<BitmapData>(bitmap->data).surface->pso);
  return mem;
}

HDC WINAPI CreateEnhMetaFileW(HDC hdcRef, LPCWSTR lpFilename, const RECT* lprc, LPCWSTR lpDescription) {
  ContextPtr ref;
  if (hdcRef && !(ref = FindContext(hdcRef))) return nullptr;
  // Two strings, each with its terminator, then one more; longer is no description.
  constexpr std::size_t kMaxDescription = 32768;
  std::u16string description;
  if (lpDescription) {
    std::size_t n = 0;
    while (n + 1 < kMaxDescription && !(lpDescription[n] == 0 && n > 0 && lpDescription[n - 1] == 0)) ++n;
    if (n + 1 >= kMaxDescription) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    description.assign(lpDescription, n + 1);
  }
  if (lpFilename) {
    // The file is made now, as GDI does, so that a path that cannot be written fails here.
    HANDLE file = CreateFileW(lpFilename, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    CloseHandle(file);
  }
  HDC hdc = CreateCompatibleDC(nullptr);
  if (!hdc) return nullptr;
  ContextPtr dc = FindContext(hdc);
  try {
    // The reference device's resolution and size, which the drawing's logical units are: a
    // printer's, or else the screen's.
    if (ref && ref->printer) {
      const POINTL keep = dc->gdi.ptlPhysOffset;
      dc->gdi = ref->gdi;
      dc->gdi.ptlPhysOffset = keep;
      dc->devinfo.lfDefaultFont = ref->devinfo.lfDefaultFont;
    } else {
      dc->gdi.ulHorzRes = static_cast<ULONG>(GetSystemMetrics(SM_CXSCREEN));
      dc->gdi.ulVertRes = static_cast<ULONG>(GetSystemMetrics(SM_CYSCREEN));
    }
    const auto micrometres = [](ULONG size, ULONG res, ULONG dpi) -> LONG {
      const LONG s = static_cast<LONG>(size);
      if (s < 0) return -s;
      if (s > 0) return s * 1000;
      return dpi ? static_cast<LONG>(static_cast<std::int64_t>(res) * 25400 / dpi) : 0;
    };
    const SIZEL pixels{static_cast<LONG>(dc->gdi.ulHorzRes), static_cast<LONG>(dc->gdi.ulVertRes)};
    const SIZEL um{micrometres(dc->gdi.ulHorzSize, dc->gdi.ulHorzRes, dc->gdi.ulLogPixelsX),
                   micrometres(dc->gdi.ulVertSize, dc->gdi.ulVertRes, dc->gdi.ulLogPixelsY)};
    std::optional<RECTL> frame;
    if (lprc) frame = RECTL{lprc->left, lprc->top, lprc->right, lprc->bottom};
    dc->memory = false;  // no bitmap is selected into a metafile DC
    dc->recorder = std::make_unique<emf::Recorder>(pixels, um, frame, std::move(description),
                                                   lpFilename ? std::u16string(lpFilename) : std::u16string());
    return hdc;
  } catch (...) {
    DeleteDC(hdc);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HENHMETAFILE WINAPI CloseEnhMetaFile(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return nullptr;
  if (!dc->recorder) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  try {
    std::vector<BYTE> bytes = dc->recorder->Finish();
    const std::u16string fileName = dc->recorder->fileName();
    DeleteDC(hdc);
    if (!fileName.empty()) {
      HANDLE file = CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return nullptr;
      DWORD written = 0;
      const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      const DWORD error = GetLastError();
      CloseHandle(file);
      if (!ok || written != bytes.size()) {
        SetLastError(ok ? ERROR_WRITE_FAULT : error);
        return nullptr;
      }
    }
    return emf::NewMetafile(std::move(bytes));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI GdiComment(HDC hdc, UINT nSize, const BYTE* lpData) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  // A comment is only kept in a metafile; other devices have nowhere to put it.
  if (!dc->recorder) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if ((nSize && !lpData) || nSize > emf::kMaxMetafileBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    emf::Body b;
    b.Put(static_cast<DWORD>(nSize));
    if (nSize) b.PutBytes({lpData, nSize});
    b.Pad();
    dc->recorder->Add(EMR_GDICOMMENT, b.span());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  ContextPtr dc = FindContext(hdc);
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
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * h.biBitCount + 31) / 32 * 4;
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide || stride * static_cast<std::uint64_t>(height) > kMaxSurfaceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[stride * static_cast<std::uint64_t>(height)]());
    if (!bits) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    BYTE* visible = bits.get();
    DWORD masks[3] = {0, 0, 0};
    if (palette->mode == PAL_BITFIELDS) std::copy(std::begin(palette->masks), std::end(palette->masks), masks);
    HBITMAP bitmap = NewBitmap({width, height}, static_cast<LONG>(stride), format, h.biHeight < 0 ? BMF_TOPDOWN : 0,
                               std::move(palette), std::move(bits));
    if (!bitmap) return nullptr;
    // What GetObjectW reports: the header as given, with the sizes Windows fills in.
    auto& surface = *std::get<BitmapData>(FindObject(bitmap)->data).surface;
    BITMAPINFOHEADER kept = h;
    kept.biSize = sizeof(BITMAPINFOHEADER);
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
  if (((rop3 >> 2) & 0x33) == (rop3 & 0x33)) return PatBlt(hdc, x, y, cx, cy, rop);  // no source read
  ContextPtr dc = FindContext(hdc);
  ContextPtr src = FindContext(hdcSrc);
  if (!dc || !src) return FALSE;
  // Under a world transform the copy is scaled or mirrored like any picture.
  if (dc->Transformed() && !dc->recorder) {
    dc.reset();
    src.reset();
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
  if (wDest == 0 || hDest == 0 || wSrc == 0 || hSrc == 0) return TRUE;
  RECTL srcRect{src->DevX(xoriginSrc), src->DevY(yoriginSrc), src->DevX(xoriginSrc) + wSrc,
                src->DevY(yoriginSrc) + hSrc};
  const RECTL bounds = SurfaceBounds(src->pso);
  if (srcRect.left < bounds.left || srcRect.top < bounds.top || srcRect.right > bounds.right ||
      srcRect.bottom > bounds.bottom || ((ftn.AlphaFormat & AC_SRC_ALPHA) && src->pso->iBitmapFormat != BMF_32BPP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    RECTL dstRect{dc->DevX(xoriginDest), dc->DevY(yoriginDest), dc->DevX(xoriginDest) + wDest,
                  dc->DevY(yoriginDest) + hDest};
    if (IsEmpty(Intersect(dstRect, SurfaceBounds(dc->pso)))) return TRUE;
    CallClip clip(*dc, dstRect, nullptr);
    CallXlate xlate(SurfacePalette(src->pso), SurfacePalette(dc->pso));
    BLENDOBJ blend{ftn};
    if (dc->Hooked(HOOK_ALPHABLEND, INDEX_DrvAlphaBlend))
      return dc->Fn<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend)(dc->pso, src->pso, clip.get(), xlate.get(), &dstRect,
                                                             &srcRect, &blend);
    return EngAlphaBlend(dc->pso, src->pso, clip.get(), xlate.get(), &dstRect, &srcRect, &blend);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// ---- World transforms and clipping -----------------------------------------------------------

namespace {

XFORM Combine(const XFORM& a, const XFORM& b) {  // a, then b
  return {a.eM11 * b.eM11 + a.eM12 * b.eM21, a.eM11 * b.eM12 + a.eM12 * b.eM22,
          a.eM21 * b.eM11 + a.eM22 * b.eM21, a.eM21 * b.eM12 + a.eM22 * b.eM22,
          a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
}

// A transform the DC can take: finite and invertible.
bool Acceptable(const DeviceContext&, const XFORM& x) {
  for (float v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
    if (!std::isfinite(v)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  if (static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21 == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool RecordOrFail(DeviceContext& dc, DWORD type, std::span<const BYTE> body) {
  if (!dc.recorder) return true;
  try {
    dc.recorder->Add(type, body);
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace

int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  if (iMode != static_cast<int>(GM_COMPATIBLE) && iMode != static_cast<int>(GM_ADVANCED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Back to the compatible mode only once the transform is the identity again.
  if (iMode == static_cast<int>(GM_COMPATIBLE) && dc->Transformed()) return 0;
  const int old = dc->graphicsMode;
  dc->graphicsMode = iMode;
  return old;
}

int WINAPI GetGraphicsMode(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->graphicsMode : 0;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (!lpxf || dc->graphicsMode != static_cast<int>(GM_ADVANCED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Acceptable(*dc, *lpxf)) return FALSE;
  if (!RecordOrFail(*dc, EMR_SETWORLDTRANSFORM, emf::Body().Put(*lpxf).span())) return FALSE;
  dc->world = *lpxf;
  return TRUE;
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (!lpxf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpxf = dc->world;
  return TRUE;
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (dc->graphicsMode != static_cast<int>(GM_ADVANCED) || (mode != MWT_IDENTITY && !lpxf) ||
      (mode != MWT_IDENTITY && mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const XFORM identity{1, 0, 0, 1, 0, 0};
  const XFORM given = lpxf ? *lpxf : identity;
  XFORM next = identity;
  if (mode == MWT_LEFTMULTIPLY)
    next = Combine(given, dc->world);
  else if (mode == MWT_RIGHTMULTIPLY)
    next = Combine(dc->world, given);
  if (!Acceptable(*dc, next)) return FALSE;
  if (!RecordOrFail(*dc, EMR_MODIFYWORLDTRANSFORM, emf::Body().Put(given).Put(mode).span())) return FALSE;
  dc->world = next;
  return TRUE;
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return RGN_ERROR;
  if (!RecordOrFail(*dc, EMR_INTERSECTCLIPRECT, emf::Body().Put(RECTL{left, top, right, bottom}).span()))
    return RGN_ERROR;
  try {
    // The rectangle is in logical units (turned with the transform); the clip is kept in
    // surface pixels.
    Region r;
    if (dc->Rotated()) {
      const auto [x0, y0] = dc->DevPoint(left, top);
      const auto [x1, y1] = dc->DevPoint(right, top);
      const auto [x2, y2] = dc->DevPoint(right, bottom);
      const auto [x3, y3] = dc->DevPoint(left, bottom);
      const double xy[] = {x0, y0, x1, y1, x2, y2, x3, y3};
      // Only pixels the DC can reach matter; the limit keeps a far rectangle's rows few.
      const RECTL surface = SurfaceBounds(dc->pso), device = dc->DefaultClipBox();
      r = Region::FromPolygon(xy, RECTL{std::min(surface.left, device.left), std::min(surface.top, device.top),
                                        std::max(surface.right, device.right), std::max(surface.bottom, device.bottom)});
    } else {
      r = Region(Ordered(RECTL{dc->DevX(left), dc->DevY(top), dc->DevX(right), dc->DevY(bottom)}));
    }
    if (dc->clip) r = Region::Combine(r, *dc->clip, RGN_AND);
    dc->clip = std::move(r);
    return dc->clip->Complexity();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  return static_cast<HRGN>(NewObject({OBJ_REGION, false, RegionData{Region(RECTL{x1, y1, x2, y2})}}));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  if (iMode < RGN_AND || iMode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  ObjectPtr dst = FindObject(hrgnDst), a = FindObject(hrgnSrc1);
  ObjectPtr b = iMode == RGN_COPY ? nullptr : FindObject(hrgnSrc2);
  const auto isRegion = [](const ObjectPtr& o) { return o && o->type == OBJ_REGION; };
  if (!isRegion(dst) || !isRegion(a) || (iMode != RGN_COPY && !isRegion(b))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  try {
    Region result = Region::Combine(std::get<RegionData>(a->data).region,
                                    b ? std::get<RegionData>(b->data).region : Region(), iMode);
    Region& target = std::get<RegionData>(dst->data).region;
    target = std::move(result);
    return target.Complexity();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return RGN_ERROR;
  if (mode < RGN_AND || mode > RGN_COPY || (!hrgn && mode != RGN_COPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  ObjectPtr object = hrgn ? FindObject(hrgn) : nullptr;
  if (hrgn && (!object || object->type != OBJ_REGION)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  try {
    if (dc->recorder) {
      // EMR_EXTSELECTCLIPRGN: the region's data (a header and its rectangles), none for NULL.
      emf::Body data;
      if (object) {
        const Region& region = std::get<RegionData>(object->data).region;
        const RECTL bounds = region.Bounds();
        constexpr DWORD kRegionHeader = 32, kRectangles = 1;
        const DWORD count = static_cast<DWORD>(region.rects().size());
        data.Put(kRegionHeader).Put(kRectangles).Put(count).Put(count * DWORD{16}).Put(bounds);
        for (const RECTL& r : region.rects()) data.Put(r);
      }
      emf::Body b;
      b.Put(static_cast<DWORD>(data.size())).Put(static_cast<DWORD>(mode)).PutBytes(data.span());
      dc->recorder->Add(EMR_EXTSELECTCLIPRGN, b.span());
    }
    if (!object) {
      dc->clip.reset();
      return SIMPLEREGION;
    }
    // The region is in device units; the clip in surface pixels.
    Region given = std::get<RegionData>(object->data).region;
    given.Offset(dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y);
    const Region current = dc->clip ? *dc->clip : Region(dc->DefaultClipBox());
    dc->clip = Region::Combine(mode == RGN_COPY ? given : current, given, mode);
    const std::optional<Region> effective = dc->EffectiveClip();
    return effective ? effective->Complexity() : SIMPLEREGION;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return RGN_ERROR;
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  try {
    const std::optional<Region> clip = dc->EffectiveClip();
    const Region area = clip ? Region::Combine(*clip, Region(dc->DefaultClipBox()), RGN_AND) : Region(dc->DefaultClipBox());
    if (area.empty()) {
      *lprect = RECT{0, 0, 0, 0};
      return NULLREGION;
    }
    // The device box in logical units: the bounds of its corners taken back.
    const RECTL box = area.Bounds();
    double l = 0, t = 0, r = 0, b = 0;
    bool first = true;
    for (const auto& [px, py] : {std::pair<double, double>{double(box.left), double(box.top)},
                                 {double(box.right), double(box.top)},
                                 {double(box.right), double(box.bottom)},
                                 {double(box.left), double(box.bottom)}}) {
      const auto [lx, ly] = dc->LogicalPoint(px, py);
      l = first ? lx : std::min(l, lx);
      t = first ? ly : std::min(t, ly);
      r = first ? lx : std::max(r, lx);
      b = first ? ly : std::max(b, ly);
      first = false;
    }
    *lprect = RECT{DeviceContext::ClampCoord(l), DeviceContext::ClampCoord(t), DeviceContext::ClampCoord(r),
                   DeviceContext::ClampCoord(b)};
    return area.Complexity();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

int WINAPI SaveDC(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  // Levels a DC may stack: far beyond any nesting of drawing code, short of exhausting memory.
  constexpr std::size_t kMaxSaveLevels = 4096;
  if (dc->saved.size() >= kMaxSaveLevels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!RecordOrFail(*dc, EMR_SAVEDC, {})) return 0;
  try {
    dc->saved.push_back(SavedState{dc->pen, dc->brush, dc->font, dc->textColor, dc->bkColor, dc->bkMode,
                                   dc->textAlign, dc->rop2, dc->stretchMode, dc->pos, dc->brushOrg,
                                   dc->graphicsMode, dc->world, dc->clip, dc->meta});
    return static_cast<int>(dc->saved.size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  const std::int64_t levels = static_cast<std::int64_t>(dc->saved.size());
  // A level as SaveDC gave it, or a count back from the newest.
  const std::int64_t level = nSavedDC > 0 ? nSavedDC : levels + nSavedDC + 1;
  if (nSavedDC == 0 || level < 1 || level > levels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONG relative = static_cast<LONG>(level - levels - 1);
  if (!RecordOrFail(*dc, EMR_RESTOREDC, emf::Body().Put(relative).span())) return FALSE;
  SavedState state = std::move(dc->saved[static_cast<std::size_t>(level - 1)]);
  dc->saved.resize(static_cast<std::size_t>(level - 1));
  // A metafile records the objects as they are selected again.
  if (dc->recorder) {
    try {
      for (const ObjectPtr& object : {state.pen, state.brush, state.font})
        if (object) RecordSelect(*dc, *object);
    } catch (...) {
    }
  }
  dc->pen = std::move(state.pen);
  dc->brush = std::move(state.brush);
  dc->font = std::move(state.font);
  dc->textColor = state.textColor;
  dc->bkColor = state.bkColor;
  dc->bkMode = state.bkMode;
  dc->textAlign = state.textAlign;
  dc->rop2 = state.rop2;
  dc->stretchMode = state.stretchMode;
  dc->pos = state.pos;
  dc->brushOrg = state.brushOrg;
  dc->graphicsMode = state.graphicsMode;
  dc->world = state.world;
  dc->clip = std::move(state.clip);
  dc->meta = std::move(state.meta);
  return TRUE;
}

}  // extern "C"
