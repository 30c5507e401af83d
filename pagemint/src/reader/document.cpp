/*
 * Opens a PDF from a ByteSource, accepts only the listed 8-byte version headers, and builds a
 * table of object offsets indexed by object number. The table comes from classic cross-reference
 * tables along their /Prev chain or from cross-reference streams; if both fail for a reason other
 * than encryption, RecoverDocument scans the file instead. The catalog, page tree and info strings
 * are then read through LoadObject, which checks that the text found at an offset is the object
 * asked for and rebuilds the map once when it is not. pos_ is a read cursor shared by the
 * xref-table, trailer and /Prev readers, so they must run in that order. sortedOffsets_ must be
 * built before any object is loaded, because GetObjectSize uses it. The page helpers find a page's
 * image orientation from its content stream and build BGR palettes from indexed colour-space
 * streams.
 */
#include "reader/document.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../dib.h"
#include "pagemint_matrix.h"
#include "reader/lexer.h"
#include "reader/limits.h"

namespace pmreader {

namespace {

// Compared as exactly 8 bytes, so only versions 1.0 to 1.8 are recognised and anything else is
// kErrVersion.
const char* const kHeaders[] = {"%PDF-1.0", "%PDF-1.1", "%PDF-1.2", "%PDF-1.3", "%PDF-1.4",
                                "%PDF-1.5", "%PDF-1.6", "%PDF-1.7", "%PDF-1.8"};

// Appends the zero terminator the text lookups expect; the terminator counts in the searched
// length.
std::vector<std::uint8_t> Terminated(std::vector<std::uint8_t> v) {
  v.push_back(0);
  return v;
}

// The searchable length of a loaded text (its bytes plus the terminator LoadObject adds).
std::size_t Len(const std::vector<std::uint8_t>& t) { return t.size(); }

}  // namespace

// Rows are indexed by object number, and the table is sized once so later writes stay below
// kObjectTableRows.
PdfDocument::PdfDocument() : table(kObjectTableRows) {}
PdfDocument::~PdfDocument() = default;

// Takes ownership of source; services may be null, in which case only UTF-16 info strings can be
// read. Returns 1 on success and 0 with lastError set.
int PdfDocument::Open(std::unique_ptr<ByteSource> source, ReaderServices* services) {
  owned_ = std::move(source);
  src_ = owned_.get();
  services_ = services;
  if (!src_) {
    SetError(kErrOpenFile);
    return 0;
  }
  // Offsets in the object table are 32-bit.
  if (src_->Size() > 0xffffffffull) {
    SetError(kErrNotPdf);
    return 0;
  }
  std::uint8_t head[8];
  if (!src_->ReadExact(0, head, 8)) {
    SetError(kErrNotPdf);
    return 0;
  }
  bool known = false;
  // known becomes true if any entry matches the first 8 bytes.
  for (const char* h : kHeaders) known = known || std::memcmp(head, h, 8) == 0;
  if (!known) {
    SetError(kErrVersion);
    return 0;
  }
  return BuildObjectListFromFile() != 0 ? 1 : 0;
}

// Tries the cross-reference data first; encryption is never retried by a scan.
std::uint32_t PdfDocument::BuildObjectListFromFile() {
  rebuilt_ = false;
  const std::uint32_t count = BuildFromCrossReferences();
  if (count != 0 || lastError == kErrEncrypted || !src_) return count;
  // Offsets shifted by edits, a lost startxref or a damaged table: the objects themselves are
  // still in the file, and the page reads when a scan of the file finds all it needs.
  const std::uint32_t failed = lastError;
  // A successful scan clears the error from the first attempt; a failed one restores that error
  // unless the scan itself found encryption.
  if (RecoverDocument()) {
    lastError = 0;
    return ObjectCount;
  }
  if (lastError != kErrEncrypted) lastError = failed;
  return 0;
}

std::uint32_t PdfDocument::BuildFromCrossReferences() {
  if (!src_) {
    SetError(kErrReadingFile);
    return 0;
  }
  const std::uint64_t size = src_->Size();
  // Byte 50 stays 0 as the terminator of the last 50 file bytes.
  std::uint8_t tail[51] = {};
  if (size < 50 || !src_->ReadExact(size - 50, tail, 50)) {
    SetError(kErrNotPdf);
    return 0;
  }
  // Zero bytes inside the tail are replaced so the terminator is the only zero and cannot cut the
  // text short before startxref.
  for (int i = 0; i < 50; ++i)
    if (tail[i] == 0) tail[i] = '_';
  std::uint32_t start = 0;
  if (FindText(tail, 51, "startxref") == npos || !GetValue1(tail, 51, "startxref", start)) {
    SetError(kErrNotPdf);
    return 0;
  }
  // Every build starts from a fresh cache and cross-reference reader.
  ObjectCount = 0;
  ctx.cache = std::make_unique<ObjectStreamCache>();
  ctx.xref = std::make_unique<CXRefStm>(&ctx);
  ctx.file = src_;
  ctx.rebuilds = 0;
  ctx.objectStreamBytes = 0;
  ctx.xref->SetFile(src_);
  // When the reader finds no startxref of its own, the offset parsed from the tail is used.
  if (!ctx.xref->FindStartXref()) ctx.xref->SetStartXrefOffset(start);
  if (ctx.xref->IsClassicXref()) {
    ctx.UsesXrefStream = 0;
    if (!BuildObjectListFromXrefTable(start, false)) return 0;
    std::uint32_t prev = 0;
    if (!BuildObjectListFromTrailer(prev)) return 0;
    // Any /Encrypt entry in the trailer ends the build as kErrEncrypted.
    if (TrailerEncryptLine[0] != 0) {
      SetError(kErrEncrypted);
      return 0;
    }
    // /Prev chains end at a section already read or after the section bound.
    std::set<std::uint32_t> visited{start};
    std::uint32_t sections = 1;
    // A /Prev naming the section just read ends the chain.
    if (prev == start) prev = 0;
    // Older sections fill only rows still empty, so newer entries win. Start 1000 with /Prev 500
    // whose trailer names /Prev 1000 fails on the repeated 1000.
    while (prev != 0) {
      if (!visited.insert(prev).second || ++sections > kMaxXrefSections) {
        SetError(kErrReadingFile);
        return 0;
      }
      // BuildObjectListFromXrefTable leaves pos_ on that section's trailer, which ReadPrevFlag
      // reads next.
      if (!BuildObjectListFromXrefTable(prev, true) || !ReadPrevFlag(prev)) return 0;
    }
  } else {
    ctx.UsesXrefStream = 1;
    if (!ctx.xref->ReadAllStreams()) {
      SetError(kErrReadingFile);
      return 0;
    }
    {
      // The newest cross-reference stream's dictionary is the trailer.
      const auto& t = ctx.xref->objectText();
      std::uint32_t n = 0;
      PdfValue dict;
      std::size_t data = kNoStream;
      // The dictionary is parsed from the newest stream's object text; an encryption entry there
      // stops the build.
      if (ParseIndirectObject(t.data(), t.size(), n, dict, data) && IsEncryptedTrailer(dict)) {
        SetError(kErrEncrypted);
        return 0;
      }
    }
    auto& entries = ctx.xref->entries();
    // Entries beyond the table's row count are dropped.
    for (std::size_t i = 0; i < entries.size() && i < table.size(); ++i) table[i] = entries[i];
    ObjectCount = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), table.size()));
    CatalogObjectNr = ctx.xref->root()->first;
    CatalogGeneration = ctx.xref->root()->second;
    InfoObjectNr = ctx.xref->info() ? ctx.xref->info()->first : 0;
    InfoGeneration = ctx.xref->info() ? ctx.xref->info()->second : 0;
  }
  // Must precede ReadCatalogAndPages, since loading objects sizes them from this index.
  BuildOffsetIndex();
  if (!ReadCatalogAndPages()) return 0;
  return ObjectCount;
}

// Collects the distinct file offsets of table rows in ascending order so upper_bound finds where
// the next object starts. Type 2 rows are left out because their offset field is not a position in
// the file.
void PdfDocument::BuildOffsetIndex() {
  sortedOffsets_.clear();
  for (std::uint32_t i = 0; i < ObjectCount && i < table.size(); ++i)
    if (table[i].offset != 0 && table[i].type != 2) sortedOffsets_.push_back(table[i].offset);
  std::sort(sortedOffsets_.begin(), sortedOffsets_.end());
  sortedOffsets_.erase(std::unique(sortedOffsets_.begin(), sortedOffsets_.end()),
                       sortedOffsets_.end());
}

// Reads one classic cross-reference section at offset: subsection headers and their 20-byte
// entries, until the trailer keyword.
int PdfDocument::BuildObjectListFromXrefTable(std::uint32_t offset, bool older) {
  if (offset == 0) {
    SetError(kErrReadingFile);
    return 0;
  }
  pos_ = offset;
  for (std::uint32_t sub = 0;; ++sub) {
    if (sub >= kMaxXrefSubsections) {
      SetError(kErrReadingFile);
      return 0;
    }
    std::uint8_t head[51] = {};
    if (!src_->ReadExact(pos_, head, 50)) {
      SetError(kErrReadingFile);
      return 0;
    }
    std::uint32_t first = 0, count = 0;
    if (!GetValue2(head, 51, nullptr, first, count)) {
      SetError(kErrReadingFile);
      return 0;
    }
    char formatted[64];
    // The header length is computed by reformatting it with one-byte line ends; delimiters after
    // that point are then skipped. For "xref\n0 6\n" the length 9 lands on the first entry.
    int hl = std::snprintf(formatted, sizeof formatted, sub == 0 ? "xref\r%u %u\r" : "%u %u\r",
                           first, count);
    std::size_t at = static_cast<std::size_t>(hl);
    while (at < 50 && IsDelimiter(head[at])) ++at;
    pos_ += at;
    // Each entry takes at least 18 bytes of the file.
    if (static_cast<std::uint64_t>(count) * 18 > src_->Size()) {
      SetError(kErrReadingFile);
      return 0;
    }
    for (std::uint32_t e = 0; e < count; ++e) {
      std::uint8_t entry[37] = {};
      // An entry is 18 significant bytes (10-digit offset, space, 5-digit generation, space, kind)
      // after any leading delimiters; 36 bytes leave room for the line end.
      std::vector<std::uint8_t> got = src_->ReadSome(pos_, 36);
      if (got.size() < 18) {
        SetError(kErrReadingFile);
        return 0;
      }
      std::memcpy(entry, got.data(), got.size());
      std::size_t d = 0;
      while (d < got.size() && IsDelimiter(entry[d])) ++d;
      if (d + 18 > got.size()) {
        // More delimiters than the entry buffer holds: the entry cannot be read.
        SetError(kErrNotPdf);
        return 0;
      }
      pos_ += d + 18;
      char field[19] = {};
      std::memcpy(field, entry + d, 18);
      unsigned long off = 0, gen = 0;
      char kind = 0;
      if (std::sscanf(field, "%10lu %5lu %c", &off, &gen, &kind) < 3 || off > 0xffffffffUL) {
        SetError(kErrNotPdf);
        return 0;
      }
      // The row number is read from the "N G obj" text at the offset, not taken from the entry's
      // position in the subsection; free entries with offset 0 give 0.
      const std::uint32_t number = GetRealObjectNumber(static_cast<std::uint32_t>(off));
      // Entries that name no object at their offset (free entries), or an object beyond the
      // table, fill no row; row 0 stays the head of the free list.
      if (number == 0 || number >= kObjectTableRows) continue;
      if (older && table[number].offset != 0) continue;
      if (ObjectCount <= number) ObjectCount = number + 1;
      // Kind 'n' marks the row as in use (type 1); every other kind is stored as type 0.
      table[number] = {static_cast<std::uint32_t>(off), static_cast<std::uint32_t>(gen),
                       kind == 'n' ? 1u : 0u};
    }
    // Up to 100 bytes after the entries show either the trailer keyword, which ends the section
    // with pos_ on it, or the next subsection header.
    std::vector<std::uint8_t> next = src_->ReadSome(pos_, 100);
    if (next.size() < 7) {
      SetError(kErrReadingFile);
      return 0;
    }
    std::size_t d = 0;
    while (d < next.size() && IsDelimiter(next[d])) ++d;
    if (d + 7 <= next.size() && std::memcmp(next.data() + d, "trailer", 7) == 0) {
      pos_ += d;
      return 1;
    }
    pos_ += d;
  }
}

// Reads up to 300 bytes of trailer at pos_. /Size and /Root must be present; /Prev, /Info, /ID and
// /Encrypt are optional.
bool PdfDocument::BuildObjectListFromTrailer(std::uint32_t& prev) {
  std::vector<std::uint8_t> t = Terminated(src_->ReadSome(pos_, 300));
  if (t.size() <= 1) {
    SetError(kErrReadingFile);
    return false;
  }
  std::uint32_t v = 0, g = 0;
  if (FindText(t.data(), Len(t), "Prev") != npos && GetValue1(t.data(), Len(t), "Prev", v))
    prev = v;
  if (!GetValue1(t.data(), Len(t), "Size", v) ||
      !GetValue2(t.data(), Len(t), "Root", CatalogObjectNr, CatalogGeneration)) {
    SetError(kErrReadingFile);
    return false;
  }
  InfoObjectNr = InfoGeneration = 0;
  if (FindText(t.data(), Len(t), "Info") != npos) {
    if (GetValue2(t.data(), Len(t), "Info", v, g)) {
      InfoObjectNr = v;
      InfoGeneration = g;
    }
  }
  // The fields are cleared first, and only values under 128 bytes are copied, so each keeps a
  // terminating zero.
  std::memset(TrailerIdLine, 0, sizeof TrailerIdLine);
  std::memset(TrailerEncryptLine, 0, sizeof TrailerEncryptLine);
  std::string line;
  if (FindText(t.data(), Len(t), "ID") != npos &&
      GetKeyWithValue(t.data(), Len(t), "/ID", line) == Fit::Ok && line.size() < 128)
    std::memcpy(TrailerIdLine, line.data(), line.size());
  // An /Encrypt entry that cannot be read fails the trailer instead of being ignored.
  if (FindText(t.data(), Len(t), "Encrypt") != npos) {
    if (GetKeyWithValue(t.data(), Len(t), "/Encrypt", line) != Fit::Ok || line.size() >= 128) {
      SetError(kErrReadingFile);
      return false;
    }
    std::memcpy(TrailerEncryptLine, line.data(), line.size());
  }
  return true;
}

// Reads the /Prev of an older section's trailer; a missing value, or one equal to the section just
// read, becomes 0 and ends the chain.
bool PdfDocument::ReadPrevFlag(std::uint32_t& prev) {
  const std::uint32_t before = prev;
  std::vector<std::uint8_t> t = Terminated(src_->ReadSome(pos_, 300));
  if (t.size() <= 1) {
    SetError(kErrReadingFile);
    return false;
  }
  if (FindText(t.data(), Len(t), "Prev") != npos) {
    // An indirect /Prev is resolved by loading that object and reading the number after "obj".
    if (IsReference(t.data(), Len(t), "Prev")) {
      std::uint32_t num = 0, gen = 0, value = 0;
      if (!GetValue2(t.data(), Len(t), "Prev", num, gen) || !GetValueFromReference(num, value)) {
        SetError(kErrReadingFile);
        return false;
      }
      prev = value;
    } else {
      std::uint32_t v = 0;
      if (GetValue1(t.data(), Len(t), "Prev", v)) prev = v;
    }
  }
  if (prev == before) prev = 0;
  return true;
}

// Returns the object number written at offset, or 0 when fewer than 20 bytes exist there or the
// text is not "number generation obj".
std::uint32_t PdfDocument::GetRealObjectNumber(std::uint32_t offset) {
  if (offset == 0) return 0;
  char buf[21] = {};
  std::vector<std::uint8_t> got = src_->ReadSome(offset, 20);
  if (got.size() < 20) return 0;
  std::memcpy(buf, got.data(), 20);
  unsigned long number = 0, gen = 0;
  char kw[4] = {};
  if (std::sscanf(buf, "%lu %lu %3s", &number, &gen, kw) < 3 || std::strcmp(kw, "obj") != 0 ||
      number == 0 || number > 0xffffffffUL) {
    SetError(kErrNotPdf);
    return 0;
  }
  return static_cast<std::uint32_t>(number);
}

// For a file-resident object, the size runs from its offset to the next known offset or the end of
// file, cut just past "endobj" when found. An object at 100 with the next at 180 and "endobj" at
// 60 gives 67.
std::uint32_t PdfDocument::GetObjectSize(std::uint32_t number) {
  if (number == 0 || number >= table.size() || !src_) return 0;
  if (ctx.UsesXrefStream == 1) {
    // A stream-based table asks the context first; a valid text gives its size directly.
    ObjectTextHolder t(ctx.LoadObjectText(number, 0));
    if (t.t.valid) return t.t.size;
  }
  const std::uint32_t start = table[number].offset;
  const std::uint64_t fileSize = src_->Size();
  if (start == 0 || start >= fileSize) return 0;
  auto next = std::upper_bound(sortedOffsets_.begin(), sortedOffsets_.end(), start);
  const std::uint64_t bound = (next != sortedOffsets_.end() && *next < fileSize) ? *next : fileSize;
  std::vector<std::uint8_t> bytes = src_->ReadSome(start, static_cast<std::size_t>(bound - start));
  // If fewer bytes arrive than requested, the whole span is returned without searching for
  // "endobj".
  if (bytes.size() == bound - start) {
    long at = FindBytes(bytes.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>("endobj"), 6);
    if (at >= 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(at + 7, bound - start));
  }
  return static_cast<std::uint32_t>(bound - start);
}

// On success, text holds the object's bytes plus a terminator and begins with the requested
// number.
bool PdfDocument::LoadObject(std::uint32_t number, std::vector<std::uint8_t>& text) {
  if (number == 0 || number >= table.size() || !src_) {
    text.clear();
    return false;
  }
  // The text must be the object asked for: an offset shifted by an edit leads elsewhere.
  auto isIt = [&] {
    std::size_t i = 0;
    while (i < text.size() && IsWhite(text[i]) && text[i] != 0) ++i;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 11) {
      v = v * 10 + static_cast<std::uint64_t>(text[i++] - '0');
      ++digits;
    }
    return digits > 0 && v == number;
  };
  if (LoadObjectOnce(number, text) && isIt()) return true;
  // The map is rebuilt at most once per document; after that a mismatch is simply a failure.
  if (rebuilt_ || !RebuildObjectMap()) {
    text.clear();
    return false;
  }
  if (LoadObjectOnce(number, text) && isIt()) return true;
  text.clear();
  return false;
}

bool PdfDocument::LoadObjectOnce(std::uint32_t number, std::vector<std::uint8_t>& text) {
  text.clear();
  if (number == 0 || number >= table.size() || !src_) return false;
  // Objects are sought through the cross-reference stream context first.
  if (ctx.UsesXrefStream == 1) {
    ObjectTextHolder t(ctx.LoadObjectText(number, 0));
    if (t.t.valid && t.t.text) {
      text.assign(t.t.text, t.t.text + t.t.size);
      text.push_back(0);
      return true;
    }
    // A type 2 row has no offset of its own in the file.
    if (table[number].type == 2) return false;
  }
  const std::uint32_t size = GetObjectSize(number);
  // Reads exactly GetObjectSize bytes; a short read gives no text.
  if (size == 0 || table[number].offset == 0) return false;
  text = src_->ReadSome(table[number].offset, size);
  if (text.size() < size) {
    text.clear();
    return false;
  }
  text.push_back(0);
  return true;
}

// Returns 1 when /Type contains "Page" (this includes "Pages"), 2 when it contains "XObject", and
// 0 otherwise or without /Type.
std::uint32_t PdfDocument::GetObjectType(const std::uint8_t* text, std::size_t length) {
  std::string word;
  if (!GetStringValue(text, length, "/Type", word)) return 0;
  if (word.find("Page") != std::string::npos) return 1;
  if (word.find("XObject") != std::string::npos) return 2;
  return 0;
}

// Reads an indirect number object: the value is the first number after "obj".
bool PdfDocument::GetValueFromReference(std::uint32_t number, std::uint32_t& value) {
  std::vector<std::uint8_t> t;
  if (number == 0 || !LoadObject(number, t)) return false;
  return GetValue1(t.data(), Len(t), "obj", value);
}

// Accepts /Key 12 directly, or /Key 5 0 R by loading object 5 and reading its number.
bool PdfDocument::ReadNumberOrReference(const std::vector<std::uint8_t>& text, const char* key,
                                        std::uint32_t& value) {
  if (IsReference(text.data(), Len(text), key)) {
    std::uint32_t num = 0, gen = 0;
    return GetValue2(text.data(), Len(text), key, num, gen) && GetValueFromReference(num, value);
  }
  return GetValue1(text.data(), Len(text), key, value);
}

// Catalog, then its /Pages root and page /Count, then the kid walk; /Outlines and the info strings
// are optional.
bool PdfDocument::ReadCatalogAndPages() {
  std::vector<std::uint8_t> cat;
  if (!LoadObject(CatalogObjectNr, cat)) {
    SetError(kErrReadingFile);
    return false;
  }
  std::uint32_t gen = 0;
  if (!GetValue2(cat.data(), Len(cat), "Pages", PagesRootObjectNr, gen)) {
    SetError(kErrReadingFile);
    return false;
  }
  OutlinesObjectNr = 0;
  std::uint32_t o = 0;
  if (FindText(cat.data(), Len(cat), "Outlines") != npos &&
      GetValue2(cat.data(), Len(cat), "Outlines", o, gen))
    OutlinesObjectNr = o;

  std::vector<std::uint8_t> root;
  if (!LoadObject(PagesRootObjectNr, root)) {
    SetError(kErrReadingFile);
    return false;
  }
  if (!ReadNumberOrReference(root, "Count", NumberOfPages)) {
    SetError(kErrReadingFile);
    return false;
  }
  pages.clear();
  visitedNodes_.clear();
  pageKids_.clear();
  // The root counts as visited, so a kid naming it is never descended into.
  visitedNodes_.insert(PagesRootObjectNr);
  if (!ParseKids(root.data(), Len(root), 0)) {
    SetError(kErrReadingFile);
    return false;
  }

  std::vector<std::uint8_t> info;
  if (InfoObjectNr != 0 && LoadObject(InfoObjectNr, info)) {
    std::u16string s;
    if (StringValueW(info, "/Title", s)) Title = s;
    if (StringValueW(info, "/Author", s)) Author = s;
    if (StringValueW(info, "/Subject", s)) Subject = s;
    if (StringValueW(info, "/Keywords", s)) Keywords = s;
  }
  return true;
}

// Scans the /Kids array up to ']' (return 1, or 0 if the text ends first). Numbers count only when
// they start after a delimiter and end at one, and firstOfPair alternates on each, so in "3 0 R"
// the 3 is an object and the 0 is skipped. Intermediate nodes recurse; everything else is added to
// pages, up to kMaxPages.
int PdfDocument::ParseKids(const std::uint8_t* text, std::size_t length, std::uint32_t depth) {
  if (!text || length == 0) {
    SetError(kErrInvalidHandle);
    return 0;
  }
  const std::size_t n = TextLength(text, length);
  std::size_t i = FindText(text, length, "Kids");
  if (i == npos) return 0;
  i += 4;
  bool afterDelimiter = false;
  std::size_t numStart = npos;
  bool firstOfPair = true;
  for (; i < n; ++i) {
    const std::uint8_t c = text[i];
    if (c == ']') return 1;
    if (IsNumberChar(c)) {
      if (numStart == npos && afterDelimiter) numStart = i;
      continue;
    }
    if (IsDelimiter(c)) {
      if (numStart != npos) {
        // Numbers longer than kMaxNumberDigits or above 32 bits end the scan.
        if (i - numStart > kMaxNumberDigits) return 0;
        std::uint64_t v64 = 0;
        for (std::size_t k = numStart; k < i; ++k) {
          v64 = v64 * 10 + static_cast<std::uint64_t>(text[k] - '0');
          if (v64 > 0xffffffffull) return 0;
        }
        const std::uint32_t v = static_cast<std::uint32_t>(v64);
        numStart = npos;
        // A kid named again is not read again: one large object named by every kid of a
        // long array would otherwise be read once per kid.
        if (firstOfPair && pages.size() < kMaxPages && pageKids_.count(v) != 0) {
          pages.push_back(v);
        } else if (firstOfPair && pages.size() < kMaxPages && visitedNodes_.count(v) == 0) {
          std::vector<std::uint8_t> kid;
          const bool loaded = LoadObject(v, kid);
          if (loaded && BufferHasText(kid.data(), Len(kid), "/Kids")) {
            // Every intermediate node once, and not deeper than the bound.
            if (depth + 1 < kMaxPageTreeDepth && visitedNodes_.insert(v).second)
              ParseKids(kid.data(), Len(kid), depth + 1);
          } else {
            pages.push_back(v);
            pageKids_.insert(v);
          }
        }
        firstOfPair = !firstOfPair;
      }
      afterDelimiter = true;
      continue;
    }
    numStart = npos;
    afterDelimiter = false;
  }
  return 0;
}

// Decodes a string value: after an FE FF mark as big-endian pairs, after FF FE as little-endian
// pairs up to a zero, otherwise through services_. FE FF 00 41 gives "A"; a trailing odd byte is
// dropped.
bool PdfDocument::StringValueW(const std::vector<std::uint8_t>& text, const char* key,
                                   std::u16string& out) {
  std::string b;
  if (!ctx.GetBytes(text.data(), Len(text), key, ValueKind::String, b)) return false;
  const std::size_t n = b.size();
  auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  out.clear();
  if (n > 2 && u(0) == 0xFE && u(1) == 0xFF) {
    for (std::size_t i = 2; i + 1 < n; i += 2)
      out.push_back(static_cast<char16_t>((u(i) << 8) | u(i + 1)));
    return true;
  }
  if (n > 2 && u(0) == 0xFF && u(1) == 0xFE) {
    for (std::size_t i = 2; i + 1 < n; i += 2) {
      char16_t c = static_cast<char16_t>(u(i) | (u(i + 1) << 8));
      if (c == 0) break;
      out.push_back(c);
    }
    return true;
  }
  if (!services_) return false;
  // Passes 65001 when the bytes begin with EF BB BF, and 0 otherwise.
  const bool utf8 = n >= 4 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF;
  out = services_->ToWide(b, utf8 ? 65001 : 0);
  return true;
}

// --- page images -----------------------------------------------------------------------

int PdfDocument::LoadPageObject(std::uint32_t number) {
  // A page object must have a /Type containing "Page" and reference values for both /Resources and
  // /Contents; the numbers read are discarded.
  std::vector<std::uint8_t> t;
  std::uint32_t a = 0, b = 0;
  if (LoadObject(number, t) && GetObjectType(t.data(), Len(t)) == 1 &&
      GetValue2(t.data(), Len(t), "/Resources", a, b) &&
      GetValue2(t.data(), Len(t), "/Contents", a, b))
    return 1;
  SetError(kErrObjectType);
  return 0;
}

// Tracks the matrix through cm, q and Q, and at the first Do returns 1 when its d is negative,
// otherwise 0; without Do it returns 0. Tokens are split on whitespace only.
int PdfDocument::ParseContentStream(const std::string& content) {
  pagemint::Matrix cur;
  std::vector<pagemint::Matrix> saved;
  std::vector<std::string> ops;
  std::size_t i = 0;
  const std::size_t n = content.size();
  while (i < n) {
    while (i < n && (content[i] == ' ' || content[i] == '\r' || content[i] == '\n' ||
                     content[i] == '\t'))
      ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && content[j] != ' ' && content[j] != '\r' && content[j] != '\n' &&
           content[j] != '\t')
      ++j;
    std::string tok = content.substr(i, j - i);
    i = j;
    if (tok == "cm") {
      // Fewer than six operands: the operator is ignored.
      if (ops.size() >= 6) {
        double v[6];
        // The last six tokens are the operands in reverse: for "2 0 0 3 10 20 cm", v[0] is 2 and
        // v[5] is 20.
        for (int k = 5; k >= 0; --k) {
          v[k] = std::strtod(ops.back().c_str(), nullptr);
          ops.pop_back();
        }
        // The new matrix is combined as the cm matrix times the current one.
        cur = pagemint::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]} * cur;
      }
    } else if (tok == "q") {
      // Saves beyond kMaxSavedMatrices are dropped, and a Q with nothing saved is ignored.
      if (saved.size() < kMaxSavedMatrices) saved.push_back(cur);
    } else if (tok == "Q") {
      if (!saved.empty()) {
        cur = saved.back();
        saved.pop_back();
      }
    } else if (tok == "Do") {
      return cur.d < 0 ? 1 : 0;
    }
    // Operator names are pushed like operands; at the bound the oldest half is dropped.
    if (ops.size() >= kMaxContentOperands) ops.erase(ops.begin(), ops.begin() + kMaxContentOperands / 2);
    ops.push_back(std::move(tok));
  }
  return 0;
}

// Builds hival+1 four-byte palette entries from the raw bytes after "stream", turning each R,G,B
// triple into B,G,R,0. Entries beyond /Length or the loaded text stay zero.
bool PdfDocument::LoadPalette(std::uint32_t bitsPerComponent, std::uint32_t hival,
                              std::uint32_t number, std::vector<std::uint8_t>& palette) {
  palette.clear();
  // An indexed colour space has at most 256 entries.
  if (hival > 255) return false;
  std::vector<std::uint8_t> t;
  if (!LoadObject(number, t)) return false;
  std::uint32_t length = 0;
  if (!ReadNumberOrReference(t, "/Length", length) || length == 0) return false;
  std::size_t at = FindText(t.data(), Len(t), "stream");
  if (at == npos) return false;
  std::size_t data = at + 6;
  if (data < t.size() && t[data] == '\r') ++data;
  if (data < t.size() && t[data] == '\n') ++data;
  palette.assign((hival + 1) * 4, 0);
  for (std::uint32_t e = 0; e <= hival; ++e) {
    const std::size_t s = data + 3 * static_cast<std::size_t>(e);
    // Stops at the stream length or before the terminator LoadObject appended: FF 00 00 becomes 00
    // 00 FF 00.
    if (3 * static_cast<std::size_t>(e) + 3 > length || s + 3 > t.size() - 1) break;
    palette[4 * e] = t[s + 2];
    palette[4 * e + 1] = t[s + 1];
    palette[4 * e + 2] = t[s];
  }
  // For 1-bit images with two or more entries, BlackIs1 becomes 1 when the first byte of entry 0
  // (the stream's third byte) is nonzero.
  if (bitsPerComponent == 1 && hival > 0) BlackIs1 = palette[0] != 0 ? 1 : 0;
  return true;
}

}  // namespace pmreader
