// Text and number-text helpers of the settings store.
#include <algorithm>
#include <cstring>
#include <limits>

#include "store/store_internal.h"

namespace qvsettings {

std::u16string_view View(const WCHAR* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

std::u16string FormatOne(std::u16string_view format, std::u16string_view argument) {
  std::u16string out(format);
  auto at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, argument);
  return out;
}

std::u16string JoinKey(std::u16string_view base, std::u16string_view rest) {
  std::u16string out(base);
  out += u'\\';
  out += rest;
  return out;
}

bool CopyTerminated(std::u16string_view text, WCHAR* out, std::size_t capacityChars) {
  if (!out || text.size() + 1 > capacityChars) return false;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return true;
}

void CopyCut(std::u16string_view text, WCHAR* out, std::size_t capacityChars) {
  if (!out || capacityChars == 0) return;
  std::size_t n = std::min(text.size(), capacityChars - 1);
  std::copy_n(text.begin(), n, out);
  out[n] = 0;
}

std::u16string TextFromBytes(const std::vector<BYTE>& data) {
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  auto end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text;
}

std::u16string FormatDecimal(std::int64_t value) {
  std::u16string out;
  bool negative = value < 0;
  // Work in unsigned so that the most negative value has a magnitude too.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  do {
    out.insert(out.begin(), char16_t(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out.insert(out.begin(), u'-');
  return out;
}

std::int32_t ParseDecimal(std::u16string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - u'0'), kLimit);
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace qvsettings
