// Playing enhanced metafiles onto any DC (printer, memory, window) through the layer's own
// drawing calls. The player maps the reference device's pixels onto the target rectangle. While
// the metafile's world transform only scales and moves, the player maps every coordinate, font
// and pen width itself and the target draws untransformed; once it turns or shears, the target's
// own world transform carries the whole mapping and the records play in the metafile's units.
// Pens and fonts are therefore kept at their recorded size and scaled whenever they are selected
// or the mapping changes. Every field is read through the checked reader, so a damaged record is
// refused and the rest of the picture still plays.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <win/layer.h>

#include "gdi/emf.h"
#include "gdi/objects.h"

namespace winlayer::gdi::emf {
namespace {

struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};
// The matrix that applies a, then b.
Matrix Then(const Matrix& a, const Matrix& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,
          a.m21 * b.m11 + a.m22 * b.m21, a.m21 * b.m12 + a.m22 * b.m22,
          a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}
Matrix FromXform(const XFORM& x) { return {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }
bool Finite(const XFORM& x) {
  for (float v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
    if (!std::isfinite(v)) return false;
  return true;
}

// Coordinates past this are no drawing on any page; a transform that sends a point there is
// clamped rather than overflowing the integer calls.
constexpr double kMaxCoordinate = 1 << 27;
int Round(double v) { return static_cast<int>(std::lround(std::clamp(v, -kMaxCoordinate, kMaxCoordinate))); }

// Save levels the metafile may push; deeper nesting is refused rather than grown without end.
constexpr std::size_t kMaxSaveDepth = 1024;
constexpr DWORD kStockLimit = DEFAULT_GUI_FONT;

struct Player {
  HDC hdc = nullptr;
  HGDIOBJ* table = nullptr;
  UINT count = 0;
  std::vector<bool> ours;  // which table entries the player made (and so deletes)
  Matrix base;
  Matrix world;
  struct Saved {
    Matrix world;
    HGDIOBJ font;
    std::optional<LOGPEN> pen;
  };
  std::vector<Saved> saved;
  HGDIOBJ font = nullptr;  // the metafile's current font, scaled at each text call
  // The recorded pens of the table's entries and the metafile's current one, at their logical
  // width (none: a stock pen, drawn as it is); the target draws with a copy at the width the
  // mapping gives (a saved state of the DC keeps its own copy alive).
  std::vector<std::optional<LOGPEN>> pens;
  std::optional<LOGPEN> pen;
  HPEN scaledPen = nullptr;
  // A turning or shearing transform is the target DC's to draw: it then carries the whole
  // mapping (the metafile's world, the frame, the DC's own transform) and records play
  // untransformed.
  bool onDevice = false;
  int oldMode = 0;
  XFORM oldWorld{1, 0, 0, 1, 0, 0};
  int savedLevel = 0;  // the target's SaveDC level at the start, restored at the end

  // The target's state, put back when the playback ends.
  bool restore = false;
  HGDIOBJ oldPen = nullptr, oldBrush = nullptr, oldFont = nullptr;
  COLORREF oldText = 0, oldBk = 0;
  int oldBkMode = 0, oldRop2 = 0, oldStretch = 0;
  UINT oldAlign = 0;
  POINT oldPos{};

  Matrix Total() const { return onDevice ? Matrix{} : Then(world, base); }
  POINT Map(double x, double y) const {
    const Matrix m = Total();
    return {Round(x * m.m11 + y * m.m21 + m.dx), Round(x * m.m12 + y * m.m22 + m.dy)};
  }
  double ScaleX() const {
    const Matrix m = Total();
    return std::hypot(m.m11, m.m12);
  }
  double ScaleY() const {
    const Matrix m = Total();
    return std::hypot(m.m21, m.m22);
  }
  // After each change of the metafile's world: a turn goes to the DC, anything else is mapped
  // here as before; the current pen follows the new mapping.
  void ApplyWorld() {
    ApplyTransform();
    SelectPen();
  }
  void ApplyTransform() {
    if (!hdc) return;
    const Matrix whole = Then(world, base);
    const bool turns = whole.m12 != 0 || whole.m21 != 0;
    if (!turns) {
      if (onDevice) {
        SetWorldTransform(hdc, &oldWorld);
        if (oldMode != static_cast<int>(GM_ADVANCED)) {
          ModifyWorldTransform(hdc, nullptr, MWT_IDENTITY);
          SetGraphicsMode(hdc, oldMode);
        }
      }
      onDevice = false;
      return;
    }
    const Matrix own{oldWorld.eM11, oldWorld.eM12, oldWorld.eM21, oldWorld.eM22, oldWorld.eDx, oldWorld.eDy};
    const Matrix m = Then(whole, own);
    const XFORM x{static_cast<FLOAT>(m.m11), static_cast<FLOAT>(m.m12), static_cast<FLOAT>(m.m21),
                  static_cast<FLOAT>(m.m22), static_cast<FLOAT>(m.dx),  static_cast<FLOAT>(m.dy)};
    SetGraphicsMode(hdc, GM_ADVANCED);
    onDevice = SetWorldTransform(hdc, &x) != FALSE;
  }
  void SelectPen() {
    if (!hdc || !pen) return;
    const LONG width = pen->lopnWidth.x <= 0 ? 0 : std::max(1, Round(pen->lopnWidth.x * ScaleX()));
    HPEN made = CreatePen(static_cast<int>(pen->lopnStyle), width, pen->lopnColor);
    if (!made) return;
    SelectObject(hdc, made);
    if (scaledPen) DeleteObject(scaledPen);
    scaledPen = made;
  }
  // A rectangle of the reference device's pixels (a clip region's) in the target's device
  // units: through the frame mapping and the DC's own transform; a turn gives the bounds.
  RECTL ToDevice(const RECTL& r) const {
    const Matrix own{oldWorld.eM11, oldWorld.eM12, oldWorld.eM21, oldWorld.eM22, oldWorld.eDx, oldWorld.eDy};
    const Matrix m = Then(base, own);
    double l = 0, t = 0, rt = 0, b = 0;
    bool first = true;
    for (const auto& [x, y] : {std::pair<double, double>{double(r.left), double(r.top)},
                               {double(r.right), double(r.top)},
                               {double(r.right), double(r.bottom)},
                               {double(r.left), double(r.bottom)}}) {
      const double dx = x * m.m11 + y * m.m21 + m.dx, dy = x * m.m12 + y * m.m22 + m.dy;
      l = first ? dx : std::min(l, dx);
      t = first ? dy : std::min(t, dy);
      rt = first ? dx : std::max(rt, dx);
      b = first ? dy : std::max(b, dy);
      first = false;
    }
    return {Round(l), Round(t), Round(rt), Round(b)};
  }

  void Begin() {
    restore = true;
    // Everything the records change, the clip included, goes back when the playback ends; the
    // clip found now bounds every clip the metafile sets.
    savedLevel = SaveDC(hdc);
    FixMetaRegion(hdc);
    oldMode = GetGraphicsMode(hdc);
    GetWorldTransform(hdc, &oldWorld);
    oldPen = SelectObject(hdc, GetStockObject(BLACK_PEN));
    oldBrush = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    font = GetStockObject(SYSTEM_FONT);
    oldText = SetTextColor(hdc, RGB(0, 0, 0));
    oldBk = SetBkColor(hdc, RGB(255, 255, 255));
    oldBkMode = SetBkMode(hdc, OPAQUE);
    oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    oldRop2 = SetROP2(hdc, R2_COPYPEN);
    oldStretch = SetStretchBltMode(hdc, BLACKONWHITE);
    MoveToEx(hdc, 0, 0, &oldPos);
  }
  void End() {
    if (restore && hdc && savedLevel > 0) RestoreDC(hdc, savedLevel);
    if (restore && hdc) {
      if (oldPen) SelectObject(hdc, oldPen);
      if (oldBrush) SelectObject(hdc, oldBrush);
      if (oldFont) SelectObject(hdc, oldFont);
      SetTextColor(hdc, oldText);
      SetBkColor(hdc, oldBk);
      if (oldBkMode) SetBkMode(hdc, oldBkMode);
      SetTextAlign(hdc, oldAlign);
      if (oldRop2) SetROP2(hdc, oldRop2);
      if (oldStretch) SetStretchBltMode(hdc, oldStretch);
      MoveToEx(hdc, oldPos.x, oldPos.y, nullptr);
    }
    for (UINT i = 1; i < count; ++i)
      if (ours[i] && table[i]) {
        DeleteObject(table[i]);
        table[i] = nullptr;
      }
    if (scaledPen) DeleteObject(scaledPen);
    scaledPen = nullptr;
  }

  bool Play(std::span<const BYTE> record);

 private:
  bool Fail() {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bool SlotFor(DWORD index) const { return index != 0 && index < count; }
  void Put(DWORD index, HGDIOBJ object) {
    if (ours[index] && table[index]) DeleteObject(table[index]);
    table[index] = object;
    ours[index] = true;
    if (index < pens.size()) pens[index].reset();
  }
  bool Bitmap(const RecordReader& r, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, LONG xSrc, LONG ySrc,
              LONG cxSrc, LONG cySrc, std::vector<BYTE>& info, const BYTE*& bits) const;
  bool Text(const RecordReader& r);
};

// The bitmap of a record: its header and colour table inside cbBmi, the rows it describes
// inside cbBits, the source rectangle inside the picture.
bool Player::Bitmap(const RecordReader& r, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, LONG xSrc,
                    LONG ySrc, LONG cxSrc, LONG cySrc, std::vector<BYTE>& info, const BYTE*& bits) const {
  auto bmi = r.Bytes(offBmi, cbBmi);
  auto data = r.Bytes(offBits, cbBits);
  if (!bmi || !data || cbBmi < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, bmi->data(), sizeof h);
  if (h.biSize < sizeof h || h.biSize > cbBmi || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return false;
  std::size_t table = 0;
  if (h.biBitCount <= 8) {
    const std::size_t most = std::size_t{1} << std::min<WORD>(h.biBitCount, 8);
    table = 4 * (h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, most) : most);
  } else if (h.biCompression == BI_BITFIELDS) {
    table = 12;
  }
  if (cbBmi - h.biSize < table) return false;
  const std::uint64_t width = static_cast<std::uint64_t>(h.biWidth);
  const std::uint64_t height = static_cast<std::uint64_t>(h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight);
  const std::uint64_t stride = (width * h.biBitCount + 31) / 32 * 4;
  if (stride * height > cbBits) return false;
  const auto inside = [](LONG from, LONG extent, std::uint64_t size) {
    const std::int64_t a = from, b = static_cast<std::int64_t>(from) + extent;
    return std::min(a, b) >= 0 && static_cast<std::uint64_t>(std::max(a, b)) <= size;
  };
  if (!inside(xSrc, cxSrc, width) || !inside(ySrc, cySrc, height)) return false;
  info.assign(bmi->begin(), bmi->end());
  bits = data->data();
  return true;
}

bool Player::Text(const RecordReader& r) {
  // EMR_EXTTEXTOUTW: bounds, graphics mode, scales, then the text record.
  constexpr std::size_t kText = 36;
  POINTL ref{};
  DWORD nChars = 0, offString = 0, options = 0, offDx = 0;
  RECTL rect{};
  if (!r.Get(kText, ref) || !r.Get(kText + 8, nChars) || !r.Get(kText + 12, offString) ||
      !r.Get(kText + 16, options) || !r.Get(kText + 20, rect) || !r.Get(kText + 36, offDx))
    return Fail();
  if (nChars > r.size() / 2) return Fail();
  auto text = r.Bytes(offString, std::size_t{nChars} * 2);
  if (!text) return Fail();
  std::u16string chars(nChars, u'\0');
  std::memcpy(chars.data(), text->data(), text->size());
  std::vector<INT> dx;
  const bool pdy = (options & ETO_PDY) != 0;
  if (offDx && nChars) {
    const std::size_t n = std::size_t{nChars} * (pdy ? 2 : 1);
    auto d = r.Bytes(offDx, n * 4);
    if (!d) return Fail();
    dx.resize(n);
    std::memcpy(dx.data(), d->data(), n * 4);
    const double sx = ScaleX(), sy = ScaleY();
    for (std::size_t i = 0; i < n; ++i) dx[i] = Round(dx[i] * (pdy && i % 2 ? sy : sx));
  }
  const POINT at = Map(ref.x, ref.y);
  RECT mapped{};
  const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
  if (hasRect) {
    const POINT a = Map(rect.left, rect.top), b = Map(rect.right, rect.bottom);
    mapped = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  // The font at the size the transform gives it.
  HGDIOBJ scaled = nullptr;
  LOGFONTW lf{};
  if (font && GetObjectW(font, sizeof lf, &lf) == sizeof lf && lf.lfHeight != 0) {
    lf.lfHeight = Round(lf.lfHeight * ScaleY());
    lf.lfWidth = Round(lf.lfWidth * ScaleX());
    if (lf.lfHeight == 0) lf.lfHeight = 1;
    scaled = CreateFontIndirectW(&lf);
  }
  HGDIOBJ previous = scaled ? SelectObject(hdc, scaled) : nullptr;
  const BOOL ok = ExtTextOutW(hdc, at.x, at.y, options & (ETO_OPAQUE | ETO_CLIPPED | ETO_PDY), hasRect ? &mapped : nullptr,
                              chars.data(), nChars, dx.empty() ? nullptr : dx.data());
  if (previous) SelectObject(hdc, previous);
  if (scaled) DeleteObject(scaled);
  return ok != FALSE;
}

bool Player::Play(std::span<const BYTE> record) {
  const RecordReader r(record);
  DWORD type = 0;
  if (!r.Get(0, type)) return Fail();
  DWORD a = 0;
  const auto dword = [&](std::size_t offset) {
    DWORD v = 0;
    return r.Get(offset, v) ? std::optional<DWORD>(v) : std::nullopt;
  };
  switch (type) {
    case EMR_HEADER:
    case EMR_EOF:
    case EMR_GDICOMMENT:
      return true;
    case EMR_SETTEXTCOLOR:
      if (!r.Get(8, a)) return Fail();
      return SetTextColor(hdc, a) != CLR_INVALID || Fail();
    case EMR_SETBKCOLOR:
      if (!r.Get(8, a)) return Fail();
      return SetBkColor(hdc, a) != CLR_INVALID || Fail();
    case EMR_SETBKMODE:
      if (!r.Get(8, a)) return Fail();
      return SetBkMode(hdc, static_cast<int>(a)) != 0 || Fail();
    case EMR_SETTEXTALIGN:
      if (!r.Get(8, a)) return Fail();
      SetTextAlign(hdc, a);
      return true;
    case EMR_SETROP2:
      if (!r.Get(8, a)) return Fail();
      return SetROP2(hdc, static_cast<int>(a)) != 0 || Fail();
    case EMR_SETSTRETCHBLTMODE:
      if (!r.Get(8, a)) return Fail();
      return SetStretchBltMode(hdc, static_cast<int>(a)) != 0 || Fail();
    case EMR_MOVETOEX:
    case EMR_LINETO: {
      POINTL p{};
      if (!r.Get(8, p)) return Fail();
      const POINT q = Map(p.x, p.y);
      return (type == EMR_MOVETOEX ? MoveToEx(hdc, q.x, q.y, nullptr) : LineTo(hdc, q.x, q.y)) || Fail();
    }
    case EMR_RECTANGLE: {
      RECTL box{};
      if (!r.Get(8, box)) return Fail();
      const POINT p = Map(box.left, box.top), q = Map(box.right, box.bottom);
      return Rectangle(hdc, std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)) || Fail();
    }
    case EMR_SAVEDC:
      if (saved.size() >= kMaxSaveDepth) return Fail();
      if (SaveDC(hdc) == 0) return false;
      saved.push_back({world, font, pen});
      return true;
    case EMR_RESTOREDC: {
      LONG relative = 0;
      if (!r.Get(8, relative) || relative >= 0 || static_cast<std::size_t>(-static_cast<std::int64_t>(relative)) > saved.size())
        return Fail();
      if (!RestoreDC(hdc, relative)) return false;
      saved.resize(saved.size() - static_cast<std::size_t>(-static_cast<std::int64_t>(relative)) + 1);
      world = saved.back().world;
      font = saved.back().font;
      pen = saved.back().pen;
      saved.pop_back();
      ApplyWorld();
      return true;
    }
    case EMR_INTERSECTCLIPRECT: {
      RECTL clip{};
      if (!r.Get(8, clip)) return Fail();
      const POINT p = Map(clip.left, clip.top), q = Map(clip.right, clip.bottom);
      return IntersectClipRect(hdc, std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)) !=
                 RGN_ERROR ||
             Fail();
    }
    case EMR_EXTSELECTCLIPRGN: {
      // The region's rectangles are the reference device's pixels.
      DWORD cbData = 0, mode = 0;
      if (!r.Get(8, cbData) || !r.Get(12, mode) || mode < RGN_AND || mode > RGN_COPY) return Fail();
      if (cbData == 0) {
        if (mode != RGN_COPY) return Fail();
        return SelectClipRgn(hdc, nullptr) != RGN_ERROR || Fail();
      }
      constexpr std::size_t kData = 16, kRegionHeader = 32;
      DWORD headerSize = 0, kind = 0, count = 0;
      if (cbData < kRegionHeader || !r.Bytes(kData, cbData) || !r.Get(kData, headerSize) || !r.Get(kData + 4, kind) ||
          !r.Get(kData + 8, count) || headerSize != kRegionHeader || kind != 1 ||
          count > (cbData - kRegionHeader) / sizeof(RECTL))
        return Fail();
      std::vector<RECTL> rects(count);
      for (DWORD i = 0; i < count; ++i) {
        RECTL one{};
        if (!r.Get(kData + kRegionHeader + std::size_t{i} * sizeof(RECTL), one)) return Fail();
        rects[i] = ToDevice(one);
      }
      return ClipToDeviceRects(hdc, rects, static_cast<int>(mode)) || Fail();
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      XFORM x{};
      if (!r.Get(8, x) || !Finite(x)) return Fail();
      if (type == EMR_SETWORLDTRANSFORM) {
        world = FromXform(x);
        ApplyWorld();
        return true;
      }
      auto mode = dword(32);
      if (!mode) return Fail();
      if (*mode == MWT_IDENTITY)
        world = Matrix{};
      else if (*mode == MWT_LEFTMULTIPLY)
        world = Then(FromXform(x), world);
      else if (*mode == MWT_RIGHTMULTIPLY)
        world = Then(world, FromXform(x));
      else
        return Fail();
      ApplyWorld();
      return true;
    }
    case EMR_SELECTOBJECT: {
      if (!r.Get(8, a)) return Fail();
      HGDIOBJ object = nullptr;
      if (a & ENHMETA_STOCK_OBJECT) {
        const DWORD stock = a & ~ENHMETA_STOCK_OBJECT;
        if (stock > kStockLimit || stock == DEFAULT_PALETTE || stock == 9) return Fail();
        object = GetStockObject(static_cast<int>(stock));
      } else if (SlotFor(a)) {
        object = table[a];
      }
      if (!object) return Fail();
      // A font is selected as it is and scaled to the transform at each text call.
      if (GetObjectType(object) == OBJ_FONT) font = object;
      if (GetObjectType(object) == OBJ_PEN && restore) {
        // During a playback the target draws a copy at the width the mapping gives.
        if ((a & ENHMETA_STOCK_OBJECT) || a >= pens.size() || !pens[a]) {
          pen.reset();
        } else {
          pen = pens[a];
          SelectPen();
          return true;
        }
      }
      return SelectObject(hdc, object) != nullptr || Fail();
    }
    case EMR_DELETEOBJECT: {
      if (!r.Get(8, a) || !SlotFor(a) || !table[a]) return Fail();
      if (font == table[a]) font = GetStockObject(SYSTEM_FONT);
      if (ours[a]) DeleteObject(table[a]);
      table[a] = nullptr;
      ours[a] = false;
      if (a < pens.size()) pens[a].reset();
      return true;
    }
    case EMR_CREATEPEN: {
      DWORD index = 0, style = 0;
      POINTL width{};
      COLORREF color = 0;
      if (!r.Get(8, index) || !r.Get(12, style) || !r.Get(16, width) || !r.Get(24, color) || !SlotFor(index))
        return Fail();
      // Kept at its logical width: the mapping at the time it is drawn decides its width.
      const LOGPEN logical{style & PS_STYLE_MASK, {width.x <= 0 ? 0 : width.x, 0}, color};
      HPEN made = CreatePen(static_cast<int>(logical.lopnStyle), static_cast<int>(logical.lopnWidth.x), color);
      if (!made) return false;
      Put(index, made);
      if (index < pens.size()) pens[index] = logical;
      return true;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      DWORD index = 0, style = 0;
      COLORREF color = 0;
      if (!r.Get(8, index) || !r.Get(12, style) || !r.Get(16, color) || !SlotFor(index)) return Fail();
      HGDIOBJ brush = nullptr;
      if (style == BS_NULL) {
        if (ours[index] && table[index]) DeleteObject(table[index]);
        table[index] = GetStockObject(NULL_BRUSH);
        ours[index] = false;
        if (index < pens.size()) pens[index].reset();
        return true;
      }
      // Hatched and pattern brushes are drawn in their colour: the layer fills solid only.
      brush = CreateSolidBrush(color);
      if (!brush) return false;
      Put(index, brush);
      return true;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      DWORD index = 0;
      LOGFONTW lf{};
      if (!r.Get(8, index) || !r.Get(12, lf) || !SlotFor(index)) return Fail();
      lf.lfFaceName[LF_FACESIZE - 1] = 0;
      HFONT f = CreateFontIndirectW(&lf);
      if (!f) return false;
      Put(index, f);
      return true;
    }
    case EMR_EXTTEXTOUTW:
      return Text(r);
    case EMR_BITBLT: {
      LONG x = 0, y = 0, cx = 0, cy = 0, xSrc = 0, ySrc = 0;
      DWORD rop = 0, usage = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
      if (!r.Get(24, x) || !r.Get(28, y) || !r.Get(32, cx) || !r.Get(36, cy) || !r.Get(40, rop) ||
          !r.Get(44, xSrc) || !r.Get(48, ySrc) || !r.Get(80, usage) || !r.Get(84, offBmi) || !r.Get(88, cbBmi) ||
          !r.Get(92, offBits) || !r.Get(96, cbBits))
        return Fail();
      const POINT p = Map(x, y), q = Map(static_cast<double>(x) + cx, static_cast<double>(y) + cy);
      if (cbBmi == 0) return PatBlt(hdc, p.x, p.y, q.x - p.x, q.y - p.y, rop) || Fail();
      std::vector<BYTE> info;
      const BYTE* bits = nullptr;
      if (!Bitmap(r, offBmi, cbBmi, offBits, cbBits, xSrc, ySrc, cx, cy, info, bits)) return Fail();
      return StretchDIBits(hdc, p.x, p.y, q.x - p.x, q.y - p.y, xSrc, ySrc, cx, cy, bits,
                           reinterpret_cast<const BITMAPINFO*>(info.data()), usage, rop) != 0 || Fail();
    }
    case EMR_STRETCHDIBITS: {
      LONG x = 0, y = 0, xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0, cx = 0, cy = 0;
      DWORD offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, usage = 0, rop = 0;
      if (!r.Get(24, x) || !r.Get(28, y) || !r.Get(32, xSrc) || !r.Get(36, ySrc) || !r.Get(40, cxSrc) ||
          !r.Get(44, cySrc) || !r.Get(48, offBmi) || !r.Get(52, cbBmi) || !r.Get(56, offBits) || !r.Get(60, cbBits) ||
          !r.Get(64, usage) || !r.Get(68, rop) || !r.Get(72, cx) || !r.Get(76, cy))
        return Fail();
      std::vector<BYTE> info;
      const BYTE* bits = nullptr;
      if (!Bitmap(r, offBmi, cbBmi, offBits, cbBits, xSrc, ySrc, cxSrc, cySrc, info, bits)) return Fail();
      const POINT p = Map(x, y), q = Map(static_cast<double>(x) + cx, static_cast<double>(y) + cy);
      if (p.x == q.x || p.y == q.y) return true;  // nothing left to draw at this scale
      return StretchDIBits(hdc, p.x, p.y, q.x - p.x, q.y - p.y, xSrc, ySrc, cxSrc, cySrc, bits,
                           reinterpret_cast<const BITMAPINFO*>(info.data()), usage, rop) != 0 || Fail();
    }
    default:
      // Records the layer does not draw (clipping, palettes, paths, ...) are passed over, as
      // a device that cannot do them would.
      return true;
  }
}

// The mapping of the picture's frame onto rect: reference-device pixels to the target's
// logical units. A frame or device size of zero falls back on the bounds, then on no scaling.
Matrix BaseFor(std::span<const BYTE> metafile, const RECT& rect) {
  ENHMETAHEADER h{};
  std::memcpy(&h, metafile.data(), std::min(metafile.size(), sizeof h));
  DWORD headerSize = 0;
  std::memcpy(&headerSize, metafile.data() + 4, 4);
  if (headerSize < kHeaderExt2) h.szlMicrometers = {0, 0};
  double left = h.rclBounds.left, top = h.rclBounds.top;
  double width = static_cast<double>(h.rclBounds.right) - h.rclBounds.left + 1;
  double height = static_cast<double>(h.rclBounds.bottom) - h.rclBounds.top + 1;
  // Hundredths of a millimetre per reference pixel.
  const double umX = h.szlMicrometers.cx > 0 ? h.szlMicrometers.cx : h.szlMillimeters.cx * 1000.0;
  const double umY = h.szlMicrometers.cy > 0 ? h.szlMicrometers.cy : h.szlMillimeters.cy * 1000.0;
  const double frameWidth = static_cast<double>(h.rclFrame.right) - h.rclFrame.left;
  const double frameHeight = static_cast<double>(h.rclFrame.bottom) - h.rclFrame.top;
  if (umX > 0 && umY > 0 && h.szlDevice.cx > 0 && h.szlDevice.cy > 0 && frameWidth > 0 && frameHeight > 0) {
    const double pxX = h.szlDevice.cx / (umX / 10), pxY = h.szlDevice.cy / (umY / 10);
    left = h.rclFrame.left * pxX;
    top = h.rclFrame.top * pxY;
    width = frameWidth * pxX;
    height = frameHeight * pxY;
  }
  Matrix m;
  const double w = static_cast<double>(rect.right) - rect.left, hgt = static_cast<double>(rect.bottom) - rect.top;
  m.m11 = width > 0 ? w / width : 1;
  m.m22 = height > 0 ? hgt / height : 1;
  m.dx = rect.left - left * m.m11;
  m.dy = rect.top - top * m.m22;
  return m;
}

// PlayEnhMetaFileRecord finds the playback an enumeration runs through its handle table.
std::mutex playersMutex;
std::unordered_map<const void*, Player*>& Players() {
  static std::unordered_map<const void*, Player*> players;
  return players;
}

struct Registration {
  const void* key;
  Registration(const void* k, Player* p) : key(k) {
    std::lock_guard lock(playersMutex);
    Players()[k] = p;
  }
  ~Registration() {
    std::lock_guard lock(playersMutex);
    Players().erase(key);
  }
};

BOOL Enumerate(HDC hdc, HENHMETAFILE hmf, ENHMFENUMPROC proc, LPVOID param, const RECT* rect) {
  auto m = FindMetafile(hmf);
  if (!m) return FALSE;
  if (hdc && !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::span<const BYTE> bytes(m->bytes);
    WORD handles = 0;
    std::memcpy(&handles, bytes.data() + offsetof(ENHMETAHEADER, nHandles), sizeof handles);
    std::vector<HGDIOBJ> table(std::max<std::size_t>(handles, 1), nullptr);
    table[0] = reinterpret_cast<HGDIOBJ>(hmf);
    Player player;
    player.hdc = hdc;
    player.table = table.data();
    player.count = static_cast<UINT>(table.size());
    player.ours.assign(table.size(), false);
    player.pens.assign(table.size(), std::nullopt);
    if (hdc) {
      player.base = BaseFor(bytes, *rect);
      player.Begin();
    }
    Registration registration(table.data(), &player);
    BOOL result = TRUE;
    for (std::span<const BYTE> record : Records(bytes)) {
      const auto* r = reinterpret_cast<const ENHMETARECORD*>(record.data());
      if (proc) {
        if (!proc(hdc, reinterpret_cast<HANDLETABLE*>(table.data()), r, static_cast<int>(table.size()),
                  reinterpret_cast<LPARAM>(param))) {
          result = FALSE;
          break;
        }
      } else if (!player.Play(record)) {
        result = FALSE;  // one record failed; the others still draw
      }
    }
    const DWORD error = GetLastError();
    player.End();
    if (!result) SetLastError(error);
    return result;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace
}  // namespace winlayer::gdi::emf

using namespace winlayer::gdi::emf;

extern "C" {

BOOL WINAPI PlayEnhMetaFile(HDC hdc, HENHMETAFILE hmf, const RECT* lprect) {
  if (!hdc || !lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (GetObjectType(hdc) == 0) return FALSE;
  return Enumerate(hdc, hmf, nullptr, nullptr, lprect);
}

BOOL WINAPI EnumEnhMetaFile(HDC hdc, HENHMETAFILE hmf, ENHMFENUMPROC proc, LPVOID param, const RECT* lpRect) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hdc && GetObjectType(hdc) == 0) return FALSE;
  return Enumerate(hdc, hmf, proc, param, lpRect);
}

BOOL WINAPI PlayEnhMetaFileRecord(HDC hdc, LPHANDLETABLE pht, const ENHMETARECORD* pmr, UINT cht) {
  if (!hdc || !pht || !pmr || cht == 0 || pmr->nSize < kRecordHead || pmr->nSize % 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::span<const BYTE> record(reinterpret_cast<const BYTE*>(pmr), pmr->nSize);
  Player* running = nullptr;
  {
    std::lock_guard lock(playersMutex);
    auto it = Players().find(pht);
    if (it != Players().end() && it->second->hdc == hdc) running = it->second;
  }
  if (running) return running->Play(record) ? TRUE : FALSE;
  // Outside an enumeration: the record plays untransformed, its objects in the caller's table.
  try {
    Player once;
    once.hdc = hdc;
    once.table = pht->objectHandle;
    once.count = cht;
    once.ours.assign(cht, false);
    return once.Play(record) ? TRUE : FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
