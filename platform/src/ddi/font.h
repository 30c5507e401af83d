// Fonts of the engine: faces found through fontconfig, glyphs rendered by FreeType as 1-bit
// images, and the FONTOBJ/IFIMETRICS/XFORMOBJ records a driver reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ddi/engine.h"

namespace winlayer::ddi {

struct FontRequest {
  std::u16string face;  // as the application named it ("Arial", "Times New Roman", ...)
  LONG height = 0;      // LOGFONTW rules: < 0 em height, > 0 cell height, 0 a default
  LONG width = 0;       // average character width; 0 keeps the design's proportions
  LONG weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  BYTE pitchAndFamily = 0;
  SIZE resolution{96, 96};  // device dots per inch
  // A world transform that mirrors the page draws each glyph mirrored too.
  bool mirrorX = false;
  bool mirrorY = false;
  // A turned glyph (escapement, orientation, a rotating or shearing transform): the device
  // image of the glyph's x and y units at the em size above, y pointing down.
  bool turned = false;
  double matrix[4] = {1, 0, 0, 1};  // xx, xy, yx, yy: device x = xx gx + xy gy, y = yx gx + yy gy
};

class FontFace;

struct GlyphImage {
  GLYPHDATA data{};
  GLYPHDEF def{};
  std::vector<std::uint64_t> storage;  // the GLYPHBITS record, 8-byte aligned
  LONG advance = 0;                    // device pixels
  double advanceX = 0, advanceY = 0;   // the advance as a device vector (y down), unrounded
};

struct Font {
  FONTOBJ fo{};  // must stay the first member
  XFORMOBJ xo{};
  std::shared_ptr<FontFace> face;
  std::vector<std::uint64_t> ifi;  // IFIMETRICS and its strings, 8-byte aligned
  XFORML xform{};
  FontRequest request;
  double pixelsPerEm = 0;
  double xScale = 1.0;
  bool simBold = false;
  bool simItalic = false;
  // Metrics in device pixels.
  LONG ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  LONG aveCharWidth = 0, maxCharWidth = 0;
  LONG underlinePosition = 0, underlineThickness = 1;  // below the baseline
  LONG strikeoutPosition = 0, strikeoutThickness = 1;  // above the baseline
  LONG weight = FW_NORMAL;
  std::u16string familyName;
  std::u16string faceName;
  bool fixedPitch = false;
  std::unordered_map<HGLYPH, std::unique_ptr<GlyphImage>> glyphs;
};

// A font for a request: the nearest face fontconfig finds (the Liberation faces stand in
// for Arial, Times New Roman and Courier New). nullptr when no face can be loaded.
std::unique_ptr<Font> RealizeFont(const FontRequest& request);
void DestroyFont(std::unique_ptr<Font> font);
Font* FontFromObj(FONTOBJ* pfo);

// The glyph of a character (0, the face's missing glyph, when it has none).
HGLYPH GlyphFor(Font& font, char32_t codepoint);
// The rendered glyph, cached in the font; nullptr when FreeType cannot render it.
const GlyphImage* GetGlyph(Font& font, HGLYPH glyph);

// Glyphs and advances of a UTF-16 string, one entry per code unit: the second unit of a
// surrogate pair gets HGLYPH_INVALID and no advance.
struct TextRun {
  std::vector<HGLYPH> glyphs;
  std::vector<LONG> advances;
  LONG width = 0;
};
TextRun LayoutText(Font& font, std::u16string_view text);

// Fonts installed for this process only (AddFontMemResourceEx, AddFontResourceExW with
// FR_PRIVATE). They are found by their family name ahead of every font fontconfig knows.
// The number of faces installed (0: the bytes hold no font FreeType can scale) and the
// installation's id, which RemovePrivateFonts takes.
DWORD AddPrivateFonts(std::vector<BYTE> bytes, std::u16string fileName, std::uint64_t& id);
bool RemovePrivateFonts(std::uint64_t id);
// The installation of a file added with these flags, or 0.
std::uint64_t FindPrivateFontFile(const std::u16string& fileName, DWORD flags);
void SetPrivateFontFlags(std::uint64_t id, DWORD flags);

// One font file (or face of a collection) that fontconfig finds on this machine.
struct InstalledFont {
  std::string file;
  int index = 0;
  std::u16string family;  // fontconfig's first family name
  LONG weight = FW_NORMAL;
  bool italic = false;
  bool fixedPitch = false;
  bool scalable = false;
  bool trueType = false;  // fontconfig's font format is "TrueType"
  bool openType = false;  // CFF outlines in an OpenType file
};
// The machine's fonts as fontconfig lists them, read once per process: fonts are installed
// with the system, not while a program runs.
const std::vector<InstalledFont>& InstalledFonts();

// A table of the font's face file, by its tag as FreeType builds it (0: the whole file). False
// when the face has no such table or cannot be read.
bool FontTable(Font& font, ULONG tag, std::vector<BYTE>& out);

}  // namespace winlayer::ddi
