/*
 * Loads the text of indirect objects, either straight from the file through the cross-reference
 * map or from a decoded object stream when the map row says the object lives in one.
 * ReaderContext::LoadObjectText chooses the path. ObjectStreamReader reads, decodes and indexes
 * one stream in its constructor and then serves members, and ObjectStreamCache keeps a bounded
 * list of such readers. GetDictionaryValue locates a key and uses ResolveValue, which follows
 * indirect references back through LoadObjectText, to return typed values. CDecodeParms fills its
 * records through those getters. Every object-stream byte read or decoded is charged to the
 * document's objectStreamBytes counter against kMaxObjectStreamBytesPerDocument.
 */
#include "reader/objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "reader/lexer.h"
#include "reader/limits.h"

namespace pmreader {

namespace {

// The allocation has extraNuls zero bytes beyond the copy, so the text always ends in that many
// NULs. The reported size is the caller's choice: LoadObjectText counts both of its two NULs,
// GetMemberText its one. A failed allocation yields a default, invalid result.
ObjectText MakeText(const std::uint8_t* bytes, std::size_t n, std::size_t extraNuls,
                    std::uint32_t size) {
  ObjectText r;
  r.text = static_cast<std::uint8_t*>(std::calloc(n + extraNuls, 1));
  if (!r.text) return {};
  if (n) std::memcpy(r.text, bytes, n);
  r.size = size;
  r.valid = 1;
  return r;
}

// This returns the first index at or after i that is not PDF white space, or n.
std::size_t SkipWs(const std::uint8_t* p, std::size_t i, std::size_t n) {
  while (i < n && IsPdfWhitespace(p[i])) ++i;
  return i;
}

}  // namespace

// --- LoadObjectText --------------------------------------------------------------------

ObjectText ReaderContext::LoadObjectText(std::uint32_t number, std::uint32_t generation) {
  // The loop lets a lookup run again on a rebuilt map; it ends because rebuilds are counted
  // against kMaxRebuilds.
  for (;;) {
    if (UsesXrefStream == 0 || !xref || !file) return {};
    auto& entries = xref->entries();
    if (number >= entries.size()) return {};
    const XrefRow row = entries[number];
    // A type 2 row names its object stream by object number in row.offset. That stream's map entry
    // (generation 0) gives the file offset the cache keys on.
    if (row.type == 2) {
      auto it = xref->objectMap().find({row.offset, 0});
      if (it == xref->objectMap().end() || !cache) return {};
      return cache->GetMember(file, this, it->second.offset, number);
    }
    auto it = xref->objectMap().find({number, generation});
    if (it == xref->objectMap().end()) return {};
    const ObjectLocation loc = it->second;
    std::vector<std::uint8_t> bytes;
    // An empty extent returns a one-byte zeroed text; nothing else is set on it here.
    if (loc.end == loc.offset) {
      ObjectText r;
      r.text = static_cast<std::uint8_t*>(std::calloc(1, 1));
      return r;
    }
    if (loc.end > loc.offset) {
      // The end comes from the file's own offsets: never past the file.
      const std::uint64_t end = std::min<std::uint64_t>(loc.end, file->Size());
      const std::size_t len = end > loc.offset ? static_cast<std::size_t>(end - loc.offset) : 0;
      bytes = file->ReadSome(loc.offset, len);
      // Padding to len keeps the length fixed when fewer bytes could be read.
      bytes.resize(len, 0);
    } else if (!ReadObjectThroughEndobj(*file, loc.offset, bytes)) {
      // No later object is known and no "endobj" follows: there is no object text here.
      bytes = file->ReadSome(loc.offset, 0);
    }
    const std::size_t len = bytes.size();
    // The appended NUL gives the buffer the terminating byte the lexer's length convention counts.
    bytes.push_back(0);
    // Text without stream data has its embedded NULs turned into spaces, so searches that stop at
    // the first NUL see the whole object. Stream objects keep their binary bytes.
    if (!BufferHasText(bytes.data(), bytes.size(), "/Filter") &&
        !BufferHasText(bytes.data(), bytes.size(), "stream")) {
      for (std::size_t i = 0; i < len; ++i)
        if (bytes[i] == 0) bytes[i] = ' ';
    }
    if (!CXRef::IsObjectText(bytes.data(), len + 1)) {
      // The map is taken as damaged and rebuilt from the file once; a rebuilt map that still
      // does not lead to an object gives no text.
      if (rebuilds >= kMaxRebuilds) return {};
      ++rebuilds;
      xref->RebuildXrefByScanning();
      continue;
    }
    if (len == 0) {
      ObjectText r;
      r.text = static_cast<std::uint8_t*>(std::calloc(1, 1));
      return r;
    }
    // Two trailing NULs are kept and both are counted in the size, so the object text is len + 2
    // bytes.
    return MakeText(bytes.data(), len, 2, static_cast<std::uint32_t>(len + 2));
  }
}

// --- object streams --------------------------------------------------------------------

ObjectStreamReader::ObjectStreamReader(ByteSource* file, ReaderContext* owner,
                                       std::uint32_t streamOffset)
    : owner_(owner), file_(file), streamOffset_(streamOffset),
      parms_(std::make_unique<CDecodeParms>(owner)) {
  // Each step works with what the earlier ones left; a failed open leaves an empty index.
  ReadObjectStreamText();
  // The keys are read from the text, the decode needs /Length and the filters, and the index needs
  // the decoded bytes and /First.
  ReadObjectStreamKeys();
  DecodeObjectStream();
  IndexObjectStream();
}

bool ObjectStreamReader::ReadObjectStreamText() {
  text_.clear();
  // Even on failure the text is a single NUL, so the text length minus one used by the decode is 0
  // rather than an underflow.
  if (!file_ || !ReadObjectThroughEndobj(*file_, streamOffset_, text_)) {
    text_.clear();
    text_.push_back(0);
    return false;
  }
  text_.push_back(0);
  // What is read counts against the document's budget as well: a stream without its
  // "endobj" runs on to the next one in the file, and many such streams would each read on.
  if (owner_) owner_->objectStreamBytes += text_.size();
  return true;
}

// /N, /First and /Length are all required and are read in that order; the first missing one ends
// the step before any filter is read.
bool ObjectStreamReader::ReadObjectStreamKeys() {
  const std::uint8_t* t = text_.data();
  const std::size_t n = text_.size();
  if (!owner_->GetInteger(t, n, "/N", N_)) return false;
  if (!owner_->GetInteger(t, n, "/First", First_)) return false;
  if (!owner_->GetInteger(t, n, "/Length", Length_)) return false;
  std::string value;
  filters_.clear();
  if (owner_->GetBytes(t, n, "/Filter", ValueKind::Array, value)) {
    // An array is split at each '/', and each piece keeps its '/' and any trailing blank. For
    // example "/FlateDecode /FlateDecode" gives "/FlateDecode " and "/FlateDecode".
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '/') continue;
      std::size_t j = value.find('/', i + 1);
      filters_.push_back(value.substr(i, j == std::string::npos ? std::string::npos : j - i));
    }
  } else if (owner_->GetBytes(t, n, "/Filter", ValueKind::Name, value)) {
    filters_.push_back(value);
  }
  return true;
}

bool ObjectStreamReader::DecodeObjectStream() {
  const std::size_t textLen = text_.size() - 1;
  long at = FindBytes(text_.data(), textLen, reinterpret_cast<const std::uint8_t*>("stream"), 6);
  if (at < 0) return false;
  std::size_t data = static_cast<std::size_t>(at) + 6;
  // A CR LF pair after "stream" is skipped as one line end; otherwise any run of CR, LF and spaces
  // is skipped. With "stream\r\n", the data starts 8 bytes after the keyword's offset.
  if (data + 1 < textLen && text_[data] == '\r' && text_[data + 1] == '\n') {
    data += 2;
  } else {
    while (data < textLen && (text_[data] == '\r' || text_[data] == '\n' || text_[data] == ' '))
      ++data;
  }
  if (Length_ < 0) return false;
  const std::size_t avail = data <= textLen ? textLen - data : 0;
  // A /Length longer than what was read is cut to the bytes actually available.
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(Length_), avail);
  std::vector<std::uint8_t> raw(text_.begin() + static_cast<std::ptrdiff_t>(data),
                                text_.begin() + static_cast<std::ptrdiff_t>(data + take));
  {
    std::size_t i = SkipWs(text_.data(), 0, textLen);
    std::uint32_t a, b;
    // The text must begin, after white space, with a digit and two numbers such as "12 0 obj", or
    // the stream is not decoded.
    if (i >= textLen || !IsPdfDigit(text_[i]) ||
        !ReadTwoNumbersAfterKey(text_.data(), text_.size(), nullptr, a, b))
      return false;
  }
  // Every decode is charged to the document's budget, a failed one with what it may have
  // cost, so that streams decoded again after leaving the cache cannot go on without end.
  const std::uint64_t spent = owner_->objectStreamBytes;
  const std::uint64_t left = spent < kMaxObjectStreamBytesPerDocument ? kMaxObjectStreamBytesPerDocument - spent : 0;
  // The limit is the smaller of the per-stream cap and what is left of the budget. With 100 MiB
  // spent, 28 MiB remain, and that becomes the limit.
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxObjectStreamBytes, left));
  if (filters_.empty()) {
    if (raw.size() > limit) {
      // An oversized raw stream is charged the full limit, not its own size, before failing.
      owner_->objectStreamBytes += limit;
      return false;
    }
    decoded_ = std::move(raw);
  } else {
    // Every name counts as Flate; each inflates the previous output.
    std::vector<std::uint8_t> cur = std::move(raw), next;
    for (std::size_t f = 0; f < filters_.size(); ++f) {
      // Each pass inflates the previous output into next under the same limit. A failure is
      // charged the limit; a success is charged its output size.
      if (InflateToGlobal(cur.data(), cur.size(), next, limit) != kInflateOk) {
        owner_->objectStreamBytes += limit;
        return false;
      }
      owner_->objectStreamBytes += next.size();
      cur.swap(next);
    }
    decoded_ = std::move(cur);
  }
  // Unfiltered bytes are charged here, after they have been taken as the decoded data.
  if (filters_.empty()) owner_->objectStreamBytes += decoded_.size();
  std::string dict;
  if (owner_->GetBytes(text_.data(), text_.size(), "/DecodeParms", ValueKind::Dictionary, dict))
    parms_->ParseDecodeParms(reinterpret_cast<const std::uint8_t*>(dict.c_str()), dict.size() + 1);
  // A predictor is applied in place on the decoded bytes, and its failure fails the whole decode.
  if (parms_->predictor() && parms_->predictor()->Predictor != 1 &&
      !parms_->ApplyPredictor(decoded_.data(), decoded_.size()))
    return false;
  return true;
}

bool ObjectStreamReader::IndexObjectStream() {
  index_.clear();
  if (decoded_.empty()) return false;
  // The header is the first /First bytes, cut to the decoded size, and is read as pairs of object
  // number and offset.
  std::size_t headerLen = First_ < 0 ? 0 : static_cast<std::size_t>(First_);
  if (headerLen > decoded_.size()) headerLen = decoded_.size();
  std::vector<std::uint32_t> tokens;
  std::size_t i = 0;
  while (i < headerLen && tokens.size() < 2 * kMaxObjectStreamMembers) {
    while (i < headerLen && (decoded_[i] == ' ' || decoded_[i] == '\n')) ++i;
    if (i >= headerLen) break;
    std::size_t j = i;
    while (j < headerLen && decoded_[j] != ' ' && decoded_[j] != '\n' && decoded_[j] != 0) ++j;
    // A token converts as a decimal integer: blanks, an optional sign, digits; none gives 0.
    std::size_t k = i;
    while (k < j && (decoded_[k] == '\r' || decoded_[k] == '\t')) ++k;
    bool neg = false;
    if (k < j && (decoded_[k] == '-' || decoded_[k] == '+')) neg = decoded_[k++] == '-';
    std::uint64_t v = 0;
    while (k < j && IsPdfDigit(decoded_[k]) && v <= 0xffffffffull)
      v = v * 10 + static_cast<std::uint64_t>(decoded_[k++] - '0');
    tokens.push_back(neg || v > 0xffffffffull ? 0u : static_cast<std::uint32_t>(v));
    // A NUL inside the header ends it early.
    if (j < headerLen && decoded_[j] == 0) break;
    i = j;
  }
  // The index maps each offset to its object number, so members sort by offset and each member
  // ends where the next begins. For example, the header "7 0 9 45" gives {0: 7, 45: 9}. A later
  // pair with the same offset replaces an earlier one, and an unpaired last token is dropped.
  for (std::size_t t = 0; t + 1 < tokens.size(); t += 2) index_[tokens[t + 1]] = tokens[t];
  return true;
}

// Members are found by a linear search on the object number.
ObjectText ObjectStreamReader::GetMemberText(std::uint32_t objectNumber) const {
  for (auto it = index_.begin(); it != index_.end(); ++it) {
    if (it->second != objectNumber) continue;
    auto next = std::next(it);
    const std::uint64_t first = First_ < 0 ? 0 : static_cast<std::uint64_t>(First_);
    const std::uint64_t start = first + it->first;
    // With First 20 and offsets 0 and 45, member 7 spans decoded bytes 20 to 65; the last member
    // runs to the end of the decoded data.
    const std::uint64_t end = next == index_.end() ? decoded_.size() : first + next->first;
    if (start > end || end > decoded_.size()) return {};
    std::string body(decoded_.begin() + static_cast<std::ptrdiff_t>(start),
                     decoded_.begin() + static_cast<std::ptrdiff_t>(end));
    for (auto& c : body)
      if (c == 0) c = ' ';
    char head[48];
    std::snprintf(head, sizeof head, "%u %i obj\n", objectNumber, 0);
    // The member is wrapped as "N 0 obj\n...\nendobj" with generation 0, so it reads like an
    // object stored directly in the file; its NULs have become spaces.
    std::string text = head + body + "\nendobj";
    return MakeText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 1,
                    static_cast<std::uint32_t>(text.size() + 1));
  }
  return {};
}

ObjectText ObjectStreamCache::GetMember(ByteSource* file, ReaderContext* owner,
                                        std::uint32_t streamOffset, std::uint32_t objectNumber) {
  // A cached reader is matched by its stream offset. A hit does not reorder the list, so eviction
  // follows insertion order.
  for (const auto& r : readers_)
    if (r->streamOffset() == streamOffset) return r->GetMemberText(objectNumber);
  // A spent budget decodes nothing more: the stream is not even read.
  if (owner && owner->objectStreamBytes >= kMaxObjectStreamBytesPerDocument) return {};
  AddReader(file, owner, streamOffset);
  // The new reader is at the back even if an eviction ran, since eviction removes from the front.
  return readers_.back()->GetMemberText(objectNumber);
}

void ObjectStreamCache::AddReader(ByteSource* file, ReaderContext* owner,
                                  std::uint32_t streamOffset) {
  readers_.push_back(std::make_unique<ObjectStreamReader>(file, owner, streamOffset));
  // created_ counts every reader ever built, including those already evicted.
  ++created_;
  if (IsFull()) DropOldest();
}

void ObjectStreamCache::DropOldest() {
  if (!readers_.empty()) readers_.pop_front();
}

// --- dictionary look-up ----------------------------------------------------------------

int ReaderContext::ResolveValue(const std::uint8_t* start, std::size_t n, std::string& result,
                                std::uint32_t depth) {
  // This returns 1 when a value was resolved and 0 otherwise; on 0, result may still hold the
  // whole input or an object body. lim excludes the terminator.
  result.clear();
  if (!start || n == 0) return 0;
  const std::size_t lim = n - 1;
  // 1. A dictionary at the start is taken whole.
  {
    // Step 1 applies only when the first non-blank bytes are "<<". Inside, only "<<" and ">>"
    // change the depth, so "<< /A << /B 1 >> >> /C" yields everything up to the second ">>".
    std::size_t i = SkipWs(start, 0, lim);
    int d = 0;
    std::size_t mark = npos;
    while (i < lim) {
      const std::uint8_t c = start[i];
      if (d == 0 && (c == '/' || c == '(' || c == '[' || IsPdfWhitespace(c))) break;
      if (c == '<' && i + 1 < lim && start[i + 1] == '<') {
        if (d == 0) mark = i;
        ++d;
        i += 2;
        continue;
      }
      if (c == '>' && i + 1 < lim && start[i + 1] == '>' && d > 0) {
        --d;
        i += 2;
        if (d == 0) {
          result.assign(reinterpret_cast<const char*>(start + mark), i - mark);
          return 1;
        }
        continue;
      }
      if (d == 0) break;
      ++i;
    }
  }
  // 2. One token.
  std::size_t i = SkipWs(start, 0, lim);
  int paren = 0, bracket = 0, angle = 0;
  std::string tok;
  while (i < lim) {
    const std::uint8_t c = start[i];
    if (!tok.empty() && paren == 0 && bracket == 0 && angle == 0 && IsPdfDelimiter(c)) {
      // A delimiter that opens a level belongs to the token only when it starts it.
      break;
    }
    // Backslash escapes are decoded wherever they occur. Up to three octal digits give one byte;
    // n, r, t, b and f give control characters; any other byte stands for itself. In "(a\)b)", the
    // escaped ')' does not close the string.
    if (c == '\\') {
      ++i;
      if (i >= lim) break;
      const std::uint8_t e = start[i];
      if (e >= '0' && e <= '7') {
        unsigned v = 0;
        int k = 0;
        while (k < 3 && i < lim && start[i] >= '0' && start[i] <= '7') {
          v = v * 8 + (start[i] - '0');
          ++i;
          ++k;
        }
        tok.push_back(static_cast<char>(v & 0xff));
        continue;
      }
      tok.push_back(static_cast<char>(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t'
                                      : e == 'b' ? '\b' : e == 'f' ? '\f' : e));
      ++i;
      continue;
    }
    // Parentheses are counted outside hex strings, and brackets and angle brackets outside literal
    // strings. A token ends only at a delimiter met at level zero once it has begun.
    if (c == '(' && angle == 0) ++paren;
    else if (c == ')' && angle == 0 && paren > 0) --paren;
    else if (c == '[' && paren == 0 && angle == 0) ++bracket;
    else if (c == ']' && paren == 0 && angle == 0 && bracket > 0) --bracket;
    else if (c == '<' && paren == 0) ++angle;
    else if (c == '>' && paren == 0 && angle > 0) --angle;
    tok.push_back(static_cast<char>(c));
    ++i;
  }
  // 3. Not a number: the token is the value.
  if (!IsAllDigits(tok)) {
    result = tok;
    return 1;
  }
  // 4. A second number after it?
  std::size_t j = SkipWs(start, i, lim);
  std::string second;
  if (j < lim) {
    second.push_back(static_cast<char>(start[j]));
    std::size_t k = j + 1;
    while (k < lim && !IsPdfDelimiter(start[k])) second.push_back(static_cast<char>(start[k++]));
    j = k;
  }
  // A number followed by a non-number is a plain value. In "120 /Filter" the second word is
  // "/Filter", so the result is "120".
  if (!IsAllDigits(second)) {
    result = tok;
    return 1;
  }
  // 5. "R" after both?
  j = SkipWs(start, j + 1 <= lim ? j + 1 : lim, lim);
  if (j >= lim || start[j] != 'R') {
    // Two numbers without an R, as in "0 0 612 792", return the whole input with status 0.
    result.assign(reinterpret_cast<const char*>(start), lim);
    return 0;
  }
  // 6. Follow the reference, with a bound on chains that come back to themselves.
  if (depth >= kMaxReferenceDepth) return 0;
  std::uint32_t number = 0;
  {
    std::uint64_t v = 0;
    // An object number beyond 32 bits ends resolution with 0.
    for (char c : tok) {
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      if (v > 0xffffffffull) return 0;
    }
    number = static_cast<std::uint32_t>(v);
  }
  // Generation 0 is always the one asked for.
  ObjectTextHolder obj(LoadObjectText(number, 0));
  if (!obj.t.valid || !obj.t.text) return 0;
  const std::size_t objLen = obj.t.size;
  std::size_t at = FindText(obj.t.text, objLen, "obj");
  if (at == npos) return 0;
  const std::uint8_t* body = obj.t.text + at + 3;
  const std::size_t bodyLen = objLen - at - 3;
  std::string inner;
  const int status = ResolveValue(body, bodyLen, inner, depth + 1);
  // A referenced body that resolves directly is handed back raw, without its terminator, and with
  // status 0. Only a nonempty status-0 inner result is passed on as 1.
  if (status == 1) {
    result.assign(reinterpret_cast<const char*>(body), bodyLen > 0 ? bodyLen - 1 : 0);
    return 0;
  }
  result = inner;
  return inner.empty() ? 0 : 1;
}

int ReaderContext::GetDictionaryValue(const std::uint8_t* text, std::size_t length,
                                      const char* key, void** out, std::uint32_t* size,
                                      ValueKind kind) {
  if (!text || !key || length == 0 || !out || !size) return 0;
  const std::size_t n = length - 1;
  const std::size_t klen = std::strlen(key);
  if (klen == 0) return 0;
  std::size_t from = 0, at = npos;
  for (;;) {
    std::size_t hit = npos;
    // This takes the first match of the key followed by a blank, '[', '(', '<', '/', CR or LF. For
    // example, "/Length" in "/Length1 5 /Length 9" skips "/Length1" because '1' is not in that
    // set.
    for (std::size_t i = from; i + klen <= n; ++i)
      if (text[i] == static_cast<std::uint8_t>(key[0]) && std::memcmp(text + i, key, klen) == 0) {
        hit = i;
        break;
      }
    if (hit == npos) return 0;
    const std::size_t after = hit + klen;
    if (after < n) {
      const std::uint8_t c = text[after];
      if (c == ' ' || c == '[' || c == '(' || c == '<' || c == '/' || c == '\r' || c == '\n') {
        at = after;
        break;
      }
    }
    from = hit + 1;
  }
  const std::uint8_t* value = text + at;
  // The value starts right after the key, and its length still counts the terminating byte.
  const std::size_t vlen = length - at;

  // The block gets one zero byte beyond count, and the caller frees it. The reported size may
  // differ from count, being 4 or 8 for the binary kinds.
  auto give = [&](const void* bytes, std::size_t count, std::uint32_t reported) {
    void* block = std::calloc(count + 1, 1);
    if (!block) return 0;
    if (count) std::memcpy(block, bytes, count);
    *out = block;
    *size = reported;
    return 1;
  };

  std::string r;
  switch (kind) {
    case ValueKind::String: {
      // A literal string loses its parentheses, so "(abc)" gives the 3 bytes abc. Hex strings
      // starting with '<' are converted to their bytes.
      if (ResolveValue(value, vlen, r, 0) != 1 || r.size() < 2) return 0;
      if (r[0] == '<') {
        auto bytes = HexTextToBytes(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
        return give(bytes.data(), bytes.size(), static_cast<std::uint32_t>(bytes.size()));
      }
      if (r[0] != '(') return 0;  // a string given by reference is not a string here
      return give(r.data() + 1, r.size() - 2, static_cast<std::uint32_t>(r.size() - 2));
    }
    case ValueKind::Name: {
      // The resolve status is ignored here, so any text it leaves is searched for the first name.
      ResolveValue(value, vlen, r, 0);
      if (r.empty()) return 0;
      std::string name;
      if (!ExtractName(reinterpret_cast<const std::uint8_t*>(r.c_str()), r.size(), name)) return 0;
      return give(name.data(), name.size(), static_cast<std::uint32_t>(name.size()));
    }
    case ValueKind::Array: {
      ResolveValue(value, vlen, r, 0);
      // Value text containing "/Length" is refused. Otherwise the bytes between the first '[' and
      // the last unescaped ']' are returned.
      if (r.empty() || r.find("/Length") != std::string::npos) return 0;
      std::string content;
      if (!ExtractDelimited(reinterpret_cast<const std::uint8_t*>(r.data()), r.size(), '[',
                            content))
        return 0;
      return give(content.data(), content.size(), static_cast<std::uint32_t>(content.size()));
    }
    case ValueKind::Integer: {
      ResolveValue(value, vlen, r, 0);
      if (r.empty()) return 0;
      // This takes optional leading white space, an optional '-', then digits, clamped to
      // 2147483647. "-12" gives -12, "99999999999" gives 2147483647, and text without digits gives
      // 0 and still succeeds.
      std::size_t i = 0;
      while (i < r.size() && IsPdfWhitespace(static_cast<std::uint8_t>(r[i]))) ++i;
      bool neg = false;
      if (i < r.size() && r[i] == '-') { neg = true; ++i; }
      std::int64_t v = 0;
      while (i < r.size() && r[i] >= '0' && r[i] <= '9' && v <= 0x7fffffff)
        v = v * 10 + (r[i++] - '0');
      if (v > 0x7fffffff) v = 0x7fffffff;
      std::int32_t iv = static_cast<std::int32_t>(neg ? -v : v);
      return give(&iv, sizeof iv, 4);
    }
    case ValueKind::Boolean: {
      std::size_t s = SkipWs(value, 0, vlen ? vlen - 1 : 0);
      ResolveValue(value + s, vlen - s, r, 0);
      std::size_t i = 0;
      while (i < r.size() && IsPdfWhitespace(static_cast<std::uint8_t>(r[i]))) ++i;
      std::size_t j = i;
      while (j < r.size() && ((r[j] >= 'a' && r[j] <= 'z') || (r[j] >= 'A' && r[j] <= 'Z'))) ++j;
      const std::string word = r.substr(i, j - i);
      std::int32_t b;
      if (word == "true") b = 1;
      else if (word == "false") b = 0;
      else return 0;
      return give(&b, sizeof b, 4);
    }
    case ValueKind::Dictionary: {
      ResolveValue(value, vlen, r, 0);
      int d = 0;
      bool opened = false;
      // This returns the text through the first balanced ">>", including anything before the first
      // "<<". For example, "<</A 1>> /B" gives the 8 bytes "<</A 1>>".
      for (std::size_t i = 0; i + 1 < r.size();) {
        if (r[i] == '<' && r[i + 1] == '<') {
          ++d;
          opened = true;
          i += 2;
          continue;
        }
        if (r[i] == '>' && r[i + 1] == '>') {
          --d;
          i += 2;
          if (opened && d == 0) return give(r.data(), i, static_cast<std::uint32_t>(i));
          continue;
        }
        ++i;
      }
      return 0;
    }
    case ValueKind::Reference: {
      // Two numbers are read straight from the raw value, with no resolving and no check for R. "
      // 12 0 R" gives {12, 0}, reported as 8 bytes.
      std::size_t i = SkipWs(value, 0, vlen - 1);
      std::uint64_t num = 0, gen = 0;
      if (i >= vlen - 1 || !IsPdfDigit(value[i])) return 0;
      while (i < vlen - 1 && IsPdfDigit(value[i]) && num <= 0xffffffffull) num = num * 10 + (value[i++] - '0');
      i = SkipWs(value, i, vlen - 1);
      if (i >= vlen - 1 || !IsPdfDigit(value[i])) return 0;
      while (i < vlen - 1 && IsPdfDigit(value[i]) && gen <= 0xffffffffull) gen = gen * 10 + (value[i++] - '0');
      if (num > 0xffffffffull || gen > 0xffffffffull) return 0;
      std::uint32_t pair[2] = {static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(gen)};
      return give(pair, sizeof pair, 8);
    }
  }
  return 0;
}

bool ReaderContext::GetInteger(const std::uint8_t* text, std::size_t length, const char* key,
                               std::int32_t& value) {
  void* block = nullptr;
  std::uint32_t size = 0;
  if (!GetDictionaryValue(text, length, key, &block, &size, ValueKind::Integer)) return false;
  // The 4-byte integer is copied out of the block before the block is freed.
  std::memcpy(&value, block, sizeof value);
  std::free(block);
  return true;
}

bool ReaderContext::GetBoolean(const std::uint8_t* text, std::size_t length, const char* key,
                               std::int32_t& value) {
  void* block = nullptr;
  std::uint32_t size = 0;
  if (!GetDictionaryValue(text, length, key, &block, &size, ValueKind::Boolean)) return false;
  std::memcpy(&value, block, sizeof value);
  std::free(block);
  return true;
}

bool ReaderContext::GetBytes(const std::uint8_t* text, std::size_t length, const char* key,
                             ValueKind kind, std::string& value) {
  void* block = nullptr;
  std::uint32_t size = 0;
  if (!GetDictionaryValue(text, length, key, &block, &size, kind)) return false;
  // The reported size is used, so the extra zero byte of the block is not kept.
  value.assign(static_cast<const char*>(block), size);
  std::free(block);
  return true;
}

// --- /DecodeParms ----------------------------------------------------------------------

int CDecodeParms::ParseDecodeParms(const std::uint8_t* text, std::size_t length) {
  if (!text || length == 0 || !owner_) return 1;
  std::string inner;
  const std::uint8_t* t = text;
  std::size_t n = length;
  // Stripping "<<", ">>" and the terminator removes 5 bytes. For example, "<</Columns 5>>" plus
  // its NUL is 15 bytes and leaves the 10 bytes "/Columns 5".
  if (t[0] == '<' && length >= 5) {
    inner.assign(reinterpret_cast<const char*>(t + 2), length - 5);
    t = reinterpret_cast<const std::uint8_t*>(inner.c_str());
    n = inner.size() + 1;
  }
  std::int32_t v = 0;
  // A predictor record exists only for /Predictor 2 or more, and /Colors, /BitsPerComponent and
  // /Columns then replace its defaults.
  if (owner_->GetInteger(t, n, "/Predictor", v) && v >= 2) {
    predictor_ = std::make_unique<CDecodeParmsPredictor>(v, 1, 1, 8);
    if (owner_->GetInteger(t, n, "/Colors", v)) predictor_->Colors = v;
    if (owner_->GetInteger(t, n, "/BitsPerComponent", v)) predictor_->BitsPerComponent = v;
    if (owner_->GetInteger(t, n, "/Columns", v)) predictor_->Columns = v;
  }
  if (owner_->GetInteger(t, n, "/EarlyChange", v)) EnsureRecord().EarlyChange = v;
  CcittDecodeParms cc;
  if (owner_->GetInteger(t, n, "/K", v)) {
    EnsureRecord();
    // /K -1 gives Encoding 4 and /K 1 gives 65539; any other /K gives 3.
    cc.Encoding = v == -1 ? 4 : v == 1 ? 65539 : 3;
  }
  // /Columns is read a second time, here into the CCITT values, separately from the predictor's
  // copy.
  if (owner_->GetInteger(t, n, "/Columns", v)) { EnsureRecord(); cc.Columns = v; }
  if (owner_->GetInteger(t, n, "/Row", v)) { EnsureRecord(); cc.Rows = v; }
  if (owner_->GetInteger(t, n, "/DamagedRowsBeforeError", v)) { EnsureRecord(); cc.DamagedRowsBeforeError = v; }
  if (owner_->GetBoolean(t, n, "/EndOfLine", v)) { EnsureRecord(); cc.EndOfLine = v; }
  if (owner_->GetBoolean(t, n, "/EncodedByteAlign", v)) { EnsureRecord(); cc.EncodedByteAlign = v; }
  if (owner_->GetBoolean(t, n, "/EndOfBlock", v)) { EnsureRecord(); cc.EndOfBlock = v; }
  if (owner_->GetBoolean(t, n, "/BlackIs1", v)) { EnsureRecord(); cc.BlackIs1 = v; }
  // The CCITT values are kept only when a predictor record with Predictor 1 exists; otherwise cc
  // is discarded.
  if (predictor_ && predictor_->Predictor == 1) {
    if (!predictor_->Ccitt) predictor_->Ccitt = std::make_unique<CcittDecodeParms>();
    predictor_->Ccitt->Store(cc);
  }
  if (owner_->GetInteger(t, n, "/ColorTransform", v)) EnsureRecord().ColorTransform = v;
  // This answers 1 on every path, including the early return for missing input.
  return 1;
}

}  // namespace pmreader
