// The ANSI code page of the layer's "A" functions in the file and module areas: Windows-1252,
// the Western European code page that the system's ANSI callers were written against.
#pragma once

#include <string>
#include <string_view>

#include <win/types.h>

namespace winlayer::ansi {

// Code points of 0x80..0x9F; 0 marks the five bytes that the code page leaves undefined,
// which map to the C1 control of the same value as Windows does.
inline constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

inline char16_t ToWide(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kHighControls[c - 0x80] ? kHighControls[c - 0x80] : c;
  return c;
}

// Characters outside the code page become '?', as the default character does on Windows.
inline char FromWide(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c || (!kHighControls[i] && c == 0x80 + i)) return static_cast<char>(0x80 + i);
  return '?';
}

inline std::u16string ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += ToWide(static_cast<unsigned char>(c));
  return out;
}

inline std::string FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += FromWide(c);
  return out;
}

}  // namespace winlayer::ansi
