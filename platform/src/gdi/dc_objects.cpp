// GDI objects: pens, brushes, fonts, bitmaps, palettes and regions, their handles and the
// stock objects.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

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

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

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

}  // extern "C"
