// The case mapper of the layer: one-to-one mappings from ICU's simple case data, applied by
// code point so that a surrogate pair maps as one character and stays a pair.
#include <unicode/uchar.h>

#include <win/layer.h>
#include <win/text.h>

#include "module/late_libraries.h"
#include "text/text_internal.h"

namespace winlayer::text {
namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Maps in place; a mapping that would change the number of units (none does today, the
// simple mappings keep the plane) leaves the character alone.
template <class Map>
void MapInPlace(char16_t* text, std::size_t length, Map map) {
  for (std::size_t i = 0; i < length; ++i) {
    char16_t c = text[i];
    if (IsHigh(c) && i + 1 < length && IsLow(text[i + 1])) {
      const UChar32 cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      const UChar32 mapped = map(cp);
      if (mapped >= 0x10000 && mapped <= 0x10FFFF) {
        text[i] = static_cast<char16_t>(0xD800 + ((mapped - 0x10000) >> 10));
        text[i + 1] = static_cast<char16_t>(0xDC00 + ((mapped - 0x10000) & 0x3FF));
      }
      ++i;
    } else if (!IsHigh(c) && !IsLow(c)) {
      const UChar32 mapped = map(c);
      if (mapped < 0x10000) text[i] = static_cast<char16_t>(mapped);
    }
  }
}

// Windows' case tables never map a character outside ASCII into ASCII (dotless i, long s,
// the Kelvin sign stay as they are), so that a comparison without case cannot make a foreign
// name equal an ASCII one.
UChar32 Guard(UChar32 original, UChar32 mapped) { return original >= 0x80 && mapped < 0x80 ? original : mapped; }
// ASCII maps and classifies as ICU's data has it; most text the layer maps is ASCII, which then
// needs no library.
bool IsAsciiUpper(UChar32 c) { return c >= u'A' && c <= u'Z'; }
bool IsAsciiLower(UChar32 c) { return c >= u'a' && c <= u'z'; }
bool IsAsciiDigit(UChar32 c) { return c >= u'0' && c <= u'9'; }
UChar32 Upper(UChar32 c) {
  if (c < 0x80) return IsAsciiLower(c) ? c - 32 : c;
  return Guard(c, late::IcuUc().u_toupper(c));
}
UChar32 Lower(UChar32 c) {
  if (c < 0x80) return IsAsciiUpper(c) ? c + 32 : c;
  return Guard(c, late::IcuUc().u_tolower(c));
}

}  // namespace

void UpperInPlace(char16_t* text, std::size_t length) { MapInPlace(text, length, Upper); }
void LowerInPlace(char16_t* text, std::size_t length) { MapInPlace(text, length, Lower); }

char16_t UpperUnit(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 mapped = Upper(c);
  return mapped < 0x10000 ? static_cast<char16_t>(mapped) : c;
}

}  // namespace winlayer::text

namespace winlayer {

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  text::UpperInPlace(out.data(), out.size());
  return out;
}

std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  text::LowerInPlace(out.data(), out.size());
  return out;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = text::UpperUnit(a[i]);
    const char16_t y = text::UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace winlayer

namespace {

// CharUpperW and CharLowerW take a single character in place of a pointer when the pointer's
// high bits are zero.
bool IsCharacterArgument(const WCHAR* p) { return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0; }

}  // namespace

extern "C" LPWSTR WINAPI CharUpperW(LPWSTR lpsz) {
  if (IsCharacterArgument(lpsz)) {
    WCHAR c = static_cast<WCHAR>(reinterpret_cast<UINT_PTR>(lpsz));
    winlayer::text::UpperInPlace(&c, 1);
    return reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c));
  }
  winlayer::text::UpperInPlace(lpsz, winlayer::Length(lpsz));
  return lpsz;
}

extern "C" LPWSTR WINAPI CharLowerW(LPWSTR lpsz) {
  if (IsCharacterArgument(lpsz)) {
    WCHAR c = static_cast<WCHAR>(reinterpret_cast<UINT_PTR>(lpsz));
    winlayer::text::LowerInPlace(&c, 1);
    return reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c));
  }
  winlayer::text::LowerInPlace(lpsz, winlayer::Length(lpsz));
  return lpsz;
}

extern "C" DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  winlayer::text::UpperInPlace(lpsz, cchLength);
  return cchLength;
}

extern "C" DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  winlayer::text::LowerInPlace(lpsz, cchLength);
  return cchLength;
}

extern "C" BOOL WINAPI IsCharAlphaW(WCHAR ch) {
  using namespace winlayer::text;
  if (ch < 0x80) return IsAsciiUpper(ch) || IsAsciiLower(ch);
  return winlayer::late::IcuUc().u_isalpha(ch) ? TRUE : FALSE;
}
extern "C" BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) {
  using namespace winlayer::text;
  if (ch < 0x80) return IsAsciiUpper(ch) || IsAsciiLower(ch) || IsAsciiDigit(ch);
  return winlayer::late::IcuUc().u_isalnum(ch) ? TRUE : FALSE;
}
extern "C" BOOL WINAPI IsCharUpperW(WCHAR ch) {
  if (ch < 0x80) return winlayer::text::IsAsciiUpper(ch);
  return winlayer::late::IcuUc().u_isupper(ch) ? TRUE : FALSE;
}
extern "C" BOOL WINAPI IsCharLowerW(WCHAR ch) {
  if (ch < 0x80) return winlayer::text::IsAsciiLower(ch);
  return winlayer::late::IcuUc().u_islower(ch) ? TRUE : FALSE;
}
