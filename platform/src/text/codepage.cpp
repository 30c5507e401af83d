// The code-page converter: UTF-8 and the single-byte code pages the system meets (1252, the
// ANSI code page here; 437, the OEM code page; 28591).
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

#include <unicode/unorm2.h>

#include <win/layer.h>
#include <win/text.h>

#include "base/utf.h"
#include "module/late_libraries.h"
#include "text/text_internal.h"

namespace {

// The three code pages with tables. Resolve maps the ANSI and OEM pseudo code pages to 1252 and
// 437, and GetACP and GetOEMCP report the same two values.
constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kOemCodePage = 437;
constexpr UINT kLatin1CodePage = 28591;

// Windows-1252, bytes 0x80-0x9F; the rest is Latin-1. The five bytes 1252 leaves open map to
// the C1 controls, as Windows maps them.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code page 437, bytes 0x80-0xFF.
constexpr char16_t k437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The glyphs of 437's control bytes (MB_USEGLYPHCHARS), 0x00-0x1F; 0x7F is U+2302.
constexpr char16_t k437Glyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Holds both directions of one single-byte code page. decode gives a unit for every byte, so
// decoding never fails. encode maps back only the units that some byte decodes to, so any other
// unit misses.
struct SingleByteTable {
  std::array<char16_t, 256> decode{};
  std::unordered_map<char16_t, unsigned char> encode;

  explicit SingleByteTable(UINT cp) {
    for (int b = 0; b < 256; ++b) {
      char16_t c = static_cast<char16_t>(b);
      // Bytes the tables don't cover decode to the unit of the same value. That makes 28591 the
      // identity on 0x00-0xFF, and 1252 the identity outside 0x80-0x9F.
      if (cp == kAnsiCodePage && b >= 0x80 && b < 0xA0) c = k1252High[b - 0x80];
      if (cp == kOemCodePage && b >= 0x80) c = k437High[b - 0x80];
      decode[b] = c;
      // emplace keeps the first byte stored for a unit, so if a unit came up twice it would encode
      // to the lower byte.
      encode.emplace(c, static_cast<unsigned char>(b));
    }
  }
};

// cp must already be resolved: a pseudo code page such as CP_ACP matches no case and gets nullptr.
// The statics are built on the first call.
const SingleByteTable* TableFor(UINT cp) {
  static const SingleByteTable t1252(kAnsiCodePage), t437(kOemCodePage), t28591(kLatin1CodePage);
  switch (cp) {
    case kAnsiCodePage: return &t1252;
    case kOemCodePage: return &t437;
    case kLatin1CodePage: return &t28591;
    default: return nullptr;
  }
}

// Any value other than the pseudo code pages, CP_UTF8 included, passes through unchanged for Known
// or TableFor to judge.
UINT Resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP) return kAnsiCodePage;
  if (cp == CP_OEMCP) return kOemCodePage;
  return cp;
}

bool Known(UINT cp) { return cp == CP_UTF8 || TableFor(cp) != nullptr; }

// UTF-8 decoding with the Unicode rule for broken input: each maximal ill-formed subpart
// becomes one U+FFFD.
std::u16string DecodeUtf8(std::string_view s, bool& invalid) {
  // invalid is only ever set, never cleared, so callers start it at false. No byte yields more
  // than one unit, since a four-byte sequence gives two, so s.size() is enough to reserve.
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // need counts the continuation bytes, and cp starts with the lead byte's payload bits. lo and
    // hi bound only the first continuation byte. That is where overlong forms, surrogates (ED) and
    // values above U+10FFFF (F4 up to 8F) are shut out.
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      invalid = true;
      out += u'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    // Trace for E2 82 AC: cp starts at 0x2. It becomes (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6)
    // | 0x2C = 0x20AC, and j ends at i + 3.
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= s.size()) {
        ok = false;
        break;
      }
      const unsigned char c = byte(j);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // j still points at the bad byte, so that byte is read again as a new lead: E2 82 41 gives one
    // U+FFFD for E2 82, then 'A'.
    if (!ok) {
      invalid = true;
      out += u'\uFFFD';
      i = j;  // the subpart read so far counts as one
      continue;
    }
    // Above the BMP the value is split into a surrogate pair: U+1F600 becomes 0xD83D 0xDE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i = j;
  }
  return out;
}

// MB_USEGLYPHCHARS is the only flag read here, and only for 437, so MB_PRECOMPOSED and
// MB_COMPOSITE change nothing.
std::u16string DecodeSingle(const SingleByteTable& table, UINT cp, DWORD flags, std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    char16_t c = table.decode[b];
    if (cp == kOemCodePage && (flags & MB_USEGLYPHCHARS)) {
      // Byte 0 stays U+0000 even with glyphs, so a counted terminator still comes out as one.
      if (b > 0 && b < 0x20) c = k437Glyphs[b];
      if (b == 0x7F) c = 0x2302;
    }
    out += c;
  }
  return out;
}

// Windows' best fit: a letter with a mark that the code page lacks becomes its base letter
// (U+0100 becomes 'A'); the base comes from the canonical decomposition.
// A compatibility form that stands for one ASCII character (a full-width letter, a typographic
// space) becomes that character too.
bool BestFit(const SingleByteTable& table, char16_t c, unsigned char& out) {
  // Accepts only a printable ASCII base that the table holds. Controls below 0x20 and anything
  // from 0x80 up give no fit.
  auto ascii = [&](char16_t base) {
    if (base >= 0x80 || base < 0x20) return false;
    auto it = table.encode.find(base);
    if (it == table.encode.end()) return false;
    out = it->second;
    return true;
  };
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = winlayer::late::IcuUc().unorm2_getNFDInstance(&status);
  UChar decomposition[8];
  // When NFD gives a decomposition, its first unit decides alone, and NFKD is not tried. For
  // U+0100, NFD gives 'A' then U+0304, and 'A' is chosen.
  if (U_SUCCESS(status)) {
    const int32_t n = winlayer::late::IcuUc().unorm2_getDecomposition(nfd, c, decomposition, 8, &status);
    if (U_SUCCESS(status) && n >= 1) return ascii(decomposition[0]);
  }
  status = U_ZERO_ERROR;
  const UNormalizer2* nfkd = winlayer::late::IcuUc().unorm2_getNFKDInstance(&status);
  if (U_FAILURE(status)) return false;
  const int32_t n = winlayer::late::IcuUc().unorm2_getDecomposition(nfkd, c, decomposition, 8, &status);
  // From NFKD only a one-unit result counts, so a form that expands to several characters has no
  // fit. U+FF21 gives 'A'.
  return U_SUCCESS(status) && n == 1 && ascii(decomposition[0]);
}

// Works per UTF-16 unit and writes one byte for each: an exact entry first, then best fit unless
// WC_NO_BEST_FIT_CHARS is set, then defaultChar.
std::string EncodeSingle(const SingleByteTable& table, DWORD flags, std::u16string_view text, char defaultChar,
                         bool& usedDefault) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    auto it = table.encode.find(c);
    if (it != table.encode.end()) {
      out += static_cast<char>(it->second);
      continue;
    }
    unsigned char fit = 0;
    if (!(flags & WC_NO_BEST_FIT_CHARS) && BestFit(table, c, fit)) {
      out += static_cast<char>(fit);
      continue;
    }
    usedDefault = true;
    out += defaultChar;
  }
  return out;
}

}  // namespace

namespace winlayer {

// An unknown code page decodes through the 1252 table with no flags. Ill-formed UTF-8 is replaced
// here, not reported.
std::u16string DecodeCodePage(UINT codePage, std::string_view bytes) {
  const UINT cp = Resolve(codePage);
  if (cp == CP_UTF8) {
    bool invalid = false;
    return DecodeUtf8(bytes, invalid);
  }
  const SingleByteTable* table = TableFor(cp);
  return DecodeSingle(table ? *table : *TableFor(kAnsiCodePage), cp, 0, bytes);
}

// Uses the same fallback table as DecodeCodePage, with '?' for units that have no fit. Whether a
// default was used is dropped.
std::string EncodeCodePage(UINT codePage, std::u16string_view text) {
  const UINT cp = Resolve(codePage);
  bool flag = false;
  if (cp == CP_UTF8) return winlayer::EncodeUtf8(text, flag);
  const SingleByteTable* table = TableFor(cp);
  return EncodeSingle(table ? *table : *TableFor(kAnsiCodePage), 0, text, '?', flag);
}

}  // namespace winlayer

extern "C" UINT WINAPI GetACP() { return kAnsiCodePage; }
extern "C" UINT WINAPI GetOEMCP() { return kOemCodePage; }
// Only a concrete code page passes: CP_ACP, CP_OEMCP and CP_THREAD_ACP are refused, although the
// conversions below resolve them.
extern "C" BOOL WINAPI IsValidCodePage(UINT CodePage) {
  return CodePage != CP_ACP && CodePage != CP_OEMCP && CodePage != CP_THREAD_ACP && Known(CodePage);
}

// Checks run in a fixed order: parameters, then the code page, then the flags. So a call that is
// wrong in several ways reports ERROR_INVALID_PARAMETER first.
extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
  const UINT cp = Resolve(CodePage);
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (!lpWideCharStr && cchWideChar) ||
      (lpWideCharStr && static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!Known(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 allows only MB_ERR_INVALID_CHARS. Single-byte pages also take MB_PRECOMPOSED,
  // MB_COMPOSITE and MB_USEGLYPHCHARS, but never the first two together.
  const DWORD allowed = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS
                                      : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((dwFlags & ~allowed) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // -1: the text and its terminator.
  const std::size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  const std::string_view bytes(lpMultiByteStr, length);
  std::u16string wide;
  try {
    if (cp == CP_UTF8) {
      bool invalid = false;
      wide = DecodeUtf8(bytes, invalid);
      if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
    } else {
      wide = DecodeSingle(*TableFor(cp), cp, dwFlags, bytes);
    }
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (wide.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(wide.size());
  // A zero count asks for the size only. The return counts every unit, including the terminator
  // when cbMultiByte was -1.
  if (cchWideChar == 0) return needed;
  // A short buffer still gets its first cchWideChar units before the failure: ten units into a
  // buffer of 4 fill all four and return 0.
  if (needed > cchWideChar) {
    std::memcpy(lpWideCharStr, wide.data(), static_cast<std::size_t>(cchWideChar) * sizeof(WCHAR));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
  return needed;
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
  const UINT cp = Resolve(CodePage);
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (!lpMultiByteStr && cbMultiByte) ||
      (lpMultiByteStr && static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!Known(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // For UTF-8 the default-character arguments must be null. Of the five flags accepted for
  // single-byte pages, only WC_NO_BEST_FIT_CHARS changes the output.
  if (cp == CP_UTF8) {
    // UTF-8 has no default character.
    if (lpDefaultChar || lpUsedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (dwFlags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if (dwFlags & ~(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const std::size_t length =
      cchWideChar == -1 ? winlayer::Length(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
  const std::u16string_view text(lpWideCharStr, length);
  std::string bytes;
  bool usedDefault = false;
  try {
    if (cp == CP_UTF8) {
      bool invalid = false;
      bytes = winlayer::EncodeUtf8(text, invalid);
      if (invalid && (dwFlags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
    } else {
      // Only the first byte of lpDefaultChar is used.
      const char defaultChar = lpDefaultChar ? *lpDefaultChar : '?';
      bytes = EncodeSingle(*TableFor(cp), dwFlags, text, defaultChar, usedDefault);
    }
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (bytes.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // This is written before the size checks, so a size query or a short buffer still reports
  // whether a default was used.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  const int needed = static_cast<int>(bytes.size());
  if (cbMultiByte == 0) return needed;
  if (needed > cbMultiByte) {
    std::memcpy(lpMultiByteStr, bytes.data(), static_cast<std::size_t>(cbMultiByte));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
  return needed;
}
