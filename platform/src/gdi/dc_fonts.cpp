// The font a DC draws with, realised for its transform, and the font queries.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

TextAngles AnglesOf(const DeviceContext& dc, const LOGFONTW& lf) {
  TextAngles a;
  // Escapement and orientation are in tenths of a degree and are reduced below a full turn: 3700
  // becomes 100, while -900 stays -900 because % keeps the sign.
  a.baseline = lf.lfEscapement % 3600;
  // Only in GM_ADVANCED do glyphs turn independently of the baseline; in other modes they follow
  // the escapement.
  a.glyphs = dc.graphicsMode == static_cast<int>(GM_ADVANCED) ? lf.lfOrientation % 3600 : a.baseline;
  return a;
}
Linear Turned(const XFORM& w, double tenths) {
  // Tenths of a degree are converted to radians: 900 is 90 degrees, or pi/2.
  const double r = tenths / 10.0 * 3.14159265358979323846 / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  // The rotation: x unit to (c, -s), y unit (down) to (s, c); then the world's linear part.
  const double ax = c, ay = -s, bx = s, by = c;
  // The turn is applied first, then the world transform's linear part; its translation plays no
  // part.
  return {w.eM11 * ax + w.eM21 * ay, w.eM11 * bx + w.eM21 * by, w.eM12 * ax + w.eM22 * ay, w.eM12 * bx + w.eM22 * by};
}

Font* DcFont(DeviceContext& dc) {
  // A DC with no font selected takes the stock SYSTEM_FONT.
  if (!dc.font) dc.font = FindObject(Stock()[SYSTEM_FONT]);
  const auto sameWorld = [](const XFORM& a, const XFORM& b) {
    return a.eM11 == b.eM11 && a.eM22 == b.eM22 && a.eM12 == b.eM12 && a.eM21 == b.eM21;
  };
  // The realised font is reused while the selected font object, the linear part of the world
  // transform and the graphics mode stay the same; moving the origin alone does not trigger a new
  // realisation.
  if (dc.realized && dc.realizedFrom == dc.font.get() && sameWorld(dc.realizedWorld, dc.world) &&
      dc.realizedMode == dc.graphicsMode)
    return dc.realized.get();
  // Otherwise the old realisation is destroyed before a new one is made.
  DestroyFont(std::move(dc.realized));
  const auto& data = std::get<FontData>(dc.font->data);
  // The stock system font takes its description from the device's default font.
  const LOGFONTW& lf = data.systemFont ? dc.devinfo.lfDefaultFont : data.lf;
  FontRequest request;
  // The face name is cut at LF_FACESIZE characters when it fills the whole array without a
  // terminator.
  request.face.assign(lf.lfFaceName, winlayer::Length(lf.lfFaceName) < LF_FACESIZE ? winlayer::Length(lf.lfFaceName) : LF_FACESIZE);
  if (data.systemFont && request.face.empty()) request.face = u"System";
  request.height = lf.lfHeight;
  // A negative width is treated as its magnitude.
  request.width = lf.lfWidth < 0 ? -lf.lfWidth : lf.lfWidth;
  request.weight = lf.lfWeight;
  request.italic = lf.lfItalic != 0;
  request.underline = lf.lfUnderline != 0;
  request.strikeout = lf.lfStrikeOut != 0;
  request.pitchAndFamily = lf.lfPitchAndFamily;
  request.resolution = {static_cast<LONG>(dc.gdi.ulLogPixelsX), static_cast<LONG>(dc.gdi.ulLogPixelsY)};
  const TextAngles angles = AnglesOf(dc, lf);
  // A turned transform, or any nonzero escapement or orientation, goes through the turned path
  // below.
  dc.realizedAngled = dc.Rotated() || angles.baseline != 0 || angles.glyphs != 0;
  dc.realizedScale = 1.0;
  if (dc.realizedAngled) {
    // The glyph's units as the turn and the transform map them: the em is sized by the image of
    // its height, and the rest of the map (turn, stretch, mirror, shear) is the glyph's own.
    const Linear g = Turned(dc.world, angles.glyphs);
    // The em is scaled by the length of (g.xy, g.yy), the image of the y unit; dividing the matrix
    // by that length leaves only turn, stretch, mirror and shear in the glyph's matrix.
    const double sy = std::hypot(g.xy, g.yy);
    dc.realizedScale = sy > 0 ? sy : 1.0;
    const LONG h = DeviceContext::ClampCoord(request.height * dc.realizedScale);
    // A nonzero height that scales to 0 is kept as -1 or 1 by its sign, because a height of 0 asks
    // for the default size.
    request.height = h != 0 || request.height == 0 ? h : (request.height < 0 ? -1 : 1);
    // A zero height means 12 points at the DC's vertical resolution: at 96 pixels per inch, -12 *
    // 96 / 72 = -16, which is then scaled.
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
  // If realisation fails, realizedFrom is cleared, so the next call does not reuse the result and
  // tries again.
  dc.realizedFrom = dc.realized ? dc.font.get() : nullptr;
  return dc.realized.get();
}

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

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
    // The cell height is the ascent plus the descent.
    tm.tmHeight = f->ascent + f->descent;
    tm.tmAscent = f->ascent;
    tm.tmDescent = f->descent;
    tm.tmInternalLeading = f->internalLeading;
    tm.tmExternalLeading = f->externalLeading;
    tm.tmAveCharWidth = f->aveCharWidth;
    tm.tmMaxCharWidth = f->maxCharWidth;
    tm.tmWeight = f->weight;
    // The digitised aspect is the resolution the font was realised at.
    tm.tmDigitizedAspectX = f->request.resolution.cx;
    tm.tmDigitizedAspectY = f->request.resolution.cy;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = f->request.italic ? 0xFF : 0;
    tm.tmUnderlined = f->request.underline ? 0xFF : 0;
    tm.tmStruckOut = f->request.strikeout ? 0xFF : 0;
    // TMPF_FIXED_PITCH is set for variable-pitch fonts, because its Windows meaning is the reverse
    // of its name; the family comes from the high nibble of the requested pitch and family.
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
  // With no buffer, the answer is the length needed, including the terminator.
  if (!lpName) return static_cast<int>(name.size() + 1);
  if (c <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The name is cut to fit along with its terminator: with c 4 and a 5-letter name, 3 letters are
  // copied and 4 is returned.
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
      // When a face is given, every installed style of that family is listed; without one, each
      // family appears once.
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
    // Families are sorted by lowercase name; stable_sort keeps the installed order among names
    // that are equal once lowercased.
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
    // The face holds at most LF_FACESIZE - 1 characters, so the zeroed array keeps its terminator.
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
    // The type is TrueType if the font is TrueType, 0 for other scalable fonts, and raster
    // otherwise.
    const DWORD type = f.trueType ? TRUETYPE_FONTTYPE : f.scalable ? 0 : RASTER_FONTTYPE;
    result = lpProc(&lf, &tm, type, lParam);
    // A callback that returns 0 stops the listing; the last callback result is returned, or 1 when
    // nothing was listed.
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
    // An offset past the end of the table fails; an offset equal to the table size leaves 0 bytes
    // available.
    if (!f || !FontTable(*f, tag, table) || dwOffset > table.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return static_cast<DWORD>(GDI_ERROR);
    }
    const std::size_t available = table.size() - dwOffset;
    // A null buffer or a zero size only asks how many bytes there are from the offset to the end
    // of the table.
    if (!pvBuffer || !cjBuffer) return static_cast<DWORD>(available);
    // At most cjBuffer bytes are copied, and their count is returned.
    const std::size_t n = std::min<std::size_t>(available, cjBuffer);
    if (n) std::memcpy(pvBuffer, table.data() + dwOffset, n);
    return static_cast<DWORD>(n);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<DWORD>(GDI_ERROR);
  }
}

}  // extern "C"
