// Reading a document whose cross-reference data do not lead to its objects: the object map is
// rebuilt by scanning the file, object streams found on the way give their members, and the
// catalog is found through the last trailer, cross-reference stream or catalog in the file.
#include <algorithm>
#include <cstring>

#include "reader/document.h"
#include "reader/lexer.h"
#include "reader/limits.h"

namespace pmreader {

namespace {

// The first bytes of an object, enough to see its dictionary's type.
constexpr std::size_t kTypeProbeBytes = 1024;

bool Contains(const std::vector<std::uint8_t>& bytes, std::string_view text) {
  return FindBytes(bytes.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                   text.size()) >= 0;
}

}  // namespace

bool PdfDocument::IsEncryptedTrailer(const PdfValue& trailer) {
  const PdfValue* e = trailer.Get("Encrypt");
  return e && !e->Is(PdfValue::Kind::Null);
}

bool PdfDocument::RebuildObjectMap() {
  if (rebuilt_ || !src_) return false;
  rebuilt_ = true;
  if (!ctx.xref) ctx.xref = std::make_unique<CXRefStm>(&ctx);
  if (!ctx.cache) ctx.cache = std::make_unique<ObjectStreamCache>();
  ctx.file = src_;
  ctx.xref->SetFile(src_);
  // The scan ends the last object at the end of the file, not at a startxref that may point
  // anywhere in a damaged document.
  ctx.xref->SetStartXrefOffset(static_cast<std::uint32_t>(std::min<std::uint64_t>(src_->Size(), 0xffffffffu)));
  ctx.xref->RebuildXrefByScanning();
  ctx.rebuilds = kMaxRebuilds;
  ctx.UsesXrefStream = 1;

  // Members of the object streams found, for numbers the file does not define directly.
  auto& entries = ctx.xref->entries();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> streams;  // number, offset
  for (std::uint32_t i = 1; i < entries.size(); ++i) {
    if (entries[i].type != 1) continue;
    std::vector<std::uint8_t> head = src_->ReadSome(entries[i].offset, kTypeProbeBytes);
    if (Contains(head, "/ObjStm") && streams.size() < kMaxRebuildObjectStreams)
      streams.emplace_back(i, entries[i].offset);
  }
  for (const auto& [number, offset] : streams) {
    // Object streams read here count against the document's budget like any others.
    if (ctx.objectStreamBytes >= kMaxObjectStreamBytesPerDocument) break;
    ObjectStreamReader reader(src_, &ctx, offset);
    std::uint32_t index = 0;
    for (const auto& [memberOffset, member] : reader.memberIndex()) {
      (void)memberOffset;
      if (member == 0 || member >= kObjectTableRows) continue;
      if (entries.size() <= member) entries.resize(member + 1);
      if (entries[member].type == 0) entries[member] = {number, index, 2};
      ++index;
    }
  }
  table.assign(kObjectTableRows, XrefRow{});
  for (std::size_t i = 0; i < entries.size() && i < table.size(); ++i) table[i] = entries[i];
  ObjectCount = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), table.size()));
  BuildOffsetIndex();
  return true;
}

bool PdfDocument::FindTrailerValues(PdfValue& trailer) {
  trailer = PdfValue{};
  const std::uint64_t size = src_->Size();
  // The last "trailer" of the file, read backwards in overlapping blocks.
  constexpr std::size_t kBlock = 64 * 1024;
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t start = end > kBlock ? end - kBlock : 0;
    // Six bytes past the block's end, so a keyword across the seam is found.
    const std::uint64_t stop = std::min<std::uint64_t>(size, end + 6);
    std::vector<std::uint8_t> block = src_->ReadSome(start, static_cast<std::size_t>(stop - start));
    for (std::size_t i = block.size() >= 7 ? block.size() - 7 + 1 : 0; i-- > 0;) {
      if (std::memcmp(block.data() + i, "trailer", 7) != 0) continue;
      std::vector<std::uint8_t> text = src_->ReadSome(start + i + 7, 64 * 1024);
      std::size_t pos = 0;
      PdfValue v;
      if (ParseValue(text.data(), text.size(), pos, v) && v.Is(PdfValue::Kind::Dict)) {
        trailer = std::move(v);
        return true;
      }
    }
    end = start;
  }
  // No trailer: the newest cross-reference stream's dictionary holds its values.
  std::uint32_t best = 0, bestOffset = 0;
  for (std::uint32_t i = 1; i < ObjectCount; ++i) {
    if (table[i].type != 1 || table[i].offset < bestOffset) continue;
    std::vector<std::uint8_t> head = src_->ReadSome(table[i].offset, kTypeProbeBytes);
    if (Contains(head, "/XRef")) {
      best = i;
      bestOffset = table[i].offset;
    }
  }
  LoadedObject x;
  if (best != 0 && LoadParsed(best, x) && x.value.Is(PdfValue::Kind::Dict)) {
    trailer = std::move(x.value);
    return true;
  }
  return false;
}

bool PdfDocument::RecoverDocument() {
  if (recovering_) return false;
  recovering_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{recovering_};
  if (!rebuilt_ && !RebuildObjectMap()) return false;
  // Nothing read before the rebuild counts: the table and the texts are those of the scan.
  CatalogObjectNr = CatalogGeneration = InfoObjectNr = InfoGeneration = 0;
  std::memset(TrailerIdLine, 0, sizeof TrailerIdLine);
  std::memset(TrailerEncryptLine, 0, sizeof TrailerEncryptLine);

  PdfValue trailer;
  if (FindTrailerValues(trailer)) {
    if (IsEncryptedTrailer(trailer)) {
      SetError(kErrEncrypted);
      return false;
    }
    if (const PdfValue* r = trailer.Get("Root"); r && r->Is(PdfValue::Kind::Ref)) {
      LoadedObject cat;
      if (LoadParsed(r->number, cat) && cat.value.Get("Pages")) {
        CatalogObjectNr = r->number;
        CatalogGeneration = r->generation;
      }
    }
    if (const PdfValue* i = trailer.Get("Info"); i && i->Is(PdfValue::Kind::Ref)) {
      InfoObjectNr = i->number;
      InfoGeneration = i->generation;
    }
  }
  if (CatalogObjectNr == 0) {
    // The last catalog in the file.
    std::uint32_t bestOffset = 0;
    for (std::uint32_t i = 1; i < ObjectCount; ++i) {
      if (table[i].offset < bestOffset || table[i].type == 0) continue;
      LoadedObject o;
      if (table[i].type == 1) {
        std::vector<std::uint8_t> head = src_->ReadSome(table[i].offset, kTypeProbeBytes);
        if (!Contains(head, "/Catalog")) continue;
      }
      if (!LoadParsed(i, o)) continue;
      const PdfValue* type = o.value.Get("Type");
      if (type && type->IsName("Catalog") && o.value.Get("Pages")) {
        CatalogObjectNr = i;
        bestOffset = table[i].type == 1 ? table[i].offset : bestOffset;
      }
    }
  }
  if (CatalogObjectNr == 0) {
    SetError(kErrReadingFile);
    return false;
  }
  return ReadCatalogAndPages();
}

bool PdfDocument::LoadParsed(std::uint32_t number, LoadedObject& out) {
  out = LoadedObject{};
  if (!LoadObject(number, out.text)) return false;
  std::uint32_t found = 0;
  const std::size_t n = out.text.empty() ? 0 : out.text.size() - 1;
  return ParseIndirectObject(out.text.data(), n, found, out.value, out.streamData) && found == number;
}

bool PdfDocument::LoadParsedHead(std::uint32_t number, LoadedObject& out) {
  out = LoadedObject{};
  if (number == 0 || number >= table.size() || !src_) return false;
  std::uint64_t offset = 0;
  if (ctx.UsesXrefStream == 1) {
    if (!ctx.xref || number >= ctx.xref->entries().size() || ctx.xref->entries()[number].type != 1)
      return LoadParsed(number, out);
    auto it = ctx.xref->objectMap().find({number, 0});
    if (it == ctx.xref->objectMap().end()) return LoadParsed(number, out);
    offset = it->second.offset;
  } else {
    if (table[number].type != 1 || table[number].offset == 0) return LoadParsed(number, out);
    offset = table[number].offset;
  }
  // Enough for any dictionary of an image or a form; a longer one is read whole.
  constexpr std::size_t kHead = 64 * 1024;
  std::vector<std::uint8_t> head = src_->ReadSome(offset, kHead);
  std::uint32_t found = 0;
  PdfValue value;
  std::size_t data = kNoStream;
  if (!ParseIndirectObject(head.data(), head.size(), found, value, data) || found != number ||
      data == kNoStream)
    return LoadParsed(number, out);
  PdfValue len;
  double length = -1;
  if (const PdfValue* l = value.Get("Length"); !l || !Resolve(*l, len) || !len.AsNumber(length) || length < 0)
    return LoadParsed(number, out);
  const std::uint64_t start = offset + data;
  const std::uint64_t n = static_cast<std::uint64_t>(length);
  // The length holds when "endstream" follows it.
  std::vector<std::uint8_t> tail = src_->ReadSome(start + n, 32);
  std::size_t k = 0;
  while (k < tail.size() && IsWhite(tail[k]) && tail[k] != 0) ++k;
  if (k + 9 > tail.size() || std::memcmp(tail.data() + k, "endstream", 9) != 0) return LoadParsed(number, out);
  head.resize(data);
  head.push_back(0);
  out.text = std::move(head);
  out.value = std::move(value);
  out.streamData = data;
  out.headOnly = true;
  out.fileData = start;
  out.fileDataSize = n;
  return true;
}

bool PdfDocument::Resolve(const PdfValue& v, PdfValue& out) {
  if (!v.Is(PdfValue::Kind::Ref)) {
    out = v;
    return true;
  }
  std::uint32_t number = v.number;
  for (std::uint32_t depth = 0; depth < kMaxReferenceDepth; ++depth) {
    LoadedObject o;
    if (!LoadParsed(number, o)) return false;
    if (!o.value.Is(PdfValue::Kind::Ref)) {
      out = std::move(o.value);
      return true;
    }
    number = o.value.number;
  }
  return false;
}

bool PdfDocument::StreamRaw(const LoadedObject& obj, const std::uint8_t*& data, std::size_t& size) {
  data = nullptr;
  size = 0;
  if (obj.headOnly) {
    if (obj.fileBytes.size() != obj.fileDataSize) {
      if (obj.fileDataSize > kMaxDecodedStreamBytes) return false;
      obj.fileBytes = src_->ReadSome(obj.fileData, static_cast<std::size_t>(obj.fileDataSize));
      if (obj.fileBytes.size() != obj.fileDataSize) return false;
    }
    data = obj.fileBytes.data();
    size = obj.fileBytes.size();
    return true;
  }
  if (obj.streamData == kNoStream || obj.text.empty()) return false;
  const std::size_t textLen = obj.text.size() - 1;
  if (obj.streamData > textLen) return false;
  const std::size_t avail = textLen - obj.streamData;
  const std::uint8_t* start = obj.text.data() + obj.streamData;
  if (obj.inlineData) {
    data = start;
    size = avail;
    return true;
  }
  PdfValue len;
  double length = -1;
  if (const PdfValue* l = obj.value.Get("Length"); l && Resolve(*l, len)) len.AsNumber(length);
  if (length >= 0 && length <= static_cast<double>(avail)) {
    // The length holds when "endstream" follows it (after an end of line).
    std::size_t k = static_cast<std::size_t>(length);
    while (k < avail && IsWhite(start[k]) && start[k] != 0) ++k;
    if (k + 9 <= avail && std::memcmp(start + k, "endstream", 9) == 0) {
      data = start;
      size = static_cast<std::size_t>(length);
      return true;
    }
  }
  // A length that does not end at the keyword: the data run to the last "endstream" of the
  // object, less the end of line before it.
  for (std::size_t k = avail >= 9 ? avail - 9 + 1 : 0; k-- > 0;) {
    if (std::memcmp(start + k, "endstream", 9) != 0) continue;
    std::size_t e = k;
    if (e > 0 && start[e - 1] == '\n') --e;
    if (e > 0 && start[e - 1] == '\r') --e;
    data = start;
    size = e;
    return true;
  }
  return false;
}

}  // namespace pmreader
