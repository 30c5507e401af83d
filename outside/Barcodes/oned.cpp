// Barcode1d: one-dimensional symbols.
//
//   BOOL pdrel_GetBarCodeSize(0, subtype, const RECT* rectangle, value, direction, writeText,
//                             minimalBar, minimalSpace, ratio, quietZone, 0, int* width,
//                             int* height, int* err)
//       TRUE with the symbol's width and height in pixels less one each.
//   HGLOBAL pdrel_WriteBarCodeToRectangle(bitmap, subtype, rectangle, value, direction,
//                                         writeText, minimalBar, minimalSpace, ratio,
//                                         quietZone, 0, int* err)
//
// The value is a terminated byte text. A module of a bar is minimalBar pixels wide, one of a
// space minimalSpace pixels (1-99 each); in the two-width symbologies a wide element is
// ratio / 2 times its narrow width (ratio 1-99, at least one pixel wider than narrow). The
// quiet zone (0-99 pixels) surrounds the symbol; with writeText the symbol's text stands in a
// line of quietZone + 8 pixels, a quiet zone below the bars. The symbol's full height less one
// is the rectangle's bottom (directions 0 and 1) or right (2 and 3); 0 there gives bars of
// 50 narrow bars. Directions: 0 as is, 1 a half turn, 2 a quarter turn clockwise, 3 three.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zint.h>

#include "symbol.h"

namespace {

using namespace barcodes;

struct Symbology {
  int zint;
  bool twoWidths;  // elements are narrow or wide, and the ratio sets the wide ones
  // EAN: the value is exactly this many digits (the check digit is added), or one more with
  // its check digit, which must be right; 0 for symbologies without a fixed length.
  int digits = 0;
  int zintWithCheck = 0;
};

// Subtypes 0-11, each the symbology the Barcode page names for it (its type list and its
// "cannot be written as" messages).
constexpr Symbology kSubtypes[] = {
    {BARCODE_CODE39, true},           {BARCODE_EXCODE39, true},   {BARCODE_CODE128, false},
    {BARCODE_EANX, false, 7, BARCODE_EANX_CHK}, {BARCODE_EANX, false, 12, BARCODE_EANX_CHK},
    {BARCODE_UPCA, false},            {BARCODE_UPCE, false},      {BARCODE_C25INTER, true},
    {BARCODE_CODABAR, true},          {BARCODE_CODE93, false},    {BARCODE_POSTNET, false},
    {BARCODE_GS1_128, false},
};

// Longer values are refused before zint sees them; no symbology here holds more.
constexpr std::size_t kMaxValueBytes = 256;
constexpr int kDefaultBarModules = 50;
constexpr int kTextExtra = 8;

int QuarterTurns(int direction) { return direction == 1 ? 2 : direction == 2 ? 1 : direction; }

// Paints the text centred into a band of the drawing, as one box per dark pixel run.
bool AddText(const std::string& utf8, std::int64_t left, std::int64_t top, std::int64_t width, int lineHeight,
             Drawing& d) {
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wideLength <= 0) return true;
  std::u16string text(static_cast<std::size_t>(wideLength), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), wideLength);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -lineHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, section);
  PatBlt(dc, 0, 0, static_cast<int>(width), lineHeight, WHITENESS);
  LOGFONTW lf{};
  lf.lfHeight = -lineHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfQuality = NONANTIALIASED_QUALITY;
  std::memcpy(lf.lfFaceName, u"Arial", sizeof u"Arial");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT band{0, 0, static_cast<LONG>(width), lineHeight};
  DrawTextW(dc, text.c_str(), wideLength, &band, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  const std::int64_t stride = (width * 3 + 3) / 4 * 4;
  const auto* pixels = static_cast<const BYTE*>(bits);
  for (int y = 0; y < lineHeight; ++y) {
    const BYTE* row = pixels + y * stride;
    for (std::int64_t x = 0; x < width;) {
      auto dark = [&](std::int64_t i) { return row[3 * i] + row[3 * i + 1] + row[3 * i + 2] < 3 * 128; };
      if (!dark(x)) { ++x; continue; }
      std::int64_t end = x;
      while (end < width && dark(end)) ++end;
      d.boxes.push_back({left + x, top + y, left + end, top + y + 1});
      x = end;
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(section);
  DeleteDC(dc);
  return true;
}

int Make(int subtype, const RECT* rectangle, const char* value, int direction, int writeText, int minimalBar,
         int minimalSpace, int ratio, int quietZone, bool paintText, Drawing& d) {
  if (subtype < 0 || subtype >= static_cast<int>(std::size(kSubtypes)) || direction < 0 || direction > 3 ||
      minimalBar < 1 || minimalBar > 99 || minimalSpace < 1 || minimalSpace > 99 || ratio < 1 || ratio > 99 ||
      quietZone < 0 || quietZone > 99)
    return kBadArgument;
  if (!value) return kBadValue;
  const std::size_t length = strnlen(value, kMaxValueBytes + 1);
  if (length > kMaxValueBytes) return kTooLong1D;
  const Symbology& s = kSubtypes[subtype];
  int symbology = s.zint;
  if (s.digits) {
    if (length == static_cast<std::size_t>(s.digits) + 1) {
      symbology = s.zintWithCheck;
    } else if (length != static_cast<std::size_t>(s.digits)) {
      return kTooLong1D;  // zint would quietly make another symbol of another length
    }
  }
  Matrix m;
  const int e = Encode({.symbology = symbology}, reinterpret_cast<const unsigned char*>(value),
                       static_cast<int>(length), kTooLong1D, m);
  if (e != kOk) return e;

  // Element widths first, over the modules dark in any row: a run of dark modules is a bar, of
  // light ones a space. Each column's left edge follows from its element.
  std::vector<std::int64_t> left(static_cast<std::size_t>(m.columns) + 1);
  const auto darkAnywhere = [&](int c) {
    for (int r = 0; r < m.rows; ++r)
      if (m.dark[r][c]) return true;
    return false;
  };
  std::int64_t x = quietZone;
  for (int c = 0; c < m.columns;) {
    const bool dark = darkAnywhere(c);
    int end = c;
    while (end < m.columns && darkAnywhere(end) == dark) ++end;
    const std::int64_t narrow = dark ? minimalBar : minimalSpace;
    std::int64_t w = narrow * (end - c);
    if (s.twoWidths && end - c > 1) w = std::max<std::int64_t>(narrow * ratio / 2, narrow + 1);
    for (int i = c; i < end; ++i) left[i] = x + w * (i - c) / (end - c);
    x += w;
    c = end;
  }
  left[m.columns] = x;
  d.width = x + quietZone;

  const std::int64_t textBand = writeText ? std::int64_t{quietZone} + quietZone + kTextExtra : 0;
  const LONG given = !rectangle ? 0 : (direction <= 1 ? rectangle->bottom : rectangle->right);
  if (given < 0) return kBadArgument;
  d.height = given > 0 ? std::int64_t{given} + 1
                       : 2 * std::int64_t{quietZone} + std::int64_t{kDefaultBarModules} * minimalBar + textBand;
  const std::int64_t barHeight = d.height - 2 * std::int64_t{quietZone} - textBand;
  if (barHeight < m.rows || d.width > kMaxSide || d.height > kMaxSide) return kBadArgument;
  // The rows share the bar height by their relative heights (equally when zint gives none).
  double total = 0;
  for (double h : m.rowHeights) total += h;
  const bool byHeight = total > 0 && std::find(m.rowHeights.begin(), m.rowHeights.end(), 0.0) == m.rowHeights.end();
  double above = 0;
  for (int r = 0; r < m.rows; ++r) {
    const double share = byHeight ? m.rowHeights[r] / total : 1.0 / m.rows;
    const std::int64_t y0 = quietZone + static_cast<std::int64_t>(barHeight * above + 0.5);
    above += share;
    const std::int64_t y1 = quietZone + static_cast<std::int64_t>(barHeight * above + 0.5);
    for (int c = 0; c < m.columns;) {
      if (!m.dark[r][c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end < m.columns && m.dark[r][end]) ++end;
      d.boxes.push_back({left[c], y0, left[end], y1});
      c = end;
    }
  }
  if (paintText && writeText && !m.text.empty() &&
      !AddText(m.text, quietZone, quietZone + barHeight + quietZone, d.width - 2 * quietZone,
               quietZone + kTextExtra, d))
    return kFailed;
  return kOk;
}

}  // namespace

BARCODE_EXPORT BOOL pdrel_GetBarCodeSize(int, int subtype, const RECT* rectangle, const char* value, int direction,
                                         int writeText, int minimalBar, int minimalSpace, int ratio, int quietZone,
                                         int, int* width, int* height, int* err) {
  if (!err) return FALSE;
  if (!width || !height) {
    *err = kBadArgument;
    return FALSE;
  }
  Drawing d;
  // The text's room is measured here, its glyphs never drawn.
  *err = Make(subtype, rectangle, value, direction, writeText, minimalBar, minimalSpace, ratio, quietZone, false, d);
  if (*err != kOk) return FALSE;
  std::int64_t w = 0, h = 0;
  RotatedSize(d, QuarterTurns(direction), w, h);
  *width = static_cast<int>(w - 1);
  *height = static_cast<int>(h - 1);
  return TRUE;
}

BARCODE_EXPORT HGLOBAL pdrel_WriteBarCodeToRectangle(HGLOBAL bitmap, int subtype, const RECT* rectangle,
                                                     const char* value, int direction, int writeText,
                                                     int minimalBar, int minimalSpace, int ratio, int quietZone,
                                                     int, int* err) {
  if (!err) return nullptr;
  Drawing d;
  *err = Make(subtype, rectangle, value, direction, writeText, minimalBar, minimalSpace, ratio, quietZone, true, d);
  return *err == kOk ? Paint(bitmap, d, QuarterTurns(direction), err) : nullptr;
}
