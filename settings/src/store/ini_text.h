// The text form of a setting value in an exported INI file. The INI functions cut a value at a
// line break and trim its blanks and one pair of enclosing quotes, so a value that would lose
// anything that way goes out quoted, and one with line breaks also escaped behind the marker
// "\~" ("\\" for a backslash, "\r" and "\n" for the breaks). Reading undoes the same.
#pragma once

#include <string>
#include <string_view>

namespace qvsettings {

inline constexpr std::u16string_view kIniEscapeMarker = u"\\~";

inline bool IsIniBlank(char16_t c) { return c == u' ' || c == u'\t'; }

inline std::u16string EscapeIniValue(std::u16string_view value) {
  const bool breaks = value.find_first_of(u"\r\n") != std::u16string_view::npos;
  const bool marked = value.substr(0, kIniEscapeMarker.size()) == kIniEscapeMarker;
  if (breaks || marked) {
    std::u16string out = u"\"";
    out += kIniEscapeMarker;
    for (char16_t c : value) {
      if (c == u'\\')
        out += u"\\\\";
      else if (c == u'\r')
        out += u"\\r";
      else if (c == u'\n')
        out += u"\\n";
      else
        out.push_back(c);
    }
    out.push_back(u'"');
    return out;
  }
  const bool blanks = !value.empty() && (IsIniBlank(value.front()) || IsIniBlank(value.back()));
  const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                      value.back() == value.front();
  if (blanks || quoted) return u"\"" + std::u16string(value) + u"\"";
  return std::u16string(value);
}

// The value as read through the INI functions (quotes already gone).
inline std::u16string UnescapeIniValue(std::u16string_view read) {
  if (read.substr(0, kIniEscapeMarker.size()) != kIniEscapeMarker) return std::u16string(read);
  std::u16string out;
  for (size_t i = kIniEscapeMarker.size(); i < read.size(); ++i) {
    const char16_t c = read[i];
    if (c != u'\\' || i + 1 == read.size()) {
      out.push_back(c);
      continue;
    }
    const char16_t next = read[++i];
    out.push_back(next == u'r' ? u'\r' : next == u'n' ? u'\n' : next);
  }
  return out;
}

}  // namespace qvsettings
