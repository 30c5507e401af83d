// PDF values parsed as the format defines them: the image road resolves names, arrays,
// dictionaries and references this way rather than by searching an object's text, so that a
// key inside a nested dictionary or a string never stands in for the one asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pmreader {

struct PdfEntry;

struct PdfValue {
  enum class Kind { Null, Bool, Int, Real, String, Name, Array, Dict, Ref };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  // String bytes (escapes and hexadecimal decoded), or a name without its '/' (#xx decoded).
  std::string text;
  std::vector<PdfValue> items;                              // Array
  std::vector<PdfEntry> entries;                           // Dict, in file order
  std::uint32_t number = 0, generation = 0;                // Ref

  bool Is(Kind k) const { return kind == k; }
  bool IsName(std::string_view name) const { return kind == Kind::Name && text == name; }
  // The entry of a dictionary (the last one when a key repeats); null when absent.
  const PdfValue* Get(std::string_view key) const;
  // Int or Real as a double.
  bool AsNumber(double& v) const;
};

struct PdfEntry {
  std::string first;  // the key, without its '/'
  PdfValue second;
};

// Parses one value starting at pos (leading white space and comments skipped) and leaves pos
// after it. False for a syntax error, a value cut short, or nesting deeper than the bound.
bool ParseValue(const std::uint8_t* p, std::size_t n, std::size_t& pos, PdfValue& out);

// An indirect object's text: "number generation obj", the value, and, for a stream, the
// offset of its first data byte within the text (npos when it is not a stream).
inline constexpr std::size_t kNoStream = static_cast<std::size_t>(-1);
bool ParseIndirectObject(const std::uint8_t* p, std::size_t n, std::uint32_t& number,
                         PdfValue& value, std::size_t& streamData);

bool IsWhite(std::uint8_t c);
bool IsDelim(std::uint8_t c);

}  // namespace pmreader
