/*
 * Decoders for the byte-to-byte stream filters (ASCIIHex, ASCII85, LZW and RunLength), plus a
 * mapping from inline-image filter abbreviations to full names. Each decoder clears out first and
 * checks every append against limit, so output never grows past the bound. A decoder returns
 * TooLarge at the bound and Damaged on a byte outside its alphabet. Otherwise it returns Ok,
 * including when the input ends before its end-of-data mark. The decoders share no state, and the
 * caller chains them in the stream's filter order.
 */
#include "reader/filters.h"

namespace pmreader {

namespace {

// PDF white space, with NUL also counted as white. Every decoder here skips these bytes wherever
// they fall in the data.
bool White(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

// Appends one byte unless out already holds limit bytes. A false return is what each decoder turns
// into TooLarge, so a limit of 0 refuses even the first byte.
bool Put(std::vector<std::uint8_t>& out, std::uint8_t b, std::size_t limit) {
  if (out.size() >= limit) return false;
  out.push_back(b);
  return true;
}

}  // namespace

// Unknown names, and names already given in full, come back unchanged, so callers only need to
// compare against full names.
std::string FullFilterName(const std::string& name) {
  if (name == "AHx") return "ASCIIHexDecode";
  if (name == "A85") return "ASCII85Decode";
  if (name == "LZW") return "LZWDecode";
  if (name == "Fl") return "FlateDecode";
  if (name == "RL") return "RunLengthDecode";
  if (name == "CCF") return "CCITTFaxDecode";
  if (name == "DCT") return "DCTDecode";
  return name;
}

FilterResult AsciiHexDecode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out,
                            std::size_t limit) {
  out.clear();
  // hi holds the pending high digit of a byte, or -1 when none is pending. Two digits make one
  // byte, so "4A" gives 0x4A.
  int hi = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = in[i];
    if (White(c)) continue;
    // The first '>' ends the data and any bytes after it are ignored. Any other byte that is not a
    // hex digit counts as damage.
    if (c == '>') break;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return FilterResult::Damaged;
    if (hi < 0) {
      hi = v;
    } else {
      if (!Put(out, static_cast<std::uint8_t>(hi * 16 + v), limit)) return FilterResult::TooLarge;
      hi = -1;
    }
  }
  // An odd last digit counts as followed by 0.
  if (hi >= 0 && !Put(out, static_cast<std::uint8_t>(hi * 16), limit)) return FilterResult::TooLarge;
  return FilterResult::Ok;
}

FilterResult Ascii85Decode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out,
                           std::size_t limit) {
  out.clear();
  std::uint32_t group[5];
  int count = 0;
  std::size_t i = 0;
  // An optional "<~" prefix.
  while (i < n && White(in[i])) ++i;
  // A "<~" is accepted only as the first bytes that are not white space.
  if (i + 1 < n && in[i] == '<' && in[i + 1] == '~') i += 2;
  for (; i < n; ++i) {
    const std::uint8_t c = in[i];
    if (White(c)) continue;
    // '~' ends the data, and nothing after it is read.
    if (c == '~') break;
    // 'z' stands for four zero bytes, but only between groups. A 'z' in the middle of a group
    // falls to the range check below and counts as damage.
    if (c == 'z' && count == 0) {
      for (int k = 0; k < 4; ++k)
        if (!Put(out, 0, limit)) return FilterResult::TooLarge;
      continue;
    }
    // Digits run from '!' (value 0) to 'u' (value 84). The group is read most significant digit
    // first.
    if (c < '!' || c > 'u') return FilterResult::Damaged;
    group[count++] = c - '!';
    if (count == 5) {
      std::uint64_t v = 0;
      for (int k = 0; k < 5; ++k) v = v * 85 + group[k];
      // Five digits can reach 85^5 - 1, which is more than 0xffffffff. A group above that value
      // cannot come from four bytes, so it counts as damage.
      if (v > 0xffffffffull) return FilterResult::Damaged;
      for (int k = 3; k >= 0; --k)
        if (!Put(out, static_cast<std::uint8_t>(v >> (8 * k)), limit)) return FilterResult::TooLarge;
      count = 0;
    }
  }
  // A single leftover digit cannot carry even one byte.
  if (count == 1) return FilterResult::Damaged;
  if (count > 1) {
    // A final partial group is padded with 'u' and gives count - 1 bytes.
    for (int k = count; k < 5; ++k) group[k] = 84;
    std::uint64_t v = 0;
    for (int k = 0; k < 5; ++k) v = v * 85 + group[k];
    if (v > 0xffffffffull) return FilterResult::Damaged;
    // Only the top count - 1 bytes of the padded value are kept. For example, three leftover
    // digits give the bytes at shifts 24 and 16.
    for (int k = 0; k < count - 1; ++k)
      if (!Put(out, static_cast<std::uint8_t>(v >> (8 * (3 - k))), limit)) return FilterResult::TooLarge;
  }
  return FilterResult::Ok;
}

FilterResult LzwDecode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out,
                       std::size_t limit, bool earlyChange) {
  out.clear();
  // The table: each code is a previous code plus one byte; 4096 codes at most.
  struct Entry {
    std::int32_t prefix;
    std::uint8_t byte;
    std::uint32_t length;
  };
  // Codes 256 and 257 are the clear and end-of-data codes and get no table string, so new entries
  // start at 258.
  std::vector<Entry> table(4096);
  for (int k = 0; k < 256; ++k) table[k] = {-1, static_cast<std::uint8_t>(k), 1};
  std::uint32_t next = 258, width = 9;
  std::int32_t previous = -1;
  std::uint64_t bits = 0;
  int have = 0;
  std::size_t i = 0;
  std::vector<std::uint8_t> word;
  // Builds a code's string by walking prefix links back to a root byte and filling word from its
  // end. The string comes out in order without recursion, because length gives its size up front.
  auto emit = [&](std::int32_t code) -> bool {
    word.resize(table[code].length);
    std::int32_t c = code;
    for (std::size_t k = word.size(); k-- > 0;) {
      word[k] = table[c].byte;
      c = table[c].prefix;
    }
    if (out.size() + word.size() > limit) return false;
    out.insert(out.end(), word.begin(), word.end());
    return true;
  };
  for (;;) {
    // Whole bytes are shifted into bits until at least width bits are pending. The code is the
    // oldest width of those bits, and the mask drops the older bits left above them.
    while (have < static_cast<int>(width)) {
      if (i >= n) return FilterResult::Ok;  // data end without the end-of-data code
      bits = (bits << 8) | in[i++];
      have += 8;
    }
    const std::int32_t code = static_cast<std::int32_t>((bits >> (have - width)) & ((1u << width) - 1));
    have -= static_cast<int>(width);
    if (code == 256) {
      next = 258;
      width = 9;
      previous = -1;
      continue;
    }
    if (code == 257) return FilterResult::Ok;
    // After the start or a clear code, the first code must be a single byte. That code adds no
    // table entry.
    if (previous < 0) {
      if (code > 255) return FilterResult::Damaged;
      if (!emit(code)) return FilterResult::TooLarge;
      previous = code;
      continue;
    }
    std::uint8_t first;
    // For a code already in the table, the new entry's last byte is the first byte of that code's
    // string.
    if (static_cast<std::uint32_t>(code) < next) {
      std::int32_t c = code;
      while (table[c].prefix >= 0) c = table[c].prefix;
      first = table[c].byte;
    } else if (static_cast<std::uint32_t>(code) == next) {
      std::int32_t c = previous;
      while (table[c].prefix >= 0) c = table[c].prefix;
      first = table[c].byte;
    } else {
      return FilterResult::Damaged;
    }
    // Once all 4096 entries exist the table stops growing, and codes stay at 12 bits until a clear
    // code arrives.
    if (next < 4096) {
      table[next] = {previous, first, table[previous].length + 1};
      ++next;
    }
    if (!emit(code)) return FilterResult::TooLarge;
    previous = code;
    // With early change, the width grows one code sooner. After entry 510 is added, next is 511
    // and the threshold is 512, so the following code is read with 10 bits. Without early change,
    // that happens only after entry 511 is added.
    const std::uint32_t threshold = next + (earlyChange ? 1u : 0u);
    if (threshold >= 512 && width == 9) width = 10;
    if (threshold >= 1024 && width == 10) width = 11;
    if (threshold >= 2048 && width == 11) width = 12;
  }
}

// A length byte L below 128 copies the next L + 1 bytes. L above 128 repeats the next byte 257 - L
// times, so 0xFE followed by 'x' gives three 'x'.
FilterResult RunLengthDecode(const std::uint8_t* in, std::size_t n,
                             std::vector<std::uint8_t>& out, std::size_t limit) {
  out.clear();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t len = in[i++];
    // 128 is the end-of-data mark, and anything after it is ignored.
    if (len == 128) break;
    if (len < 128) {
      // The i < n test ends a literal run that the data cut short, keeping the bytes already
      // copied.
      for (unsigned k = 0; k <= len && i < n; ++k)
        if (!Put(out, in[i++], limit)) return FilterResult::TooLarge;
    } else {
      // A repeat length with no byte after it ends the data quietly.
      if (i >= n) break;
      const std::uint8_t b = in[i++];
      for (unsigned k = 0; k < 257u - len; ++k)
        if (!Put(out, b, limit)) return FilterResult::TooLarge;
    }
  }
  return FilterResult::Ok;
}

}  // namespace pmreader
