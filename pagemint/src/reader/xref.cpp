/*
 * Builds the map from object number to file location in three ways. Classic tables are located
 * through the startxref value and the "xref" keyword. Cross-reference streams are decoded and
 * followed, newest first, along their /Prev chain. A damaged file is scanned for " obj" headers
 * instead. All three fill the same state: entries_ holds one row per object number, capped at
 * kObjectTableRows; map_ holds (number, generation) locations; offsets_ holds object start
 * offsets. LinkObjectEnds runs last and sets each located object's end to the next start in
 * offsets_.
 */
#include "reader/xref.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "reader/lexer.h"
#include "reader/limits.h"
#include "reader/objects.h"

namespace pmreader {

namespace {

// NUL, CR and LF become blanks, so the window reads as one line of text. The callers leave the
// extra last byte zero as the terminator.
void BlankWhitespaceAndNul(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == 0 || p[i] == '\r' || p[i] == '\n') p[i] = ' ';
}

// The searchable view of a byte vector: its bytes plus an implied terminator.
struct TextView {
  std::vector<std::uint8_t> bytes;  // with a terminating NUL appended
  // Copies the bytes so that a terminating NUL can be appended; len() counts that NUL.
  explicit TextView(const std::uint8_t* p, std::size_t n) : bytes(p, p + n) { bytes.push_back(0); }
  const std::uint8_t* data() const { return bytes.data(); }
  std::size_t len() const { return bytes.size(); }
};

}  // namespace

// Reads from offset in growing chunks until "endobj" appears. On success text holds everything up
// to and including the keyword. It fails when a read comes back short, or when the bounded range
// ends first.
bool ReadObjectThroughEndobj(ByteSource& src, std::uint64_t offset,
                             std::vector<std::uint8_t>& text, std::uint64_t maxBytes) {
  text.clear();
  // Past maxBytes plus the keyword's length, no "endobj" can end the object in time.
  const std::uint64_t size = std::min<std::uint64_t>(
      src.Size(), offset + std::min<std::uint64_t>(maxBytes, UINT64_MAX - offset - 6) + 6);
  if (offset >= size) return false;
  std::size_t chunk = 250;
  std::size_t searched = 0;  // bytes of text already searched for the keyword
  std::vector<std::uint8_t> probe;
  for (;;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - offset));
    std::size_t have = probe.size();
    if (want > have) {
      probe.resize(want);
      std::size_t got = 0;
      while (have + got < want) {
        std::size_t r = src.ReadAt(offset + have + got, probe.data() + have + got,
                                   want - have - got);
        if (r == 0) break;
        got += r;
      }
      probe.resize(have + got);
    }
    // Search the new bytes (with five bytes of overlap so a keyword across the seam counts).
    std::size_t from = searched > 5 ? searched - 5 : 0;
    for (std::size_t i = from; i + 6 <= probe.size(); ++i) {
      // Looks only at positions where all six bytes fit; the loop condition keeps this length at
      // one or more.
      const void* e = std::memchr(probe.data() + i, 'e', probe.size() - 5 - i);
      if (!e) break;
      // Jumps to the 'e' that was found; if it does not start the keyword, the loop's ++i moves
      // past it.
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(e) - probe.data());
      if (std::memcmp(probe.data() + i, "endobj", 6) == 0) {
        text.assign(probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(i + 6));
        return true;
      }
    }
    searched = probe.size();
    // A short read means the end of the file or a read failure. Either that or reaching the bound
    // ends the search without a match.
    if (probe.size() < want || offset + probe.size() >= size) return false;
    // The chunk doubles until it reaches 1 MiB and then grows by 1 MiB each time. Starting from
    // 250, twelve doublings give 1,024,000, one more gives 2,048,000, and the next step gives
    // 3,096,576.
    chunk = chunk < (1u << 20) ? chunk * 2 : chunk + (1u << 20);
  }
}

// Never shrinks, and never grows past kObjectTableRows, so callers must check a number against
// that cap before indexing entries_.
void CXRef::GrowEntries(std::size_t n) {
  n = std::min<std::size_t>(n, kObjectTableRows);
  if (entries_.size() < n) entries_.resize(n);
}

// Succeeds only when all n bytes arrive, and fails when there is no file.
bool CXRef::ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  return file_ && file_->ReadExact(offset, buf, n);
}

// Searches 40-byte windows starting 40, 60, 80, 100 and 120 bytes before the end. The 20-byte
// overlap keeps the 9-byte keyword from being split, so "startxref" must lie in the last 120
// bytes. Files under 40 bytes fail.
bool CXRef::FindStartXref() {
  if (!file_) return false;
  const std::uint64_t size = file_->Size();
  if (size < 40) return false;
  std::uint64_t start = size - 40;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::uint8_t win[41] = {};
    if (!ReadAt(start, win, 40)) return false;
    BlankWhitespaceAndNul(win, 40);
    std::size_t at = FindText(win, 41, "startxref");
    if (at != npos) {
      std::uint32_t value = 0;
      // A keyword with no readable number after it fails at once; no earlier window is tried.
      if (!ReadNumberAfterKey(win + at, 41 - at, "startxref", value)) return false;
      startXref_ = value;
      // The startxref offset goes in as an unlocated row, so it ends whichever object starts
      // before it.
      offsets_.push_back({value, nullptr});
      return true;
    }
    if (start < 20) return false;
    start -= 20;
  }
  return false;
}

// The window grows from 84 to 596 bytes (20 + 64 per attempt). Going backwards, the start also
// moves 64 bytes earlier before each read; going forwards, it stays at offset. On success offset
// becomes the keyword's position.
bool CXRef::FindXrefKeyword(std::uint32_t& offset, bool backwards) {
  if (!file_) return false;
  const std::uint64_t size = file_->Size();
  std::uint64_t start = offset;
  for (int attempt = 1; attempt <= 9; ++attempt) {
    const std::size_t window = 20 + 64 * static_cast<std::size_t>(attempt);
    if (backwards) {
      if (start == 0) return false;
      start = start >= 64 ? start - 64 : 0;
    }
    std::vector<std::uint8_t> buf = file_->ReadSome(start, window);
    if (buf.empty()) return false;
    (void)size;
    for (auto& c : buf)
      if (c == 0 || c == '\r' || c == '\n') c = ' ';
    // "xref" preceded by a blank; the first byte of the window has no byte before it and
    // counts only when it starts the file.
    for (std::size_t i = 0; i + 4 <= buf.size(); ++i) {
      if (std::memcmp(buf.data() + i, "xref", 4) != 0) continue;
      // Requiring a blank before the keyword keeps the "xref" inside "startxref" from matching.
      if ((i == 0 && start == 0) || (i > 0 && buf[i - 1] == ' ')) {
        offset = static_cast<std::uint32_t>(start + i);
        return true;
      }
    }
    buf.push_back(0);
    // A "/XRef" in the window means a cross-reference stream, so the search for a classic table
    // stops.
    if (FindText(buf.data(), buf.size(), "/XRef") != npos) return false;
  }
  return false;
}

// First checks the 20 bytes at the startxref offset for "xref"; that direct hit leaves startXref_
// unchanged. When the offset lies outside the file, the search instead starts 20 bytes before the
// end (or at 0). It then searches backwards and then forwards, and on success moves startXref_ to
// the keyword found.
bool CXRef::IsClassicXref() {
  if (!file_) return false;
  const std::uint64_t size = file_->Size();
  std::uint32_t offset = startXref_;
  bool probe = true;
  if (offset >= size) {
    offset = size >= 20 ? static_cast<std::uint32_t>(size - 20) : 0;
    probe = false;
  }
  if (probe) {
    std::uint8_t buf[21] = {};
    if (!ReadAt(offset, buf, 20)) return false;
    BlankWhitespaceAndNul(buf, 20);
    if (FindText(buf, 21, "xref") != npos) return true;
  }
  std::uint32_t found = offset;
  if (FindXrefKeyword(found, true)) {
    startXref_ = found;
    return true;
  }
  found = offset;
  if (FindXrefKeyword(found, false)) {
    startXref_ = found;
    return true;
  }
  return false;
}

// When "endobj" is present, compares the first "obj" with the first "endobj". "1 0 obj<<>>endobj"
// gives 4 < 11, so true. A lone "endobj" gives 3 < 0, false, because its own "obj" lies three
// bytes later. Without "endobj", it compares the first "obj" (-1 when absent) with the last '>',
// which counts only if it lies in the final four bytes.
bool CXRef::IsObjectText(const std::uint8_t* text, std::size_t length) {
  if (!text) return false;
  auto find = [&](std::string_view needle) -> long {
    for (std::size_t i = 0; i + needle.size() <= length; ++i)
      if (std::memcmp(text + i, needle.data(), needle.size()) == 0) return static_cast<long>(i);
    return -1;
  };
  const long o = find("obj");
  const long e = find("endobj");
  if (o > static_cast<long>(length)) return false;
  if (e >= 0) return o < e;
  long g = -1;
  for (std::size_t i = length; i-- > 0;) {
    if (text[i] == '>') {
      if (i + 4 >= length) g = static_cast<long>(i);
      break;
    }
  }
  return o < g;
}

void CXRef::LinkObjectEnds() {
  // Unlocated rows first at equal offsets, so a located object never gets an empty range
  // from a row that merely repeats its own start.
  std::stable_sort(offsets_.begin(), offsets_.end(), [](const OffsetRow& a, const OffsetRow& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return (a.location != nullptr) < (b.location != nullptr);
  });
  for (std::size_t i = 0; i + 1 < offsets_.size(); ++i)
    if (offsets_[i].location) offsets_[i].location->end = offsets_[i + 1].offset;
}

// --- rebuild by scanning ---------------------------------------------------------------

CXrefParser::CXrefParser(ByteSource* file) : file_(file), size_(file ? file->Size() : 0) {}

// Offsets past the end read as a blank. A miss reloads the window so that it starts kLookBehind
// bytes before the offset, so the backward walk over a header stays inside the window. When the
// miss lies before the window, the new window starts at the offset itself. A failed read returns a
// blank and keeps the old window.
std::uint8_t CXrefParser::GetByte(std::uint64_t offset) {
  if (offset >= size_) return ' ';
  if (offset < windowStart_ || offset >= windowStart_ + window_.size()) {
    // Slide forward, keeping the look-behind bytes.
    constexpr std::size_t kChunk = 64 * 1024;
    std::uint64_t keepFrom = offset > kLookBehind ? offset - kLookBehind : 0;
    if (offset < windowStart_) keepFrom = offset;
    std::vector<std::uint8_t> next = file_->ReadSome(keepFrom, kLookBehind + kChunk);
    if (next.empty() || keepFrom + next.size() <= offset) return ' ';
    window_ = std::move(next);
    windowStart_ = keepFrom;
  }
  return window_[static_cast<std::size_t>(offset - windowStart_)];
}

void CXRef::RebuildXrefByScanning() {
  entries_.clear();
  map_.clear();
  offsets_.clear();
  if (!file_) return;
  CXrefParser parser(file_);
  const std::uint64_t end = parser.size();
  struct Header {
    std::uint32_t number, generation, start;
  };
  std::vector<Header> headers;
  for (std::uint64_t p = 0; p + 3 < end;) {
    // Each mismatch at p + k advances p by k, since no " obj" can start at the bytes already
    // matched.
    if (parser.GetByte(p) != ' ') { ++p; continue; }
    if (parser.GetByte(p + 1) != 'o') { p += 1; continue; }
    if (parser.GetByte(p + 2) != 'b') { p += 2; continue; }
    if (parser.GetByte(p + 3) != 'j') { p += 3; continue; }
    // RecordObjectAt: walk back over the number and generation, at most the look-behind.
    std::uint64_t q = p;
    const std::uint64_t limit = p > CXrefParser::kLookBehind ? p - CXrefParser::kLookBehind : 0;
    // Walks back from the blank before "obj" over digits and blanks, at most kLookBehind bytes.
    while (q > limit) {
      std::uint8_t c = parser.GetByte(q);
      if (c != ' ' && !(c >= '0' && c <= '9')) break;
      --q;
    }
    // A header stands at the start of a line or after "endobj", and "obj" ends a word there:
    // digits before " obj" inside stream data are no object.
    const std::uint8_t before = parser.GetByte(q);
    const std::uint8_t after = p + 4 < end ? parser.GetByte(p + 4) : ' ';
    const bool lineStart = q == 0 || before == '\r' || before == '\n' || before == '\t' ||
                           before == '\f' || before == 'j' || before == '>' || before == 0;
    const bool wordEnd = after == ' ' || after == '\r' || after == '\n' || after == '\t' ||
                         after == '<' || after == '[' || after == '/' || after == '(' || after == '\f';
    // Usually the header starts after the byte that stopped the walk. When the walk reached offset
    // 0 and that byte is a digit or blank, the header starts at 0.
    const std::uint64_t start = (q == 0 && (before == ' ' || (before >= '0' && before <= '9'))) ? 0 : q + 1;
    std::vector<std::uint8_t> header;
    for (std::uint64_t i = start; i <= p; ++i) header.push_back(parser.GetByte(i));
    header.push_back(0);
    std::uint32_t number = 0, generation = 0;
    // For "endobj\n12 0 obj<<" the walk stops at '\n', so lineStart holds; '<' ends the word; and
    // the header "12 0 " yields 12 and 0. Number 0, numbers at or beyond kObjectTableRows, and
    // starts past 32 bits are skipped.
    if (lineStart && wordEnd && start <= 0xffffffffull &&
        ReadTwoNumbersAfterKey(header.data(), header.size(), nullptr, number, generation) &&
        number != 0 && number < kObjectTableRows)
      headers.push_back({number, generation, static_cast<std::uint32_t>(start)});
    p += 4;
  }
  // The last definition of a number in the file wins, as an incremental update's newest
  // version is the document's; every header still ends the object before it.
  for (const Header& h : headers) {
    GrowEntries(h.number + 1);
    entries_[h.number] = {h.start, h.generation, 1};
  }
  for (const Header& h : headers) {
    const XrefRow& row = entries_[h.number];
    if (row.offset == h.start) {
      auto& loc = map_[{h.number, h.generation}];
      loc = {h.start, 0};
      offsets_.push_back({h.start, &loc});
      // Every caller asks for generation 0: the newest version answers it.
      if (h.generation != 0) {
        auto& zero = map_[{h.number, 0}];
        zero = {h.start, 0};
        offsets_.push_back({h.start, &zero});
      }
    } else {
      offsets_.push_back({h.start, nullptr});
    }
  }
  // The last object ends at startXref_.
  offsets_.push_back({startXref_, nullptr});
  LinkObjectEnds();
}

// --- cross-reference streams -----------------------------------------------------------

bool CXRefStm::LoadXrefStreamObject(bool newest) {
  const std::uint32_t offset = newest ? startXref_ : prev_;
  if (!file_) return false;
  // A stream offset after which no "endobj" occurs is a damaged document, not a reason to
  // probe on without end; nor are sections whose text together passes the bound.
  const std::uint64_t left = textBytes_ < kMaxXrefStreamTextBytesPerDocument
                                 ? kMaxXrefStreamTextBytesPerDocument - textBytes_
                                 : 0;
  const bool read = ReadObjectThroughEndobj(*file_, offset, text_, left);
  textBytes_ += read ? text_.size() : left;
  return read;
}

bool CXRefStm::ReadTrailerId(std::vector<std::uint8_t>& first, std::vector<std::uint8_t>& second,
                             bool& present) {
  present = false;
  first.clear();
  second.clear();
  TextView t(text_.data(), text_.size());
  // No "ID" anywhere counts as success with present false. An "ID" with no "/ID" is an error.
  if (FindText(t.data(), t.len(), "ID") == npos) return true;
  std::size_t at = FindText(t.data(), t.len(), "/ID");
  if (at == npos) return false;
  const std::size_t n = text_.size();
  std::size_t i = at + 3;
  while (i < n && text_[i] != '<' && text_[i] != '(') ++i;
  if (i >= n) return false;
  // The first '<' or '(' after /ID decides the form for both strings.
  const bool hex = text_[i] == '<';
  for (auto* out : {&first, &second}) {
    while (i < n && text_[i] != (hex ? '<' : '(')) ++i;
    if (i >= n) return false;
    ++i;
    if (hex) {
      int hi = -1;
      while (i < n && text_[i] != '>') {
        int v = HexNibble(text_[i++]);
        // Bytes that are not hex digits are skipped here, and an odd last nibble is padded with
        // zero.
        if (v < 0) continue;
        if (hi < 0) {
          hi = v;
        } else {
          out->push_back(static_cast<std::uint8_t>(hi * 16 + v));
          hi = -1;
        }
      }
      if (hi >= 0) out->push_back(static_cast<std::uint8_t>(hi * 16));
    } else {
      while (i < n && text_[i] != ')') {
        std::uint8_t c = text_[i++];
        if (c == '\\' && i < n) {
          std::uint8_t e = text_[i++];
          // Only the one-letter escapes are decoded; any other escaped byte, such as '(' or a
          // digit, is stored as it is.
          c = e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        out->push_back(c);
      }
    }
    if (i < n) ++i;
  }
  present = true;
  return true;
}

bool CXRefStm::ReadRootAndInfo() {
  TextView t(text_.data(), text_.size());
  std::uint32_t a = 0, b = 0;
  if (!ReadTwoNumbersAfterKey(t.data(), t.len(), "Root", a, b)) return false;
  root_ = std::make_pair(a, b);
  // Info is optional, but once "Info" appears anywhere it must be followed by two numbers.
  // Resetting info_ keeps an earlier stream's value from surviving.
  if (BufferHasText(t.data(), t.len(), "Info")) {
    if (!ReadTwoNumbersAfterKey(t.data(), t.len(), "Info", a, b)) return false;
    info_ = std::make_pair(a, b);
  } else {
    info_.reset();
  }
  return true;
}

namespace {

// Parts of an array content split at spaces only, read as leading decimal digits.
std::vector<std::uint32_t> SplitNumbers(const std::string& content, bool& ok) {
  // Each blank-separated token gives its leading digits: "1 2R" gives 1, 2. The first token
  // without a leading digit ends the list, and a value past 32 bits sets ok to false.
  std::vector<std::uint32_t> out;
  ok = true;
  std::size_t i = 0;
  while (i < content.size()) {
    while (i < content.size() && content[i] == ' ') ++i;
    if (i >= content.size()) break;
    std::size_t j = i;
    while (j < content.size() && content[j] != ' ') ++j;
    std::uint64_t v = 0;
    std::size_t k = i;
    bool any = false;
    while (k < j && content[k] >= '0' && content[k] <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(content[k] - '0');
      any = true;
      if (v > 0xffffffffull) { ok = false; return out; }
      ++k;
    }
    if (!any) {
      // Not a number: the array ends here for the caller.
      break;
    }
    out.push_back(static_cast<std::uint32_t>(v));
    i = j;
  }
  return out;
}

}  // namespace

bool CXRefStm::ReadStreamDictionary() {
  TextView t(text_.data(), text_.size());
  std::uint32_t v = 0;
  if (!ReadNumberAfterKey(t.data(), t.len(), "/Length", v)) return false;
  length_ = v;

  filters_.clear();
  std::string value;
  if (owner_->GetBytes(t.data(), t.len(), "/Filter", ValueKind::Array, value)) {
    // Each '/' starts a filter and the text runs up to the next '/', trailing blank included; only
    // the count of filters is used when decoding.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '/') continue;
      std::size_t j = value.find('/', i + 1);
      filters_.push_back(value.substr(i, j == std::string::npos ? std::string::npos : j - i));
    }
  } else if (owner_->GetBytes(t.data(), t.len(), "/Filter", ValueKind::Name, value)) {
    filters_.push_back(value);
  }

  // /W must give three widths; fewer is not a cross-reference stream we can read.
  w_[0] = w_[1] = w_[2] = 0;
  if (!owner_->GetBytes(t.data(), t.len(), "/W", ValueKind::Array, value)) return false;
  bool ok;
  std::vector<std::uint32_t> w = SplitNumbers(value, ok);
  // Extra widths beyond three are ignored, and each width is capped by kMaxXrefFieldWidth.
  if (!ok || w.size() < 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (w[i] > kMaxXrefFieldWidth) return false;
    w_[i] = w[i];
  }

  if (!ReadNumberAfterKey(t.data(), t.len(), "/Size", v)) return false;
  size_ = v;

  // Ranges belong to this stream alone: what an older stream leaves unused is not carried
  // over to the next one.
  ranges_.clear();
  if (owner_->GetBytes(t.data(), t.len(), "/Index", ValueKind::Array, value)) {
    std::vector<std::uint32_t> idx = SplitNumbers(value, ok);
    if (!ok || idx.size() % 2 != 0) return false;
    // /Index is read as (first, count) pairs and an odd length is refused; without /Index there is
    // one range from 0 covering /Size.
    for (std::size_t i = 0; i + 1 < idx.size(); i += 2) ranges_.push_back({idx[i], idx[i + 1]});
  } else {
    ranges_.push_back({0, size_});
  }

  // prev_ changes only when /Prev is found. ReadAllStreams zeroes it before each call, so a stream
  // without /Prev ends the chain.
  if (FindText(t.data(), t.len(), "/Prev") != npos &&
      ReadNumberAfterKey(t.data(), t.len(), "/Prev", v))
    prev_ = v;
  return true;
}

bool CXRefStm::DecodeXrefStream() {
  TextView t(text_.data(), text_.size());
  std::size_t at = FindText(t.data(), t.len(), "stream");
  if (at == npos) {
    // The keyword may lie behind NUL bytes of the dictionary: search the raw bytes.
    long raw = FindBytes(text_.data(), text_.size(), reinterpret_cast<const std::uint8_t*>("stream"), 6);
    if (raw < 0) return false;
    at = static_cast<std::size_t>(raw);
  }
  std::size_t data = at + 6;
  // A CR LF after the keyword is skipped as a pair.
  if (data + 1 < text_.size() && text_[data] == '\r' && text_[data + 1] == '\n') {
    data += 2;
  } else {
    while (data < text_.size() && IsPdfWhitespace(text_[data])) ++data;
  }
  const std::size_t avail = data <= text_.size() ? text_.size() - data : 0;
  // A /Length past the available text yields a shorter raw_.
  const std::size_t take = std::min<std::size_t>(length_, avail);
  raw_.assign(text_.begin() + static_cast<std::ptrdiff_t>(data),
              text_.begin() + static_cast<std::ptrdiff_t>(data + take));

  std::uint32_t num = 0, gen = 0;
  if (!ReadTwoNumbersAfterKey(t.data(), t.len(), nullptr, num, gen)) return false;
  {
    std::size_t i = 0;
    while (i < text_.size() && IsPdfWhitespace(text_[i])) ++i;
    // The text must begin with a digit, as the object header "n g obj" does.
    if (i >= text_.size() || !IsPdfDigit(text_[i])) return false;
  }

  if (filters_.empty()) {
    decoded_ = raw_;
  } else {
    // A chain of filters is not something this reader decodes: one Flate filter is.
    if (filters_.size() > 1) return false;
    // With one filter the data are inflated, and the output is capped at kMaxXrefStreamBytes.
    if (InflateToGlobal(raw_.data(), raw_.size(), decoded_, kMaxXrefStreamBytes) != kInflateOk)
      return false;
  }

  if (size_ > 1) {
    std::string dict;
    if (owner_->GetBytes(t.data(), t.len(), "/DecodeParms", ValueKind::Dictionary, dict))
      parms_.ParseDecodeParms(reinterpret_cast<const std::uint8_t*>(dict.c_str()), dict.size() + 1);
    if (parms_.predictor() && parms_.predictor()->Predictor != 1 &&
        !parms_.ApplyPredictor(decoded_.data(), decoded_.size()))
      return false;
  }

  const std::uint64_t rowSize = static_cast<std::uint64_t>(w_[0]) + w_[1] + w_[2];
  rows_.clear();
  if (rowSize == 0) return true;
  std::uint64_t budget = 0;
  for (const auto& r : ranges_) budget += r.count;
  std::size_t pos = 0;
  auto field = [&](std::size_t at2, std::uint32_t width) {
    std::uint32_t v = 0;
    // Fields are big-endian: with W [1 2 1], the bytes 01 00 0F 00 give type 1, offset 15,
    // generation 0.
    for (std::uint32_t k = 0; k < width; ++k) v = (v << 8) | decoded_[at2 + k];
    return v;
  };
  // Rows stop at the end of the data or at the total count of the ranges, whichever comes first.
  while (pos + rowSize <= decoded_.size() && rows_.size() < budget) {
    XrefStreamEntry e;
    std::size_t f = pos;
    // A type width of 0 means every row has type 1.
    e.type = w_[0] == 0 ? 1 : field(f, w_[0]);
    f += w_[0];
    e.second = field(f, w_[1]);
    f += w_[1];
    e.third = field(f, w_[2]);
    if (e.type == 0) e.third = 65535;
    rows_.push_back(e);
    pos += static_cast<std::size_t>(rowSize);
  }
  return true;
}

// Rows map to numbers through the ranges in order: with /Index [0 3 10 2], rows 0 to 2 are objects
// 0 to 2 and rows 3 and 4 are objects 10 and 11. Sections come newest first, so only numbers whose
// row still has type 0 take a row. Type-1 rows that lose still enter offsets_ as unlocated ends.
bool CXRefStm::StoreXrefStreamEntries() {
  if (ranges_.empty()) return true;
  std::size_t rangeIdx = 0;
  IndexRange range = ranges_[0];
  GrowEntries(static_cast<std::size_t>(size_) + range.first);
  std::uint64_t rangeBegin = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    while (i >= rangeBegin + range.count) {
      rangeBegin += range.count;
      if (++rangeIdx >= ranges_.size()) return true;
      range = ranges_[rangeIdx];
    }
    const std::uint64_t number64 = static_cast<std::uint64_t>(range.first) + (i - rangeBegin);
    // Object numbers beyond the object table cannot be held: such rows are dropped.
    if (number64 >= kObjectTableRows) continue;
    const std::uint32_t number = static_cast<std::uint32_t>(number64);
    GrowEntries(static_cast<std::size_t>(number) + 1);
    const XrefStreamEntry& row = rows_[i];
    if (entries_[number].type == 0) {
      entries_[number] = {row.second, row.third, row.type};
      auto& loc = map_[{number, row.third}];
      loc = {row.second, 0};
      // In the cross-reference stream format only type 1 rows hold a file offset; type 2 rows name
      // an object stream instead.
      if (row.type == 1) offsets_.push_back({row.second, &loc});
    } else if (row.type == 1) {
      offsets_.push_back({row.second, nullptr});
    }
  }
  // Clearing ranges_ means the next section starts from its own /Index.
  ranges_.clear();
  return true;
}

bool CXRefStm::ReadAllStreams() {
  if (!LoadXrefStreamObject(true)) return false;
  std::vector<std::uint8_t> id1, id2;
  bool present;
  if (!ReadTrailerId(id1, id2, present)) return false;
  if (!ReadRootAndInfo()) return false;
  prev_ = 0;
  if (!ReadStreamDictionary() || !DecodeXrefStream() || !StoreXrefStreamEntries()) return false;
  // visited starts with the newest stream's offset, so a /Prev that points back to it also stops
  // the walk.
  std::set<std::uint32_t> visited{startXref_};
  std::uint32_t sections = 1;
  while (prev_ != 0) {
    // A /Prev chain that returns to a stream already read, or runs on too long, is damage.
    if (!visited.insert(prev_).second || ++sections > kMaxXrefSections) return false;
    if (!LoadXrefStreamObject(false)) return false;
    prev_ = 0;
    if (!ReadStreamDictionary() || !DecodeXrefStream() || !StoreXrefStreamEntries()) return false;
  }
  LinkObjectEnds();
  return true;
}

}  // namespace pmreader
