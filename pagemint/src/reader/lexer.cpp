/*
 * Scans PDF dictionary text held in byte buffers: it finds keys and reads the numbers, names,
 * bracketed contents or raw values that follow them, without building a parse tree. Most entry
 * points first cut the buffer at TextLength, so a NUL ends the text and the buffer's last byte is
 * never read as text. Searches go through FindIn. Number reading goes through Scan, whose
 * ScanRules table decides which bytes are digits, which bytes separate numbers, and whether an
 * unexpected byte ends a number or abandons it. Each Get or Read function pairs a key search with
 * one of those tables.
 */
#include "reader/lexer.h"

#include <cstring>

#include "reader/limits.h"

namespace pmreader {

// Only CR, LF, space and '[' count here; tab, form feed and the other PDF delimiters do not,
// unlike IsPdfDelimiter.
bool IsDelimiter(std::uint8_t c) { return c == '\r' || c == '\n' || c == '[' || c == ' '; }
bool IsNumberChar(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool IsValidChar(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsPdfWhitespace(std::uint8_t c) { return c == '\r' || c == '\n' || c == ' '; }
bool IsPdfDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool IsPdfDelimiter(std::uint8_t c) {
  return IsPdfWhitespace(c) || c == 0 || c == '/' || c == '[' || c == ']' || c == '(' ||
         c == ')' || c == '<' || c == '>';
}

// Only the first len - 1 bytes are searched, since the last byte is taken as the terminator slot.
// For len 5, "ab\0cd" gives 2 and "abcde" gives 4. A null or empty buffer gives 0.
std::size_t TextLength(const std::uint8_t* buf, std::size_t len) {
  if (!buf || len == 0) return 0;
  const void* nul = std::memchr(buf, 0, len - 1);
  return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - buf) : len - 1;
}

// Searches text[0, n) naively: memchr jumps to each candidate first byte among the positions where
// the needle still fits, then memcmp checks the rest. On a mismatch the loop's ++i resumes one
// past the candidate. NULs inside text are searched like any other byte.
static std::size_t FindIn(const std::uint8_t* text, std::size_t n, std::string_view needle,
                          std::size_t from) {
  if (needle.empty() || from > n || needle.size() > n - from) return npos;
  const std::uint8_t first = static_cast<std::uint8_t>(needle[0]);
  for (std::size_t i = from; i + needle.size() <= n; ++i) {
    const void* hit = std::memchr(text + i, first, n - needle.size() + 1 - i);
    if (!hit) return npos;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - text);
    if (std::memcmp(text + i, needle.data(), needle.size()) == 0) return i;
  }
  return npos;
}

std::size_t FindText(const std::uint8_t* buf, std::size_t len, std::string_view needle,
                     std::size_t from) {
  return FindIn(buf, TextLength(buf, len), needle, from);
}

long FindBytes(const std::uint8_t* hay, std::size_t hayLen, const std::uint8_t* needle,
               std::size_t needleLen) {
  // Returns -2 for null or empty input and -1 for no match; unlike FindText, the whole hayLen is
  // searched, NULs included.
  if (!hay || !needle || hayLen == 0 || needleLen == 0) return -2;
  std::size_t at = FindIn(hay, hayLen,
                          std::string_view(reinterpret_cast<const char*>(needle), needleLen), 0);
  return at == npos ? -1 : static_cast<long>(at);
}

const std::uint8_t* FindBytesPointer(const std::uint8_t* hay, std::size_t hayLen,
                                     const std::uint8_t* needle, std::size_t needleLen) {
  long at = FindBytes(hay, hayLen, needle, needleLen);
  return at < 0 ? nullptr : hay + at;
}

bool BufferHasText(const std::uint8_t* buf, std::size_t len, std::string_view text) {
  if (!buf || len == 0) return false;
  // Both branches end the search at the first NUL anywhere in buf. With a trailing NUL, TextLength
  // finds an earlier NUL or stops at the trailing one; otherwise memchr scans all len bytes. With
  // no NUL at all, the whole buffer is searched.
  std::size_t n = buf[len - 1] == 0 ? TextLength(buf, len) : len;
  if (buf[len - 1] != 0) {
    const void* nul = std::memchr(buf, 0, len);
    if (nul) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - buf);
  }
  return FindIn(buf, n, text, 0) != npos;
}

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int HexNibble(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t DecodeNameHexPair(std::uint8_t hi, std::uint8_t lo) {
  int h = HexNibble(hi), l = HexNibble(lo);
  // A non-hex byte in either place gives byte 0 rather than an error.
  if (h < 0 || l < 0) return 0;
  return static_cast<std::uint8_t>(h * 16 + l);
}

std::vector<std::uint8_t> HexTextToBytes(const std::uint8_t* text, std::size_t n) {
  std::vector<std::uint8_t> out;
  if (!text || n < 2) return out;
  // text[0] and the last byte are taken as the enclosing '<' and '>', and digits are read in pairs
  // from text[1]. For "<4A>", n is 4 and count is 1, giving 0x4A. For n 5 the last digit before
  // the closing byte is dropped, and n 2 or 3 gives nothing.
  std::size_t count = n / 2 - 1;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A character that is not a hexadecimal digit counts as 0.
    int h = HexNibble(text[2 * i + 1]), l = HexNibble(text[2 * i + 2]);
    out.push_back(static_cast<std::uint8_t>((h < 0 ? 0 : h) * 16 + (l < 0 ? 0 : l)));
  }
  return out;
}

bool ExtractName(const std::uint8_t* text, std::size_t n, std::string& name) {
  name.clear();
  if (!text) return false;
  std::size_t i = 0;
  while (i < n && text[i] != 0 && text[i] != '/') ++i;
  if (i >= n || text[i] != '/') return false;
  name.push_back('/');
  ++i;
  // The cap counts the leading '/', so at most kMaxNameBytes - 1 bytes follow it. A single '>'
  // stays in the name; only ">>" ends it.
  while (i < n && text[i] != 0 && name.size() < kMaxNameBytes) {
    std::uint8_t c = text[i];
    if (c == '/' || IsPdfWhitespace(c) || (c == '>' && i + 1 < n && text[i + 1] == '>')) break;
    // A '#' with two bytes after it is replaced by the byte they encode, so "A#20B" gives "A B".
    // Near the end of text, '#' is kept as is.
    if (c == '#' && i + 2 < n) {
      name.push_back(static_cast<char>(DecodeNameHexPair(text[i + 1], text[i + 2])));
      i += 3;
      continue;
    }
    name.push_back(static_cast<char>(c));
    ++i;
  }
  return true;
}

bool ExtractDelimited(const std::uint8_t* text, std::size_t n, std::uint8_t open,
                      std::string& content) {
  content.clear();
  if (!text) return false;
  // '<' pairs with '>' and '[' pairs with ']'; any other open byte is closed by ')'.
  std::uint8_t close = open == '[' ? ']' : open == '<' ? '>' : ')';
  std::size_t o = 0;
  while (o < n && text[o] != open) ++o;
  if (o >= n) return false;
  std::size_t c = n;
  // Scans backward for the last close byte not preceded by a backslash, so nested pairs stay
  // inside. For "<<A>>" with open '<', o is 0, c is 4 and content is "<A>". Empty content, as in
  // "()", is refused.
  for (std::size_t i = n; i-- > o + 1;) {
    if (text[i] == close && text[i - 1] != '\\') {
      c = i;
      break;
    }
  }
  if (c == n || c <= o + 1) return false;
  content.assign(reinterpret_cast<const char*>(text + o + 1), c - o - 1);
  return true;
}

namespace {

// How bytes count while reading numbers; see each scanner.
struct ScanRules {
  bool (*digit)(std::uint8_t);
  bool (*separator)(std::uint8_t);
  bool otherEnds;       // an other byte ends an open number (else it abandons it)
  bool bracketCloses;   // ']' ends the array: the scan stops there
  bool allowDot;        // '.' is part of a number (its digits before the '.' count)
};

// Converts a digit run as "%d" would for a run of digits and dots: the digits before the
// first '.'; a run that begins with '.' or is too long does not convert.
bool Convert(const std::uint8_t* run, std::size_t n, std::uint32_t& value) {
  // "12.5" converts to 12, while ".5" fails. Overflow is checked after each digit, so v cannot
  // wrap, and value is written only on success.
  if (n == 0 || n > kMaxNumberDigits || run[0] == '.') return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n && run[i] != '.'; ++i) {
    v = v * 10 + static_cast<std::uint64_t>(run[i] - '0');
    if (v > 0xffffffffull) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Reads up to count numbers from text[start, n). Returns how many were taken; a conversion
// failure stops the scan (returned as failed).
std::size_t Scan(const std::uint8_t* text, std::size_t n, std::size_t start,
                 const ScanRules& rules, std::uint32_t* out, std::size_t count, bool& failed) {
  failed = false;
  std::size_t taken = 0;
  // A number may start only at a boundary: at start, after a separator, or after a taken number.
  // So the "12" in "R12" is skipped whole.
  bool boundary = true;
  std::size_t numStart = npos;
  auto take = [&](std::size_t end) {
    // On failure, numStart and taken stay as they are, and the caller sees failed.
    if (!Convert(text + numStart, end - numStart, out[taken])) {
      failed = true;
      return;
    }
    ++taken;
    numStart = npos;
    boundary = true;
  };
  // A run still open when i reaches n is never taken, because every number needs a byte after it.
  // So "/Size 12" with nothing after the 12 yields no number.
  for (std::size_t i = start; i < n && taken < count; ++i) {
    std::uint8_t c = text[i];
    bool isDigit = rules.digit(c) || (rules.allowDot && c == '.');
    if (isDigit) {
      if (numStart == npos && boundary) {
        numStart = i;
        boundary = false;
      }
      continue;
    }
    // ']' takes any pending number and stops the scan, even if fewer than count numbers came.
    if (rules.bracketCloses && c == ']') {
      if (numStart != npos) take(i);
      return taken;
    }
    if (rules.separator(c)) {
      if (numStart != npos) take(i);
      if (failed) return taken;
      boundary = true;
      continue;
    }
    // For any other byte: with otherEnds the number is closed ("5>" reads 5). Without it the run
    // is dropped, and the next digits need a separator first.
    if (numStart != npos) {
      if (rules.otherEnds) {
        take(i);
        if (failed) return taken;
      } else {
        numStart = npos;
        boundary = false;
      }
    } else {
      boundary = false;
    }
  }
  return taken;
}

bool SepDelimiterOrSlash(std::uint8_t c) {
  return IsDelimiter(c) || c == 0 || c == '/' || c == '>';
}
bool SepDelimiterBrackets(std::uint8_t c) { return IsDelimiter(c) || c == ']'; }
bool SepWhitespaceNulSlash(std::uint8_t c) { return IsPdfWhitespace(c) || c == 0 || c == '/'; }

// kValue2 ends numbers only at IsDelimiter bytes, and kValue1 also at NUL, '/' and '>'. kArray
// counts ']' as a separator rather than an end. kKeyNumbers stops at ']' and reads "612.5" as 612.
// The two after-key rules use PDF whitespace and let any other byte end a number.
const ScanRules kValue2{IsNumberChar, IsDelimiter, false, false, false};
const ScanRules kValue1{IsNumberChar, SepDelimiterOrSlash, false, false, false};
const ScanRules kArray{IsNumberChar, SepDelimiterBrackets, false, false, false};
const ScanRules kKeyNumbers{IsNumberChar, IsDelimiter, false, true, true};
const ScanRules kTwoAfterKey{IsPdfDigit, IsPdfWhitespace, true, false, false};
const ScanRules kOneAfterKey{IsPdfDigit, SepWhitespaceNulSlash, true, false, false};

// Finds "/"+key followed by an IsDelimiter byte; returns the offset after the key.
std::size_t FindSlashKey(const std::uint8_t* text, std::size_t n, const char* key) {
  // Matches only a whole key. For "W" in "/Width 5 /W [1 2 1]", the "/W" of /Width is followed by
  // 'i' and skipped, and the next one is returned. A key at the very end of text is not accepted.
  std::string formed = "/";
  formed += key;
  if (formed.size() > kMaxNameBytes) return npos;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = FindIn(text, n, formed, from);
    if (at == npos) return npos;
    std::size_t after = at + formed.size();
    if (after < n && IsDelimiter(text[after])) return after;
    from = at + 1;
  }
}

}  // namespace

bool GetFirstValue(const std::uint8_t* buf, std::size_t len, std::uint32_t& first,
                   std::uint32_t& second) {
  std::size_t n = TextLength(buf, len);
  std::size_t i = 0;
  while (i < n && buf[i] != '/') ++i;
  if (i >= n) return false;
  while (i < n && !IsDelimiter(buf[i])) ++i;
  if (i >= n) return false;
  std::uint32_t v[2];
  bool failed;
  std::size_t taken = Scan(buf, n, i, kValue2, v, 2, failed);
  if (taken >= 1) first = v[0];
  if (failed || taken < 2) return false;
  second = v[1];
  return true;
}

static bool ScanAtKey(const std::uint8_t* buf, std::size_t len, const char* key,
                      bool keyRequired, const ScanRules& rules, std::uint32_t* out,
                      std::size_t count) {
  if (!buf || len == 0) return false;
  std::size_t n = TextLength(buf, len);
  std::size_t start = 0;
  // The scan starts at the key itself rather than after it. The key's bytes act as other bytes, so
  // digits inside it, as in "/Length1", are not read as values. With no key, the two-value forms
  // scan from the start of text and the one-value forms refuse.
  if (key) {
    start = FindIn(buf, n, key, 0);
    if (start == npos) return false;
  } else if (keyRequired) {
    return false;
  }
  bool failed;
  std::size_t taken = Scan(buf, n, start, rules, out, count, failed);
  return !failed && taken == count;
}

bool GetValue2(const std::uint8_t* buf, std::size_t len, const char* key, std::uint32_t& first,
               std::uint32_t& second) {
  // The caller's values go in first and are copied back only on success, so a failure leaves first
  // and second unchanged.
  std::uint32_t v[2] = {first, second};
  if (!ScanAtKey(buf, len, key, false, kValue2, v, 2)) return false;
  first = v[0];
  second = v[1];
  return true;
}

bool GetValue1(const std::uint8_t* buf, std::size_t len, const char* key, std::uint32_t& value) {
  return ScanAtKey(buf, len, key, true, kValue1, &value, 1);
}

bool ReadTwoNumbersAfterKey(const std::uint8_t* buf, std::size_t len, const char* key,
                            std::uint32_t& first, std::uint32_t& second) {
  std::uint32_t v[2] = {first, second};
  if (!ScanAtKey(buf, len, key, false, kTwoAfterKey, v, 2)) return false;
  first = v[0];
  second = v[1];
  return true;
}

bool ReadNumberAfterKey(const std::uint8_t* buf, std::size_t len, const char* key,
                        std::uint32_t& value) {
  return ScanAtKey(buf, len, key, true, kOneAfterKey, &value, 1);
}

bool GetValueFromArray(const std::uint8_t* buf, std::size_t len, const char* key,
                       std::uint32_t& first, std::uint32_t& second) {
  if (!buf || len == 0) return false;
  std::size_t n = TextLength(buf, len);
  std::size_t start = 0;
  if (key && (start = FindSlashKey(buf, n, key)) == npos) return false;
  std::uint32_t v[2];
  bool failed;
  // For "/Index [0 12]", the space takes 0 and ']' takes 12.
  if (Scan(buf, n, start, kArray, v, 2, failed) != 2 || failed) return false;
  first = v[0];
  second = v[1];
  return true;
}

bool GetKeyNumberValue(const std::uint8_t* buf, std::size_t len, const char* key,
                       std::int32_t* values, std::size_t count) {
  if (!buf || len == 0 || !values || count == 0) return false;
  std::size_t n = TextLength(buf, len);
  std::size_t start = 0;
  if (key && (start = FindSlashKey(buf, n, key)) == npos) return false;
  std::vector<std::uint32_t> v(count);
  bool failed;
  std::size_t taken = Scan(buf, n, start, kKeyNumbers, v.data(), count, failed);
  // Numbers read before a failure or shortfall are still stored in values, even though false is
  // returned.
  for (std::size_t i = 0; i < taken; ++i) values[i] = static_cast<std::int32_t>(v[i]);
  return !failed && taken == count;
}

Fit GetKeyWithValue(const std::uint8_t* buf, std::size_t len, const char* key,
                    std::string& out) {
  if (!buf || len == 0 || !key) return Fit::NotFound;
  std::size_t n = TextLength(buf, len);
  std::size_t at = FindIn(buf, n, key, 0);
  if (at == npos) return Fit::NotFound;
  // out runs from the key's own start, so it holds the key, any whitespace and the value. Nested
  // << >> and [ ] are followed to their close, so "/Kids [1 0 R 2 0 R]/Count" gives "/Kids [1 0 R
  // 2 0 R]". A name value such as "/Type /Page" stops at its '/', giving "/Type ".
  std::size_t i = at + std::strlen(key);
  while (i < n && IsPdfWhitespace(buf[i])) ++i;
  int dict = 0, arr = 0;
  std::size_t end = npos;
  const std::size_t valueStart = i;
  while (i < n) {
    std::uint8_t c = buf[i];
    if (c == '<' && i + 1 < n && buf[i + 1] == '<') {
      ++dict;
      i += 2;
      continue;
    }
    if (c == '>' && i + 1 < n && buf[i + 1] == '>') {
      --dict;
      i += 2;
      if (dict == 0 && arr == 0) {
        end = i;
        break;
      }
      continue;
    }
    if (c == '[') {
      ++arr;
      ++i;
      continue;
    }
    if (c == ']') {
      --arr;
      ++i;
      if (dict == 0 && arr == 0) {
        end = i;
        break;
      }
      continue;
    }
    if (dict == 0 && arr == 0 && (c == '/' || IsPdfWhitespace(c) || c == 0)) {
      // "12 0 R" runs through the R.
      if (c == ' ' && i > valueStart) {
        std::size_t j = valueStart;
        bool digits1 = false, digits2 = false;
        while (j < n && IsPdfDigit(buf[j])) { ++j; digits1 = true; }
        if (digits1 && j == i && j + 1 < n) {
          std::size_t k = j + 1;
          while (k < n && IsPdfDigit(buf[k])) { ++k; digits2 = true; }
          if (digits2 && k + 1 < n && buf[k] == ' ' && buf[k + 1] == 'R') {
            end = k + 2;
            break;
          }
        }
      }
      end = i;
      break;
    }
    ++i;
  }
  // A value that reaches the end of text without a closing byte is reported as NotFound.
  if (end == npos) return Fit::NotFound;
  out.assign(reinterpret_cast<const char*>(buf + at), end - at);
  return Fit::Ok;
}

bool GetStringValue(const std::uint8_t* buf, std::size_t len, const char* key,
                    std::string& word) {
  word.clear();
  if (!buf || len == 0 || !key) return false;
  std::size_t n = TextLength(buf, len);
  std::size_t i = FindIn(buf, n, key, 0);
  if (i == npos) return false;
  while (i < n && !IsDelimiter(buf[i])) ++i;
  bool boundary = true;
  std::size_t ws = npos;
  for (; i < n; ++i) {
    std::uint8_t c = buf[i];
    if (IsValidChar(c)) {
      if (ws == npos && boundary) ws = i;
      continue;
    }
    if (ws != npos) {
      word.assign(reinterpret_cast<const char*>(buf + ws), i - ws);
      return true;
    }
    boundary = IsDelimiter(c) || c == '/';
  }
  return false;
}

bool IsDictionary(const std::uint8_t* buf, std::size_t len, const char* key, bool& answer) {
  answer = false;
  if (!buf || len == 0) return false;
  std::size_t n = TextLength(buf, len);
  std::size_t i = 0;
  if (key) {
    std::string formed = std::string("/") + key;
    if (formed.size() > kMaxNameBytes) return false;
    std::size_t at = FindIn(buf, n, formed, 0);
    if (at == npos) return false;
    i = at + formed.size();
  }
  while (i < n && IsDelimiter(buf[i])) ++i;
  // The return value says only that the key was found; answer says whether "<<" follows it. Unlike
  // FindSlashKey, "/Key" also matches inside a longer name.
  answer = i + 1 < n && buf[i] == '<' && buf[i + 1] == '<';
  return true;
}

bool IsReference(const std::uint8_t* buf, std::size_t len, const char* key) {
  if (!buf || len == 0 || !key) return false;
  std::size_t n = TextLength(buf, len);
  std::size_t i = FindIn(buf, n, key, 0);
  if (i == npos) return false;
  i += std::strlen(key);
  auto skip = [&](bool (*cls)(std::uint8_t)) {
    while (i < n && cls(buf[i])) ++i;
    return i < n;
  };
  // Each skip may match nothing, so the pattern only requires that some byte remains after each
  // run and that the byte after the last delimiter run is 'R', as in "/Pages 3 0 R".
  if (!skip(IsDelimiter) || !skip(IsNumberChar) || !skip(IsDelimiter) || !skip(IsNumberChar) ||
      !skip(IsDelimiter))
    return false;
  return buf[i] == 'R';
}

}  // namespace pmreader
