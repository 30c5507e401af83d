/*
 * Turns each string the engine draws into a text record on the port stream when the job's devmode
 * enables text output, then lets the engine draw it. TextOut reads the family name from the font's
 * metrics and takes the string's units, remapped for temporary-named families. It works out a
 * point size from the font's transform and builds the record text, with a bracketed prefix under
 * formatting style 1. The record is a header, the background box's left and top as two LONGs, then
 * the UTF-16 text; an allocation failure is traced and drawing goes on.
 */
#include "text_capture.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "device.h"
#include "port_stream.h"
#include "trace.h"

namespace {

// Some applications embed fonts under temporary names and draw with codes of their own.
bool IsTemporaryFamily(const std::u16string& family) {
  // Only the first ".tmp" found from position 1 counts, and it must close the name: "font.tmp"
  // matches, while ".tmp" alone does not, since the search starts past its dot.
  if (family.size() < 2) return false;
  const size_t at = family.find(u".tmp", 1);
  return at != std::u16string::npos && at + 4 == family.size();
}

std::u16string Decimal(long long value) {
  std::u16string out;
  // The digits and the minus sign are ASCII, so widening each char gives the same text in UTF-16.
  const std::string s = std::to_string(value);
  out.assign(s.begin(), s.end());
  return out;
}

}  // namespace

std::u16string FontFamilyName(const IFIMETRICS* metrics) {
  std::u16string family;
  // dpwszFamilyName is a byte offset from the start of the record and cjThis the record's size; a
  // zero or negative offset gives an empty name.
  if (!metrics || metrics->dpwszFamilyName <= 0) return family;
  const size_t limit = metrics->cjThis;
  size_t offset = static_cast<size_t>(metrics->dpwszFamilyName);
  const auto* base = reinterpret_cast<const BYTE*>(metrics);
  // The name is read inside the record only: a name without its terminator ends at the record.
  for (; offset + 2 <= limit; offset += 2) {
    char16_t unit;
    // memcpy, as the offset need not be 2-byte aligned.
    std::memcpy(&unit, base + offset, 2);
    if (unit == 0) break;
    family.push_back(unit);
  }
  return family;
}

std::u16string GetTextString(STROBJ* str, const std::u16string& family) {
  std::u16string text;
  if (!str || !str->pwszOrg) return text;
  const std::u16string_view glyphs(reinterpret_cast<const char16_t*>(str->pwszOrg), str->cGlyphs);
  text.assign(glyphs.substr(0, glyphs.find(u'\0')));
  if (IsTemporaryFamily(family)) {
    for (char16_t& unit : text) {
      // Only the low byte counts: it becomes 0x20 minus itself modulo 256, a space stays a space,
      // and any result from 0x80 up becomes 0x7E; 0xDF gives 0x41, 0x10 stays 0x10.
      const unsigned c = unit & 0xFFu;
      unsigned r = c == 0x20 ? 0x20 : (0x20u - c) & 0xFFu;
      if (r >= 0x80) r = 0x7E;
      unit = static_cast<char16_t>(r);
    }
  }
  return text;
}

int GetFontPointSize(FONTOBJ* font, const IFIMETRICS* metrics) {
  if (!font || !metrics || font->sizLogResPpi.cy <= 0) return 0;
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
  if (!xo) return 0;
  XFORML xf{};
  if (XFORMOBJ_iGetXform(xo, &xf) == DDI_ERROR) return 0;
  // The length of the transform's second column is the vertical scale from font units to device
  // pixels; 2048 units per em drawn 50 pixels high at 300 dpi give 50 x 72 / 300 + 0.5 = 12.5,
  // truncated to 12 points.
  const double scale = std::sqrt(static_cast<double>(xf.eM21) * xf.eM21 +
                                 static_cast<double>(xf.eM22) * xf.eM22);
  const double size =
      scale * metrics->fwdUnitsPerEm * 72.0 / font->sizLogResPpi.cy + 0.5;
  // A NaN fails the first test; sizes past a million points count as unknown.
  if (!(size >= 0) || size > 1e6) return 0;
  return static_cast<int>(size);
}

std::u16string BuildTextRecordText(const RECTL& box, int pointSize, USHORT selection,
                                   const std::u16string& family, const std::u16string& text,
                                   BYTE formattingStyle) {
  if (formattingStyle != 1) return text;
  std::u16string out = u"[[";
  out += Decimal(box.left) + u"," + Decimal(box.top) + u"," + Decimal(box.right) + u"," +
         Decimal(box.bottom);
  out += u"][" + Decimal(pointSize) + u"][";
  // Style is three comma-separated slots, bold, italic and underscore: bold and underlined gives
  // "B,,U", plain ",,", so a prefix reads "[[10,20,110,40][12][B,,U][Serif]]".
  out += (selection & FM_SEL_BOLD) ? u"B," : u",";
  out += (selection & FM_SEL_ITALIC) ? u"I," : u",";
  if (selection & FM_SEL_UNDERSCORE) out += u"U";
  out += u"][" + family + u"]]";
  out += text;
  return out;
}

BOOL TCDevice::TextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                       RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* opaqueBrush, POINTL* origin,
                       MIX mix) {
  if (str && DEVMODE_IsWriteTextEnabled(&devmode_)) {
    try {
      const IFIMETRICS* metrics = font ? FONTOBJ_pifi(font) : nullptr;
      const std::u16string family = FontFamilyName(metrics);
      const std::u16string text = GetTextString(str, family);
      const std::u16string record = BuildTextRecordText(
          str->rclBkGround, GetFontPointSize(font, metrics), metrics ? metrics->fsSelection : 0,
          family, text, DEVMODE_GetTextOutputFormattingStyle(&devmode_));
      // The record's length is a 32-bit count; a text that cannot be described is not sent.
      if (record.size() <= (0x7FFFFFFFu - 8) / 2) {
        const DWORD payload = static_cast<DWORD>(8 + 2 * record.size());
        const LONG position[2] = {str->rclBkGround.left, str->rclBkGround.top};
        // The text goes out only after its header and position were written.
        if (WriteRecord(PORT_CMD_TEXT, payload) && WriteData(position, sizeof position)) {
          WriteData(record.data(), static_cast<DWORD>(2 * record.size()));
        }
      }
    } catch (const std::bad_alloc&) {
      DrvTrace("TCDevice::TextOut - no memory for the text record");
    }
  }
  // The engine draws the string in every case, sent or not.
  return EngTextOut(surface, str, font, clip, extra, opaque, fore, opaqueBrush, origin, mix);
}
