#include "registry/casefold.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "module/late_libraries.h"

namespace winlayer {

std::u16string FoldCase(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    // ASCII folds to itself but for A-Z, as in ICU's data; the common case needs no library.
    UChar32 folded =
        c < 0x80 ? (c >= u'A' && c <= u'Z' ? c + 32 : c) : late::IcuUc().u_foldCase(c, U_FOLD_CASE_DEFAULT);
    // Simple folding never changes a code point's plane, so the length is kept.
    if (U_IS_BMP(folded)) {
      out += static_cast<char16_t>(folded);
    } else {
      out += static_cast<char16_t>(U16_LEAD(folded));
      out += static_cast<char16_t>(U16_TRAIL(folded));
    }
  }
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i], y = b[i];
    if (x == y) continue;
    if (x < 0x80 && y < 0x80) {
      if ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z') return false;
      continue;
    }
    return FoldCase(a.substr(i)) == FoldCase(b.substr(i));
  }
  return true;
}

}  // namespace winlayer
