// TrueType files as tables and glyphs, for the font package services: read with every offset
// and length checked against the bytes, written with table checksums and the font's
// checksum adjustment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fontsub {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at);
void Put16(Bytes& b, std::size_t at, std::uint16_t v);
void Put32(Bytes& b, std::size_t at, std::uint32_t v);

// A font's tables by tag ("head", "glyf", ...); nothing when the table directory does not fit
// the bytes or holds a table twice.
std::optional<std::map<std::string, Bytes>> ReadTables(std::span<const std::uint8_t> font);
// The font file of the tables, sorted by tag, each on a 4-byte boundary, with the head
// table's checksum adjustment made.
Bytes WriteTables(const std::map<std::string, Bytes>& tables);

// The glyphs of a font (or a package): outline bytes and horizontal metrics per entry of its
// glyf, loca and hmtx tables.
struct Glyph {
  Bytes outline;
  std::uint16_t advance = 0;
  std::int16_t leftBearing = 0;
};
enum class GlyphError { None, Head, Maxp, Loca, Glyf, Hmtx };
GlyphError ReadGlyphs(const std::map<std::string, Bytes>& tables, std::vector<Glyph>& glyphs);
// Replaces glyf, loca and hmtx by the glyphs (long offsets, a metric per glyph) and sets the
// counts in head, maxp and hhea to match.
void WriteGlyphs(std::map<std::string, Bytes>& tables, const std::vector<Glyph>& glyphs);

}  // namespace fontsub
