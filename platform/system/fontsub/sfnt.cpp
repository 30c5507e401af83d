/*
 * Reads a TrueType font into a map of table bytes keyed by tag, and writes such a map back out as
 * a font file. ReadTables and ReadGlyphs check every offset and length against the bytes they
 * index. WriteGlyphs rebuilds glyf, loca and hmtx from a glyph vector and patches the glyph counts
 * in head, maxp and hhea, so it expects those three tables to exist at their minimum sizes.
 * WriteTables comes last, because it computes each table checksum and the head checksum adjustment
 * from the final bytes.
 */
#include "sfnt.h"

#include <algorithm>

namespace fontsub {
namespace {

// The offset table is 12 bytes (version, table count, three search fields), and each directory
// record is 16 (tag, checksum, offset, length).
constexpr std::size_t kOffsetTable = 12, kTableRecord = 16;
// head: checkSumAdjustment at 8, indexToLocFormat at 50; maxp: numGlyphs at 4; hhea:
// numberOfHMetrics at 34.
constexpr std::size_t kHeadAdjustment = 8, kHeadLocFormat = 50, kHeadSize = 54;
constexpr std::size_t kMaxpGlyphs = 4, kMaxpMinimum = 6;
constexpr std::size_t kHheaMetrics = 34, kHheaSize = 36;
// The whole-file sum is subtracted from this constant to give head's checkSumAdjustment.
constexpr std::uint32_t kChecksumMagic = 0xB1B0AFBA;

// Sums the bytes as big-endian 32-bit words, padding a short last word with zeros; for example, 01
// 02 03 04 05 sums 0x01020304 + 0x05000000.
std::uint32_t Checksum(std::span<const std::uint8_t> b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < b.size() ? b[i + k] : 0);
    sum += word;
  }
  return sum;
}

}  // namespace

// There is no bounds check here, so the caller must keep at+1 (or at+3 for Get32) inside b.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<std::uint16_t>(v));
}

std::optional<std::map<std::string, Bytes>> ReadTables(std::span<const std::uint8_t> font) {
  if (font.size() < kOffsetTable) return std::nullopt;
  const std::uint32_t version = Get32(font, 0);
  if (version != 0x00010000 && version != 0x74727565 /* 'true' */) return std::nullopt;
  const std::size_t count = Get16(font, 4);
  // Rejects a directory that would run past the bytes; for example, a 44-byte font can list at
  // most (44-12)/16 = 2 tables.
  if (count > (font.size() - kOffsetTable) / kTableRecord) return std::nullopt;
  std::map<std::string, Bytes> tables;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kOffsetTable + i * kTableRecord;
    const std::string tag(reinterpret_cast<const char*>(font.data() + at), 4);
    const std::size_t offset = Get32(font, at + 8), length = Get32(font, at + 12);
    // Compares length against size minus offset rather than offset plus length, so a huge length
    // cannot wrap the sum past the check.
    if (offset > font.size() || length > font.size() - offset) return std::nullopt;
    // A tag that appears twice makes the whole font unreadable rather than keeping either copy.
    if (!tables.emplace(tag, Bytes(font.begin() + offset, font.begin() + offset + length)).second) return std::nullopt;
  }
  return tables;
}

Bytes WriteTables(const std::map<std::string, Bytes>& tables) {
  const std::size_t count = tables.size();
  std::size_t searchRange = 1, selector = 0;
  // Finds the largest power of two not above count; with 10 tables, searchRange is 8 and selector
  // is 3, and the header then stores 128, 3 and 160-128=32.
  while (searchRange * 2 <= count) {
    searchRange *= 2;
    ++selector;
  }
  Bytes out(kOffsetTable + count * kTableRecord, 0);
  Put32(out, 0, 0x00010000);
  Put16(out, 4, static_cast<std::uint16_t>(count));
  Put16(out, 6, static_cast<std::uint16_t>(searchRange * 16));
  Put16(out, 8, static_cast<std::uint16_t>(selector));
  Put16(out, 10, static_cast<std::uint16_t>(count * 16 - searchRange * 16));
  std::size_t i = 0, headAt = 0;
  bool haveHead = false;
  for (const auto& [tag, bytes] : tables) {
    Bytes body = bytes;
    // Zeroing the adjustment before checksumming makes head's record checksum and the later
    // whole-file sum both treat that field as 0.
    if (tag == "head" && body.size() >= kHeadSize) Put32(body, kHeadAdjustment, 0);
    const std::size_t record = kOffsetTable + i * kTableRecord;
    std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(record));
    Put32(out, record + 4, Checksum(body));
    // The table starts at the current end of the output, which is always 4-aligned because of the
    // padding below.
    Put32(out, record + 8, static_cast<std::uint32_t>(out.size()));
    Put32(out, record + 12, static_cast<std::uint32_t>(body.size()));
    if (tag == "head" && body.size() >= kHeadSize) {
      headAt = out.size();
      haveHead = true;
    }
    out.insert(out.end(), body.begin(), body.end());
    out.resize((out.size() + 3) / 4 * 4, 0);
    ++i;
  }
  // At this point, the head table inside out still holds the zeroed adjustment, so the sum covers
  // the file as if the field were 0.
  if (haveHead) Put32(out, headAt + kHeadAdjustment, kChecksumMagic - Checksum(out));
  return out;
}

// Fails with the first missing or undersized table, checked in the order head, maxp/hhea, loca,
// glyf, hmtx, and leaves glyphs unchanged on those early failures.
GlyphError ReadGlyphs(const std::map<std::string, Bytes>& tables, std::vector<Glyph>& glyphs) {
  const auto find = [&](const char* tag) -> const Bytes* {
    auto it = tables.find(tag);
    return it == tables.end() ? nullptr : &it->second;
  };
  const Bytes *head = find("head"), *maxp = find("maxp"), *hhea = find("hhea"), *loca = find("loca"),
              *glyf = find("glyf"), *hmtx = find("hmtx");
  if (!head || head->size() < kHeadSize) return GlyphError::Head;
  if (!maxp || maxp->size() < kMaxpMinimum || !hhea || hhea->size() < kHheaSize) return GlyphError::Maxp;
  if (!loca) return GlyphError::Loca;
  if (!glyf) return GlyphError::Glyf;
  if (!hmtx) return GlyphError::Hmtx;
  const std::size_t count = Get16(*maxp, kMaxpGlyphs);
  const bool longOffsets = Get16(*head, kHeadLocFormat) != 0;
  // loca needs count+1 entries, because glyph i spans entry i to entry i+1.
  if (loca->size() < (count + 1) * (longOffsets ? 4 : 2)) return GlyphError::Loca;
  const std::size_t metrics = Get16(*hhea, kHheaMetrics);
  // hmtx holds `metrics` advance/bearing pairs and then a bare bearing for each remaining glyph;
  // for example, count 5 and metrics 3 need 3*4+2*2 = 16 bytes.
  if (metrics == 0 || metrics > count || hmtx->size() < metrics * 4 + (count - metrics) * 2) return GlyphError::Hmtx;
  glyphs.assign(count, Glyph{});
  const auto offset = [&](std::size_t i) -> std::size_t {
    // Short loca entries store half the byte offset, so they are doubled.
    return longOffsets ? Get32(*loca, i * 4) : std::size_t{Get16(*loca, i * 2)} * 2;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = offset(i), to = offset(i + 1);
    if (from > to || to > glyf->size()) return GlyphError::Glyf;
    glyphs[i].outline.assign(glyf->begin() + static_cast<std::ptrdiff_t>(from), glyf->begin() + static_cast<std::ptrdiff_t>(to));
    if (i < metrics) {
      glyphs[i].advance = Get16(*hmtx, i * 4);
      glyphs[i].leftBearing = static_cast<std::int16_t>(Get16(*hmtx, i * 4 + 2));
    } else {
      // Glyphs past the metrics count reuse the last advance; for example, with metrics 3, glyph 4
      // takes its bearing from byte 12+(4-3)*2 = 14.
      glyphs[i].advance = Get16(*hmtx, (metrics - 1) * 4);
      glyphs[i].leftBearing = static_cast<std::int16_t>(Get16(*hmtx, metrics * 4 + (i - metrics) * 2));
    }
  }
  return GlyphError::None;
}

void WriteGlyphs(std::map<std::string, Bytes>& tables, const std::vector<Glyph>& glyphs) {
  // Always writes long loca offsets and one full metric per glyph, which is why head's loca format
  // becomes 1 and numberOfHMetrics equals the glyph count below.
  Bytes glyf, loca((glyphs.size() + 1) * 4, 0), hmtx(glyphs.size() * 4, 0);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    Put32(loca, i * 4, static_cast<std::uint32_t>(glyf.size()));
    glyf.insert(glyf.end(), glyphs[i].outline.begin(), glyphs[i].outline.end());
    // Pads each outline to 4 bytes so the next offset stays aligned; an empty glyph gets equal
    // loca entries i and i+1.
    glyf.resize((glyf.size() + 3) / 4 * 4, 0);
    Put16(hmtx, i * 4, glyphs[i].advance);
    Put16(hmtx, i * 4 + 2, static_cast<std::uint16_t>(glyphs[i].leftBearing));
  }
  Put32(loca, glyphs.size() * 4, static_cast<std::uint32_t>(glyf.size()));
  tables["glyf"] = std::move(glyf);
  tables["loca"] = std::move(loca);
  tables["hmtx"] = std::move(hmtx);
  // tables["..."] would create an empty table if none existed; the merge path only calls this
  // after ReadGlyphs has confirmed that head, maxp and hhea are present and large enough.
  Put16(tables["head"], kHeadLocFormat, 1);
  Put16(tables["maxp"], kMaxpGlyphs, static_cast<std::uint16_t>(glyphs.size()));
  Put16(tables["hhea"], kHheaMetrics, static_cast<std::uint16_t>(glyphs.size()));
}

}  // namespace fontsub
