// The locale of the user model's machine, English (United States): its settings, the user's
// own values that replace them, and the date and time pictures built from them.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "text/text_internal.h"

namespace {

constexpr LCID kEnglishUnitedStates = 0x0409;

constexpr const char16_t* kDayNames[7] = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday",
                                          u"Friday", u"Saturday", u"Sunday"};
constexpr const char16_t* kDayAbbreviations[7] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr const char16_t* kMonthNames[12] = {u"January", u"February", u"March",     u"April",
                                             u"May",     u"June",     u"July",      u"August",
                                             u"September", u"October", u"November", u"December"};
constexpr const char16_t* kMonthAbbreviations[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

constexpr const char16_t kShortDate[] = u"M/d/yyyy";
constexpr const char16_t kLongDate[] = u"dddd, MMMM d, yyyy";
constexpr const char16_t kYearMonth[] = u"MMMM yyyy";
constexpr const char16_t kTimeFormat[] = u"h:mm:ss tt";

// `user` names the value of the user's International key that replaces the built-in text, and
// `limit` is the most characters (terminator included) Windows lets that setting have.
struct Setting {
  LCTYPE type;
  const char16_t* text;
  const char16_t* user = nullptr;
  int limit = 0;
};

constexpr int kPictureLimit = 80;
constexpr int kSeparatorLimit = 4;
constexpr int kDigitLimit = 2;

constexpr Setting kSettings[] = {
    {LOCALE_ILANGUAGE, u"0409"},
    {LOCALE_SLANGUAGE, u"English (United States)"},
    {LOCALE_ICOUNTRY, u"1", u"iCountry", 6},
    {LOCALE_SCOUNTRY, u"United States"},
    {LOCALE_IDEFAULTCODEPAGE, u"437"},
    {LOCALE_SLIST, u",", u"sList", kSeparatorLimit},
    {LOCALE_IMEASURE, u"1", u"iMeasure", kDigitLimit},
    {LOCALE_SDECIMAL, u".", u"sDecimal", kSeparatorLimit},
    {LOCALE_STHOUSAND, u",", u"sThousand", kSeparatorLimit},
    {LOCALE_SGROUPING, u"3;0", u"sGrouping", 10},
    {LOCALE_IDIGITS, u"2", u"iDigits", kDigitLimit},
    {LOCALE_ILZERO, u"1", u"iLZero", kDigitLimit},
    {LOCALE_SNATIVEDIGITS, u"0123456789", u"sNativeDigits", 11},
    {LOCALE_SCURRENCY, u"$", u"sCurrency", 13},
    {LOCALE_SDATE, u"/", u"sDate", kSeparatorLimit},
    {LOCALE_STIME, u":", u"sTime", kSeparatorLimit},
    {LOCALE_SSHORTDATE, kShortDate, u"sShortDate", kPictureLimit},
    {LOCALE_SLONGDATE, kLongDate, u"sLongDate", kPictureLimit},
    {LOCALE_IDATE, u"0", u"iDate", kDigitLimit},
    {LOCALE_ITIME, u"0", u"iTime", kDigitLimit},
    {LOCALE_S1159, u"AM", u"s1159", 15},
    {LOCALE_S2359, u"PM", u"s2359", 15},
    {LOCALE_SPOSITIVESIGN, u"", u"sPositiveSign", 5},
    {LOCALE_SNEGATIVESIGN, u"-", u"sNegativeSign", 5},
    {LOCALE_SISO639LANGNAME, u"en"},
    {LOCALE_SISO3166CTRYNAME, u"US"},
    {LOCALE_SNAME, u"en-US"},
    {LOCALE_SSHORTTIME, u"h:mm tt", u"sShortTime", kPictureLimit},
    {LOCALE_SENGLISHLANGUAGENAME, u"English"},
    {LOCALE_SENGLISHCOUNTRYNAME, u"United States"},
    {LOCALE_STIMEFORMAT, kTimeFormat, u"sTimeFormat", kPictureLimit},
    {LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
    {LOCALE_SYEARMONTH, kYearMonth, u"sYearMonth", kPictureLimit},
    {LOCALE_IPAPERSIZE, u"1", u"iPaperSize", kDigitLimit},
};

const Setting* FindSetting(LCTYPE type) {
  for (const auto& s : kSettings)
    if (s.type == type) return &s;
  return nullptr;
}

// Day and month names are the locale's own; no user value replaces them.
const char16_t* NameText(LCTYPE type) {
  if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) return kDayNames[type - LOCALE_SDAYNAME1];
  if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7)
    return kDayAbbreviations[type - LOCALE_SABBREVDAYNAME1];
  if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) return kMonthNames[type - LOCALE_SMONTHNAME1];
  if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12)
    return kMonthAbbreviations[type - LOCALE_SABBREVMONTHNAME1];
  return nullptr;
}

// User values apply to the user's locale only: the system's locale and every other one keep
// the built-in values, as does a caller that asks for them with LOCALE_NOUSEROVERRIDE.
bool UsesUserValues(LCID locale, DWORD flags) {
  return !(flags & LOCALE_NOUSEROVERRIDE) && (locale == LOCALE_USER_DEFAULT || locale == kEnglishUnitedStates);
}

// The user's value of a setting, read where Windows keeps it (the registry is shared by every
// process, so a change shows at once everywhere). A value that is not text, or longer than
// the setting may be, or not a number where one belongs, is passed over for the built-in one.
std::optional<std::u16string> UserValue(const Setting& setting) {
  if (!setting.user) return std::nullopt;
  const DWORD lastError = GetLastError();  // the locale functions leave it alone on success
  std::optional<std::u16string> value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    WCHAR data[kPictureLimit + 1] = {};
    DWORD type = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, setting.user, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      std::u16string text(data, size / sizeof(WCHAR));
      if (auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
      const bool number = setting.user[0] == u'i';
      if (static_cast<int>(text.size()) < setting.limit &&
          (!number || (!text.empty() && text.find_first_not_of(u"0123456789") == std::u16string::npos)))
        value = std::move(text);
    }
    RegCloseKey(key);
  }
  SetLastError(lastError);
  return value;
}

// The text of a setting for the locale, or nothing for a setting the locale does not have.
std::optional<std::u16string> SettingText(LCID locale, LCTYPE type, DWORD flags) {
  if (const char16_t* name = NameText(type)) return std::u16string(name);
  const Setting* setting = FindSetting(type);
  if (!setting) return std::nullopt;
  if (UsesUserValues(locale, flags))
    if (auto user = UserValue(*setting)) return user;
  return std::u16string(setting->text);
}

// The locale functions' output rule: the count with the terminator; 0 asks for it.
int Out(const std::u16string& text, LPWSTR buffer, int size) {
  if (size < 0 || (size > 0 && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(text.size() + 1);
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
  return needed;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Monday is 0, as the day names are ordered (Zeller's congruence, Gregorian).
int Weekday(int y, int m, int d) {
  if (m < 3) {
    m += 12;
    --y;
  }
  const int h = (d + (13 * (m + 1)) / 5 + y + y / 4 - y / 100 + y / 400) % 7;  // 0 is Saturday
  return (h + 5) % 7;
}

std::u16string Number(int value, int digits) {
  std::u16string text = winlayer::FromUtf8(std::to_string(value));
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), u'0');
  return text;
}

// A picture split into fields (a letter and its repeat count) and literal text.
struct Element {
  char16_t letter = 0;  // 0: literal
  int count = 0;
  std::u16string text;
};

std::vector<Element> Parse(std::u16string_view picture, std::u16string_view letters) {
  std::vector<Element> elements;
  auto literal = [&](char16_t c) {
    if (elements.empty() || elements.back().letter != 0) elements.push_back({});
    elements.back().text += c;
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      // Quoted text; two quotes in a row stand for one.
      ++i;
      while (i < picture.size()) {
        if (picture[i] == u'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
            literal(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(picture[i++]);
      }
      if (elements.empty() || elements.back().letter != 0) elements.push_back({});  // '' alone
      continue;
    }
    if (letters.find(c) != std::u16string_view::npos) {
      std::size_t j = i;
      while (j < picture.size() && picture[j] == c) ++j;
      elements.push_back({c, static_cast<int>(j - i), {}});
      i = j;
      continue;
    }
    literal(c);
    ++i;
  }
  return elements;
}

bool ValidDate(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth);
}

bool ValidTime(const SYSTEMTIME& st) {
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

std::u16string FormatDate(const SYSTEMTIME& st, std::u16string_view picture) {
  std::u16string out;
  const int weekday = Weekday(st.wYear, st.wMonth, st.wDay);
  for (const auto& e : Parse(picture, u"dMyg")) {
    switch (e.letter) {
      case 0: out += e.text; break;
      case u'd':
        if (e.count == 1) out += Number(st.wDay, 1);
        else if (e.count == 2) out += Number(st.wDay, 2);
        else if (e.count == 3) out += kDayAbbreviations[weekday];
        else out += kDayNames[weekday];
        break;
      case u'M':
        if (e.count == 1) out += Number(st.wMonth, 1);
        else if (e.count == 2) out += Number(st.wMonth, 2);
        else if (e.count == 3) out += kMonthAbbreviations[st.wMonth - 1];
        else out += kMonthNames[st.wMonth - 1];
        break;
      case u'y':
        if (e.count == 1) out += Number(st.wYear % 100, 1);
        else if (e.count == 2) out += Number(st.wYear % 100, 2);
        else out += Number(st.wYear, 4);
        break;
      case u'g': out += u"A.D."; break;
    }
  }
  return out;
}

std::u16string FormatTime(const SYSTEMTIME& st, std::u16string_view picture, DWORD flags, const std::u16string& am,
                          const std::u16string& pm) {
  std::vector<Element> elements = Parse(picture, u"hHmst");
  // Leaving a field out also leaves out the separator before it.
  auto drop = [&](auto predicate) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].letter == 0 || !predicate(elements[i].letter)) continue;
      elements[i].letter = 0;
      elements[i].text.clear();
      if (i > 0 && elements[i - 1].letter == 0) elements[i - 1].text.clear();
    }
  };
  if (flags & TIME_NOMINUTESORSECONDS) drop([](char16_t c) { return c == u'm' || c == u's'; });
  if (flags & TIME_NOSECONDS) drop([](char16_t c) { return c == u's'; });
  if (flags & TIME_NOTIMEMARKER) drop([](char16_t c) { return c == u't'; });
  std::u16string out;
  const int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
  for (const auto& e : elements) {
    const int width = e.count >= 2 ? 2 : 1;
    switch (e.letter) {
      case 0: out += e.text; break;
      case u'h':
        out += Number((flags & TIME_FORCE24HOURFORMAT) ? st.wHour : hour12, width);
        break;
      case u'H': out += Number(st.wHour, width); break;
      case u'm': out += Number(st.wMinute, width); break;
      case u's': out += Number(st.wSecond, width); break;
      case u't': {
        // A forced 24-hour clock keeps the marker unless TIME_NOTIMEMARKER drops it too.
        const std::u16string& marker = st.wHour < 12 ? am : pm;
        out += e.count == 1 ? marker.substr(0, 1) : marker;
        break;
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  const LCTYPE type = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  std::optional<std::u16string> text;
  try {
    text = SettingText(Locale, type, LCType);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!text) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (LCType & LOCALE_RETURN_NUMBER) {
    // Numeric settings only (their names begin with I); the number fills two characters.
    const std::u16string_view value(*text);
    if (value.empty() || value.find_first_not_of(u"0123456789") != std::u16string_view::npos) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    constexpr int kCount = sizeof(DWORD) / sizeof(WCHAR);
    if (cchData == 0) return kCount;
    if (!lpLCData || cchData < kCount) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // ILANGUAGE is hexadecimal, the others decimal.
    const DWORD number = static_cast<DWORD>(std::stoul(winlayer::ToUtf8(value), nullptr, type == LOCALE_ILANGUAGE ? 16 : 10));
    std::memcpy(lpLCData, &number, sizeof number);
    return kCount;
  }
  return Out(*text, lpLCData, cchData);
}

extern "C" LCID WINAPI GetUserDefaultLCID() { return kEnglishUnitedStates; }
extern "C" LCID WINAPI GetSystemDefaultLCID() { return kEnglishUnitedStates; }
extern "C" LANGID WINAPI GetUserDefaultLangID() { return static_cast<LANGID>(kEnglishUnitedStates); }
extern "C" LANGID WINAPI GetUserDefaultUILanguage() { return static_cast<LANGID>(kEnglishUnitedStates); }

extern "C" int WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                                     LPWSTR lpDateStr, int cchDate) {
  const DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
  if ((dwFlags & ~(kinds | DATE_USE_ALT_CALENDAR | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) ||
      (kinds & (kinds - 1)) || (lpFormat && kinds)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME date{};
  if (lpDate) {
    date = *lpDate;
  } else {
    GetLocalTime(&date);
  }
  if (!ValidDate(date)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const LCTYPE kind = (dwFlags & DATE_LONGDATE) ? LOCALE_SLONGDATE
                        : (dwFlags & DATE_YEARMONTH) ? LOCALE_SYEARMONTH
                                                     : LOCALE_SSHORTDATE;
    const std::u16string picture = lpFormat ? std::u16string(lpFormat) : *SettingText(Locale, kind, dwFlags);
    return Out(FormatDate(date, picture), lpDateStr, cchDate);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

extern "C" int WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat,
                                     LPWSTR lpTimeStr, int cchTime) {
  if (dwFlags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                  LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME time{};
  if (lpTime) {
    time = *lpTime;
  } else {
    GetLocalTime(&time);
  }
  if (!ValidTime(time)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const std::u16string picture = lpFormat ? std::u16string(lpFormat) : *SettingText(Locale, LOCALE_STIMEFORMAT, dwFlags);
    return Out(FormatTime(time, picture, dwFlags, *SettingText(Locale, LOCALE_S1159, dwFlags),
                          *SettingText(Locale, LOCALE_S2359, dwFlags)),
               lpTimeStr, cchTime);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
