/*
 * Builds test fonts by editing the bytes of the installed Liberation Serif. RenamedFont swaps the
 * family name, WithEmbeddingLicence patches the OS/2 fsType, and RenamedFontPackage turns the
 * renamed copy into a package through the fontsub table and glyph readers and writers, keeping the
 * glyphs that GlyphOf finds in the cmap. RenamedInk draws text in the renamed family into a memory
 * bitmap and returns a dark-pixel mask. Its other form installs given font bytes privately around
 * that drawing.
 */
#include "winlayer/test_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include <win/windows.h>

#include "sfnt.h"

namespace winlayer::testing {

std::vector<unsigned char> RenamedFont() {
  std::ifstream in("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", std::ios::binary);
  // A missing file gives no bytes, so nothing is found to replace and the result is empty.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name table holds the names in single bytes and in UTF-16BE; a name of the same length
  // keeps every offset of the file.
  const std::string_view from = "Liberation", to = "Qvprivface";
  auto replace = [&](std::vector<unsigned char> a, std::vector<unsigned char> b) {
    // Each search resumes just past the last match, and the copy has the same length as the match.
    for (auto it = std::search(bytes.begin(), bytes.end(), a.begin(), a.end()); it != bytes.end();
         it = std::search(it + static_cast<std::ptrdiff_t>(a.size()), bytes.end(), a.begin(), a.end()))
      std::copy(b.begin(), b.end(), it);
  };
  std::vector<unsigned char> a8(from.begin(), from.end()), b8(to.begin(), to.end()), a16, b16;
  // UTF-16BE puts a zero high byte before each ASCII letter, so 'L' is searched for as {0, 'L'}.
  for (char c : from) a16.insert(a16.end(), {0, static_cast<unsigned char>(c)});
  for (char c : to) b16.insert(b16.end(), {0, static_cast<unsigned char>(c)});
  replace(a8, b8);
  replace(a16, b16);
  return bytes;
}

std::vector<unsigned char> WithEmbeddingLicence(std::vector<unsigned char> font, unsigned short fsType) {
  // The table directory: numTables at 4, then 16-byte records (tag, checksum, offset, length)
  // from 12. A changed checksum is not checked by any reader the tests use.
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(font[at] << 8 | font[at + 1]); };
  // Both read big-endian. For example, bytes 00 01 00 00 read as 0x00010000.
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (font.size() < 12) return {};
  const std::size_t tables = u16(4);
  // The loop stops at numTables or at the end of the data, whichever comes first.
  for (std::size_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const std::size_t record = 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(&font[record]), 4) != "OS/2") continue;
    const std::size_t offset = u32(record + 8), length = u32(record + 12);
    // fsType follows the version, xAvgCharWidth, usWeightClass and usWidthClass.
    if (length < 10 || offset > font.size() || font.size() - offset < 10) return {};
    font[offset + 8] = static_cast<unsigned char>(fsType >> 8);
    font[offset + 9] = static_cast<unsigned char>(fsType & 0xFF);
    return font;
  }
  return {};
}

namespace {

// The glyph of a character by the font's Windows Unicode cmap (format 4); 0 when it has none.
std::uint16_t GlyphOf(const fontsub::Bytes& cmap, char16_t c) {
  using fontsub::Get16;
  using fontsub::Get32;
  if (cmap.size() < 4) return 0;
  const std::size_t count = Get16(cmap, 2);
  // cmap holds a version at 0, a count at 2, and from 4 records of 8 bytes: platform, encoding and
  // offset. Only the first record for platform 3, encoding 1 is used.
  for (std::size_t i = 0; i < count && 4 + i * 8 + 8 <= cmap.size(); ++i) {
    const std::size_t at = 4 + i * 8;
    if (Get16(cmap, at) != 3 || Get16(cmap, at + 2) != 1) continue;
    const std::size_t sub = Get32(cmap, at + 4);
    // If that record's subtable is not format 4, the lookup gives up with no glyph.
    if (sub + 14 > cmap.size() || Get16(cmap, sub) != 4) return 0;
    const std::size_t segments = Get16(cmap, sub + 6) / 2;
    // The format 4 header is 14 bytes, and a 2-byte pad follows the end codes. With 3 segments and
    // sub 12: ends 26, starts 34, deltas 40, ranges 46.
    const std::size_t ends = sub + 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2,
                      ranges = deltas + segments * 2;
    if (ranges + segments * 2 > cmap.size()) return 0;
    for (std::size_t s = 0; s < segments; ++s) {
      // Segments are ordered by end code. The first one that ends at or after c is the only one
      // that can hold it.
      if (c > Get16(cmap, ends + s * 2)) continue;
      const std::uint16_t start = Get16(cmap, starts + s * 2);
      if (c < start) return 0;
      const std::uint16_t delta = Get16(cmap, deltas + s * 2), range = Get16(cmap, ranges + s * 2);
      // A zero range offset maps by delta alone, wrapping at 16 bits.
      if (range == 0) return static_cast<std::uint16_t>(c + delta);
      // Otherwise the offset counts in bytes from this segment's own range entry into the glyph
      // array.
      const std::size_t glyphAt = ranges + s * 2 + range + (c - start) * 2;
      if (glyphAt + 2 > cmap.size()) return 0;
      const std::uint16_t g = Get16(cmap, glyphAt);
      return g ? static_cast<std::uint16_t>(g + delta) : 0;
    }
  }
  return 0;
}

}  // namespace

std::vector<unsigned char> RenamedFontPackage(std::u16string_view characters, int format) {
  const std::vector<unsigned char> font = RenamedFont();
  auto tables = fontsub::ReadTables(font);
  std::vector<fontsub::Glyph> glyphs;
  if (!tables || fontsub::ReadGlyphs(*tables, glyphs) != fontsub::GlyphError::None) return {};
  std::set<std::uint16_t> ids;
  // A subset package (format 1) always keeps glyph 0. Characters the cmap does not map add
  // nothing.
  if (format == 1) ids.insert(0);
  for (char16_t c : characters)
    if (std::uint16_t g = GlyphOf((*tables)["cmap"], c)) ids.insert(g);
  std::vector<fontsub::Glyph> kept;
  // The dttf table is built here: version at 0, the head table's checkSumAdjustment at 4, the
  // original glyph count at 8, the highest kept id at 10, the format at 12, the kept count at 16,
  // and the kept ids from 18. Bytes 14 and 15 stay zero.
  fontsub::Bytes dttf(18 + ids.size() * 2, 0);
  fontsub::Put32(dttf, 0, 0x00010000);
  fontsub::Put32(dttf, 4, fontsub::Get32((*tables)["head"], 8));
  fontsub::Put16(dttf, 8, static_cast<std::uint16_t>(glyphs.size()));
  fontsub::Put16(dttf, 10, ids.empty() ? 0 : *ids.rbegin());
  fontsub::Put16(dttf, 12, static_cast<std::uint16_t>(format));
  fontsub::Put16(dttf, 16, static_cast<std::uint16_t>(ids.size()));
  std::size_t i = 0;
  // The set is ordered, so the ids and the kept glyphs go out in ascending id order.
  for (std::uint16_t id : ids) {
    kept.push_back(glyphs[id]);
    fontsub::Put16(dttf, 18 + 2 * i++, id);
  }
  fontsub::WriteGlyphs(*tables, kept);
  (*tables)["dttf"] = std::move(dttf);
  return fontsub::WriteTables(*tables);
}

std::vector<bool> RenamedInk(std::u16string_view text) {
  // Wide and tall enough for "Hello World" at this size, the longest text the tests draw.
  const LONG w = 260, h = 70;
  BITMAPINFO info{};
  // A negative height makes the bitmap top-down, so pixel (x, y) is at y * w + x.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  void* p = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, w, h, WHITENESS);
  LOGFONTW lf{};
  // -40 asks for a character height of 40 pixels.
  lf.lfHeight = -40;
  const std::u16string_view face = kRenamedFontFamily;
  // lf was zeroed and the face is shorter than LF_FACESIZE, so the name stays terminated.
  std::memcpy(lf.lfFaceName, face.data(), face.size() * sizeof(char16_t));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  // With a transparent background, only glyph strokes change the white pixels.
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 5, 5, text.data(), static_cast<int>(text.size()));
  std::vector<bool> ink(static_cast<std::size_t>(w * h));
  const auto* bits = static_cast<const DWORD*>(p);
  // The low byte of each 32-bit pixel is blue. Below 128 counts as ink.
  for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = (bits[i] & 0xFF) < 128;
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}

std::vector<bool> RenamedInk(const std::vector<unsigned char>& font, std::u16string_view text) {
  DWORD count = 0;
  HANDLE installed = AddFontMemResourceEx(const_cast<unsigned char*>(font.data()), static_cast<DWORD>(font.size()),
                                          nullptr, &count);
  // A refused font is reported, but the drawing still happens with the fonts already installed.
  EXPECT_NE(installed, nullptr) << "the font bytes were refused";
  std::vector<bool> ink = RenamedInk(text);
  if (installed) RemoveFontMemResourceEx(installed);
  return ink;
}

}  // namespace winlayer::testing
