// fontsub.dll of the layer: subset font packages made into working fonts, and delta packages
// merged into them (the package form is described in <win/fontsub.h>).
#include <win/fontsub.h>

#include <cstring>

#include "sfnt.h"

namespace {

using fontsub::Bytes;

// A package or working font larger than this is no font a page embeds.
constexpr std::size_t kMaxFontBytes = 64u << 20;
// The format field of a package's 'dttf' table: a subset package carries 1 and a delta package
// carries 2.
constexpr std::uint16_t kSubsetFormat = 1, kDeltaFormat = 2;
// The header is 18 bytes: version at 0, checksum at 4, parent glyph count at 8, the highest held
// id at 10, format at 12, and id count at 16, followed by the 2-byte ids.
constexpr std::size_t kDttfHead = 18;

// The parent font's identity and the ids of the glyphs a package or working font carries.
struct Dttf {
  std::uint32_t checksum = 0;
  std::uint16_t parentGlyphs = 0;
  std::uint16_t format = 0;
  std::vector<std::uint16_t> ids;
};

// The 'dttf' table: its glyph list inside the table, ascending, each id inside the parent.
std::optional<Dttf> ReadDttf(const std::map<std::string, Bytes>& tables) {
  auto it = tables.find("dttf");
  if (it == tables.end() || it->second.size() < kDttfHead) return std::nullopt;
  const Bytes& t = it->second;
  Dttf d;
  if (fontsub::Get32(t, 0) != 0x00010000) return std::nullopt;
  d.checksum = fontsub::Get32(t, 4);
  d.parentGlyphs = fontsub::Get16(t, 8);
  d.format = fontsub::Get16(t, 12);
  const std::size_t count = fontsub::Get16(t, 16);
  // The id list must fit after the header; for example, count 3 needs at least 24 bytes.
  if (t.size() < kDttfHead + count * 2) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t id = fontsub::Get16(t, kDttfHead + i * 2);
    // Strict ascent rejects duplicates (a list of 3, 3 fails), and the bound lets Merge index a
    // parent-sized glyph vector by id.
    if (id >= d.parentGlyphs || (!d.ids.empty() && id <= d.ids.back())) return std::nullopt;
    d.ids.push_back(id);
  }
  return d;
}

// Any value not listed here maps to ERR_GENERIC.
ULONG GlyphResult(fontsub::GlyphError e) {
  switch (e) {
    case fontsub::GlyphError::None: return 0;
    case fontsub::GlyphError::Head: return ERR_INVALID_HEAD;
    case fontsub::GlyphError::Maxp: return ERR_INVALID_MAXP;
    case fontsub::GlyphError::Loca: return ERR_INVALID_LOCA;
    case fontsub::GlyphError::Glyf: return ERR_INVALID_GLYF;
    case fontsub::GlyphError::Hmtx: return ERR_INVALID_HMTX;
  }
  return ERR_GENERIC;
}

// A package's glyphs, one for each id its list names.
ULONG ReadPackage(std::span<const std::uint8_t> bytes, std::uint16_t format, std::map<std::string, Bytes>& tables,
                  Dttf& dttf, std::vector<fontsub::Glyph>& glyphs) {
  auto read = fontsub::ReadTables(bytes);
  if (!read) return ERR_FORMAT;
  tables = std::move(*read);
  auto d = ReadDttf(tables);
  if (!d) return ERR_FORMAT;
  // A package of the wrong kind for the mode, such as a subset package passed in delta mode, fails
  // here.
  if (d->format != format) return ERR_INVALID_DELTA_FORMAT;
  dttf = std::move(*d);
  if (const ULONG e = GlyphResult(fontsub::ReadGlyphs(tables, glyphs))) return e;
  // The package's own glyph tables must hold exactly one glyph per listed id; glyph i belongs to
  // parent id ids[i].
  if (glyphs.size() != dttf.ids.size()) return ERR_INVALID_LOCA;
  return 0;
}

// Sets the working font's 'dttf' table: the parent's identity, every glyph it now holds.
void WriteDttf(std::map<std::string, Bytes>& tables, const Dttf& parent, const std::vector<fontsub::Glyph>& glyphs) {
  std::vector<std::uint16_t> held;
  // A glyph counts as held only when its outline has bytes.
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    if (!glyphs[i].outline.empty()) held.push_back(static_cast<std::uint16_t>(i));
  Bytes t(kDttfHead + held.size() * 2, 0);
  fontsub::Put32(t, 0, 0x00010000);
  fontsub::Put32(t, 4, parent.checksum);
  fontsub::Put16(t, 8, parent.parentGlyphs);
  fontsub::Put16(t, 10, held.empty() ? 0 : held.back());
  // The merged font is marked as subset format in both modes.
  fontsub::Put16(t, 12, kSubsetFormat);
  fontsub::Put16(t, 16, static_cast<std::uint16_t>(held.size()));
  for (std::size_t i = 0; i < held.size(); ++i) fontsub::Put16(t, kDttfHead + i * 2, held[i]);
  tables["dttf"] = std::move(t);
}

ULONG Merge(std::span<const std::uint8_t> working, std::span<const std::uint8_t> package, USHORT mode, Bytes& out) {
  std::map<std::string, Bytes> tables;
  Dttf dttf;
  std::vector<fontsub::Glyph> brought;
  // Subset mode takes a format-1 package and delta mode a format-2 one, and on success tables
  // holds the package's tables.
  if (const ULONG e = ReadPackage(package, mode == TTFMFP_SUBSET1 ? kSubsetFormat : kDeltaFormat, tables, dttf, brought))
    return e;
  std::vector<fontsub::Glyph> glyphs;
  if (mode == TTFMFP_SUBSET1) {
    // Every glyph of the parent, empty until a package brings it.
    glyphs.assign(dttf.parentGlyphs, fontsub::Glyph{});
  } else {
    auto base = fontsub::ReadTables(working);
    if (!base) return ERR_FORMAT;
    auto own = ReadDttf(*base);
    if (!own) return ERR_FORMAT;
    // A delta must come from the same parent as the working font.
    if (own->checksum != dttf.checksum || own->parentGlyphs != dttf.parentGlyphs) return ERR_INVALID_MERGE_CHECKSUMS;
    if (const ULONG e = GlyphResult(fontsub::ReadGlyphs(*base, glyphs))) return e;
    // The working font keeps one slot per parent glyph, so every package id indexes inside it.
    if (glyphs.size() != dttf.parentGlyphs) return ERR_INVALID_LOCA;
    tables = std::move(*base);
  }
  // Places each package glyph at its parent id; for example, with 10 parent glyphs and ids 2, 7,
  // brought[0] goes to 2 and brought[1] to 7.
  for (std::size_t i = 0; i < dttf.ids.size(); ++i) glyphs[dttf.ids[i]] = std::move(brought[i]);
  // WriteDttf reads the final glyphs, and WriteTables runs last so that its checksums cover the
  // rewritten tables.
  fontsub::WriteGlyphs(tables, glyphs);
  WriteDttf(tables, dttf, glyphs);
  out = fontsub::WriteTables(tables);
  return 0;
}

}  // namespace

extern "C" ULONG WINAPI MergeFontPackage(const unsigned char* puchMergeFontBuffer, ULONG ulMergeFontBufferSize,
                                         const unsigned char* puchFontPackageBuffer, ULONG ulFontPackageBufferSize,
                                         unsigned char** ppuchDestBuffer, ULONG* pulDestBufferSize,
                                         ULONG* pulBytesWritten, USHORT usMode, CFP_ALLOCPROC lpfnAllocate,
                                         CFP_REALLOCPROC, CFP_FREEPROC, void*) {
  // Rejects a missing output pointer, a missing allocator, or an empty or oversized package.
  if (!ppuchDestBuffer || !pulDestBufferSize || !pulBytesWritten || !lpfnAllocate || !puchFontPackageBuffer ||
      ulFontPackageBufferSize == 0 || ulFontPackageBufferSize > kMaxFontBytes)
    return ERR_GENERIC;
  if (usMode != TTFMFP_SUBSET1 && usMode != TTFMFP_DELTA) return ERR_GENERIC;
  // Only delta mode reads the working font buffer.
  if (usMode == TTFMFP_DELTA &&
      (!puchMergeFontBuffer || ulMergeFontBufferSize == 0 || ulMergeFontBufferSize > kMaxFontBytes))
    return ERR_GENERIC;
  try {
    Bytes font;
    const std::span<const std::uint8_t> working =
        usMode == TTFMFP_DELTA ? std::span<const std::uint8_t>(puchMergeFontBuffer, ulMergeFontBufferSize)
                               : std::span<const std::uint8_t>();
    if (const ULONG e = Merge(working, {puchFontPackageBuffer, ulFontPackageBufferSize}, usMode, font)) return e;
    // Keeping the result under 64 MiB also keeps the ULONG size casts below from truncating.
    if (font.size() > kMaxFontBytes) return ERR_MEM;
    // The buffer comes from the caller's allocator; every error path leaves the outputs unset.
    auto* buffer = static_cast<unsigned char*>(lpfnAllocate(font.size()));
    if (!buffer) return ERR_MEM;
    std::memcpy(buffer, font.data(), font.size());
    *ppuchDestBuffer = buffer;
    *pulDestBufferSize = static_cast<ULONG>(font.size());
    *pulBytesWritten = static_cast<ULONG>(font.size());
    return 0;
  } catch (...) {
    // Any exception thrown during the merge, such as a failed allocation, is reported as ERR_MEM.
    return ERR_MEM;
  }
}
