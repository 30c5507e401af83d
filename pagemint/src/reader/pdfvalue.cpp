/*
 * Parses PDF object syntax from a byte span by recursive descent. Parse looks at the first byte
 * that is not blank and hands off to a reader for a name, a literal string, a hex string, a
 * dictionary, an array, a number or a keyword. A number is followed by a look-ahead that can turn
 * "n g R" into a reference. Containers recurse with a depth that is checked against
 * kMaxValueDepth. Every reader advances the shared index only past what it consumed, so the caller
 * resumes right after the value; ParseIndirectObject builds on this to read "n g obj", the value,
 * and where any stream data start.
 */
#include "reader/pdfvalue.h"

#include <cstdlib>
#include <cstring>

#include "reader/limits.h"

namespace pmreader {

// NUL counts as white space, so a zero byte between tokens is skipped like a blank.
bool IsWhite(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}
bool IsDelim(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// Searches from the back, so the last of repeated keys wins: with entries /A 1 /A 2, Get("A")
// gives 2.
const PdfValue* PdfValue::Get(std::string_view key) const {
  if (kind != Kind::Dict) return nullptr;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

bool PdfValue::AsNumber(double& v) const {
  if (kind == Kind::Int) {
    v = static_cast<double>(integer);
    return true;
  }
  if (kind == Kind::Real) {
    v = real;
    return true;
  }
  return false;
}

namespace {

int Hex(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A comment runs up to its CR or LF, and that byte is then consumed as white space on the next
// pass of the loop.
void SkipSpace(const std::uint8_t* p, std::size_t n, std::size_t& i) {
  while (i < n) {
    if (IsWhite(p[i])) {
      ++i;
    } else if (p[i] == '%') {
      while (i < n && p[i] != '\r' && p[i] != '\n') ++i;
    } else {
      break;
    }
  }
}

bool IsRegular(std::uint8_t c) { return !IsWhite(c) && !IsDelim(c); }

// A number token: optional sign, digits and at most one point.
bool ParseNumber(const std::uint8_t* p, std::size_t n, std::size_t& i, PdfValue& out) {
  const std::size_t start = i;
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  bool digits = false, point = false;
  // Only the first point is accepted, and a lone sign or point leaves digits false. For "1.2.3"
  // the loop stops at the second '.', which is a regular byte, so the token is refused.
  while (i < n && ((p[i] >= '0' && p[i] <= '9') || (p[i] == '.' && !point))) {
    if (p[i] == '.') point = true;
    else digits = true;
    ++i;
  }
  // The token must end at white space, a delimiter or the end of the data, so "12a" and "1-2" fail
  // rather than yielding 12 or 1.
  if (!digits || (i < n && IsRegular(p[i]))) return false;
  // The copy supplies the terminator that strtod and strtoll need; the input span has none.
  std::string tok(reinterpret_cast<const char*>(p + start), i - start);
  if (point) {
    out.kind = PdfValue::Kind::Real;
    out.real = std::strtod(tok.c_str(), nullptr);
  } else {
    // Integers beyond 64 bits are no value a reader can use.
    if (tok.size() > 18) return false;
    out.kind = PdfValue::Kind::Int;
    out.integer = std::strtoll(tok.c_str(), nullptr, 10);
  }
  return true;
}

// Unescaped parentheses nest. The closing ')' that brings depth back to zero is consumed but not
// stored, and data that end first give false.
bool ParseLiteral(const std::uint8_t* p, std::size_t n, std::size_t& i, std::string& s) {
  ++i;  // '('
  int depth = 1;
  while (i < n) {
    std::uint8_t c = p[i++];
    if (c == '\\') {
      if (i >= n) return false;
      std::uint8_t e = p[i++];
      switch (e) {
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        // A backslash before CR, LF or CR LF continues the line and adds nothing.
        case '\r':
          if (i < n && p[i] == '\n') ++i;
          break;
        case '\n': break;
        default:
          // Up to three octal digits are read and masked to one byte: "\101" gives 65, "\777"
          // gives 511 & 0xff = 255, and "\0053" gives byte 5 followed by '3'.
          if (e >= '0' && e <= '7') {
            unsigned v = e - '0';
            for (int k = 0; k < 2 && i < n && p[i] >= '0' && p[i] <= '7'; ++k) v = v * 8 + (p[i++] - '0');
            s.push_back(static_cast<char>(v & 0xff));
          } else {
            // Any other escaped byte stands for itself, so "\(" adds '(' without changing the
            // depth.
            s.push_back(static_cast<char>(e));
          }
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return true;
    s.push_back(static_cast<char>(c));
  }
  return false;
}

// White space inside is ignored and any other non-hex byte fails the string. An odd digit count
// pads with zero, so "<ABC>" gives 0xAB 0xC0; a missing '>' fails.
bool ParseHex(const std::uint8_t* p, std::size_t n, std::size_t& i, std::string& s) {
  ++i;  // '<'
  int hi = -1;
  while (i < n && p[i] != '>') {
    const std::uint8_t c = p[i++];
    if (IsWhite(c)) continue;
    const int v = Hex(c);
    if (v < 0) return false;
    if (hi < 0) {
      hi = v;
    } else {
      s.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  if (i >= n) return false;
  ++i;
  if (hi >= 0) s.push_back(static_cast<char>(hi * 16));
  return true;
}

bool ParseName(const std::uint8_t* p, std::size_t n, std::size_t& i, std::string& s) {
  ++i;  // '/'
  while (i < n && IsRegular(p[i])) {
    // "#xx" is decoded only when two hex digits follow within the data; otherwise '#' is kept as
    // it is. An empty name ("/" alone) is accepted.
    if (p[i] == '#' && i + 2 < n && Hex(p[i + 1]) >= 0 && Hex(p[i + 2]) >= 0) {
      s.push_back(static_cast<char>(Hex(p[i + 1]) * 16 + Hex(p[i + 2])));
      i += 3;
    } else {
      s.push_back(static_cast<char>(p[i++]));
    }
  }
  return true;
}

bool Parse(const std::uint8_t* p, std::size_t n, std::size_t& i, PdfValue& out, std::uint32_t depth) {
  if (depth > kMaxValueDepth) return false;
  // Resetting out keeps fields from an earlier parse into the same value from surviving.
  out = PdfValue{};
  SkipSpace(p, n, i);
  if (i >= n) return false;
  const std::uint8_t c = p[i];
  if (c == '/') {
    out.kind = PdfValue::Kind::Name;
    return ParseName(p, n, i, out.text);
  }
  if (c == '(') {
    out.kind = PdfValue::Kind::String;
    return ParseLiteral(p, n, i, out.text);
  }
  // "<<" is tested before '<' so that a dictionary is never read as a hex string.
  if (c == '<' && i + 1 < n && p[i + 1] == '<') {
    out.kind = PdfValue::Kind::Dict;
    i += 2;
    for (;;) {
      SkipSpace(p, n, i);
      if (i + 1 < n && p[i] == '>' && p[i + 1] == '>') {
        i += 2;
        return true;
      }
      // Every key must be a name; anything else, or running out of data, fails the whole
      // dictionary.
      if (i >= n || p[i] != '/') return false;
      std::string key;
      ParseName(p, n, i, key);
      PdfValue v;
      if (!Parse(p, n, i, v, depth + 1)) return false;
      out.entries.push_back(PdfEntry{std::move(key), std::move(v)});
    }
  }
  if (c == '<') {
    out.kind = PdfValue::Kind::String;
    return ParseHex(p, n, i, out.text);
  }
  if (c == '[') {
    out.kind = PdfValue::Kind::Array;
    ++i;
    for (;;) {
      SkipSpace(p, n, i);
      if (i < n && p[i] == ']') {
        ++i;
        return true;
      }
      if (i >= n) return false;
      PdfValue v;
      if (!Parse(p, n, i, v, depth + 1)) return false;
      out.items.push_back(std::move(v));
    }
  }
  if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
    if (!ParseNumber(p, n, i, out)) return false;
    // "n g R": a reference, looked ahead without consuming anything else.
    if (out.kind == PdfValue::Kind::Int && out.integer >= 0 && out.integer <= 0xffffffffll) {
      std::size_t j = i;
      SkipSpace(p, n, j);
      PdfValue g;
      std::size_t k = j;
      // The generation must start with a digit and be an integer, so "1 -0 R" and "1 0.5 R" stay
      // plain numbers.
      if (j < n && p[j] >= '0' && p[j] <= '9' && ParseNumber(p, n, k, g) &&
          g.kind == PdfValue::Kind::Int && g.integer <= 0xffffffffll) {
        SkipSpace(p, n, k);
        // 'R' must end its token, so "1 0 Rx" is no reference.
        if (k < n && p[k] == 'R' && (k + 1 >= n || !IsRegular(p[k + 1]))) {
          out.number = static_cast<std::uint32_t>(out.integer);
          out.generation = static_cast<std::uint32_t>(g.integer);
          out.kind = PdfValue::Kind::Ref;
          i = k + 1;
        }
      }
    }
    return true;
  }
  // Keywords.
  std::size_t j = i;
  while (j < n && IsRegular(p[j])) ++j;
  const std::string_view word(reinterpret_cast<const char*>(p + i), j - i);
  // Only true, false and null are keywords. Any other run of regular bytes fails, and so does an
  // empty run at a stray delimiter such as ')'.
  if (word == "true" || word == "false") {
    out.kind = PdfValue::Kind::Bool;
    out.boolean = word == "true";
  } else if (word == "null") {
    out.kind = PdfValue::Kind::Null;
  } else {
    return false;
  }
  i = j;
  return true;
}

}  // namespace

bool ParseValue(const std::uint8_t* p, std::size_t n, std::size_t& pos, PdfValue& out) {
  if (!p) return false;
  return Parse(p, n, pos, out, 0);
}

bool ParseIndirectObject(const std::uint8_t* p, std::size_t n, std::uint32_t& number,
                         PdfValue& value, std::size_t& streamData) {
  streamData = kNoStream;
  if (!p) return false;
  std::size_t i = 0;
  PdfValue num, gen;
  // Parse reads the object number, and its look-ahead leaves "1 0 obj" as Int 1. Text of the form
  // "1 0 R" comes back as a Ref and is refused by the kind check.
  if (!Parse(p, n, i, num, 0) || num.kind != PdfValue::Kind::Int || num.integer < 0 ||
      num.integer > 0xffffffffll)
    return false;
  // The number and generation are read as two integers, not as a reference.
  SkipSpace(p, n, i);
  std::size_t g = i;
  if (!ParseNumber(p, n, g, gen) || gen.kind != PdfValue::Kind::Int) return false;
  i = g;
  SkipSpace(p, n, i);
  if (i + 3 > n || std::memcmp(p + i, "obj", 3) != 0) return false;
  i += 3;
  number = static_cast<std::uint32_t>(num.integer);
  if (!Parse(p, n, i, value, 0)) return false;
  SkipSpace(p, n, i);
  // Only a dictionary can own a stream. A CR, an LF or a CR LF after "stream" is skipped, so
  // streamData is the offset of the first data byte.
  if (value.kind == PdfValue::Kind::Dict && i + 6 <= n && std::memcmp(p + i, "stream", 6) == 0) {
    i += 6;
    if (i < n && p[i] == '\r') ++i;
    if (i < n && p[i] == '\n') ++i;
    streamData = i;
  }
  return true;
}

}  // namespace pmreader
