// The English (United States) locale: settings and date and time pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr WCHAR kGuard = 0xBEEF;

TEST(Locale, SettingsAndSizes) {
  struct Row {
    LCTYPE type;
    std::u16string text;
  };
  const Row rows[] = {
      {LOCALE_SSHORTDATE, u"M/d/yyyy"},   {LOCALE_STIMEFORMAT, u"h:mm:ss tt"}, {LOCALE_SDECIMAL, u"."},
      {LOCALE_SLIST, u","},               {LOCALE_SDAYNAME1 + 6, u"Sunday"},   {LOCALE_SMONTHNAME1 + 11, u"December"},
      {LOCALE_IDEFAULTANSICODEPAGE, u"1252"}, {LOCALE_SNAME, u"en-US"},
  };
  for (const auto& r : rows) {
    const int needed = static_cast<int>(r.text.size() + 1);
    WCHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, r.type, nullptr, 0), needed) << r.type;
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, r.type, buffer, needed), needed) << r.type;
    EXPECT_EQ(std::u16string(buffer), r.text) << r.type;
    EXPECT_EQ(buffer[needed], kGuard) << r.type;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << r.type;
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, r.type, buffer, needed - 1), 0) << r.type;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << r.type;
  }
  DWORD number = 0;
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), 2),
            2);
  EXPECT_EQ(number, 1252u);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), 2),
            2);
  EXPECT_EQ(number, 0x409u);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x0FFF, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
}

TEST(Locale, DatePictures) {
  const SYSTEMTIME date = {2024, 3, 0 /* ignored */, 5, 14, 7, 9, 0};  // a Tuesday
  struct Row {
    int number;
    DWORD flags;
    const WCHAR* picture;
    std::u16string text;
  };
  const Row rows[] = {
      {1, 0, nullptr, u"3/5/2024"},
      {2, DATE_SHORTDATE, nullptr, u"3/5/2024"},
      {3, DATE_LONGDATE, nullptr, u"Tuesday, March 5, 2024"},
      {4, DATE_YEARMONTH, nullptr, u"March 2024"},
      {5, 0, u"dd.MM.yy ddd MMM", u"05.03.24 Tue Mar"},
      {6, 0, u"yyyyMMdd", u"20240305"},
      {7, 0, u"'Date: 'd' o''clock' gg", u"Date: 5 o'clock A.D."},
  };
  for (const auto& r : rows) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    const int needed = static_cast<int>(r.text.size() + 1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, r.flags, &date, r.picture, nullptr, 0), needed) << "row " << r.number;
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, r.flags, &date, r.picture, buffer, needed), needed)
        << "row " << r.number;
    EXPECT_EQ(winlayer::ToUtf8(buffer), winlayer::ToUtf8(r.text)) << "row " << r.number;
    EXPECT_EQ(buffer[needed], kGuard) << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, u"d", nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  const SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, nullptr, 0), 8);  // today
}

TEST(Locale, TimePictures) {
  const SYSTEMTIME afternoon = {2024, 3, 2, 5, 14, 7, 9, 0};
  const SYSTEMTIME midnight = {2024, 3, 2, 5, 0, 30, 0, 0};
  struct Row {
    int number;
    const SYSTEMTIME* time;
    DWORD flags;
    const WCHAR* picture;
    std::u16string text;
  };
  const Row rows[] = {
      {1, &afternoon, 0, nullptr, u"2:07:09 PM"},
      {2, &midnight, 0, nullptr, u"12:30:00 AM"},
      {3, &afternoon, TIME_NOSECONDS, nullptr, u"2:07 PM"},
      {4, &afternoon, TIME_NOMINUTESORSECONDS, nullptr, u"2 PM"},
      {5, &afternoon, TIME_NOTIMEMARKER, nullptr, u"2:07:09"},
      {6, &afternoon, TIME_FORCE24HOURFORMAT, nullptr, u"14:07:09 PM"},
      {7, &afternoon, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, u"14:07:09"},
      {8, &afternoon, 0, u"HH'h'mm t", u"14h07 P"},
      {9, &midnight, 0, u"hh:mm", u"12:30"},
  };
  for (const auto& r : rows) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    const int needed = static_cast<int>(r.text.size() + 1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, r.flags, r.time, r.picture, buffer, 64), needed)
        << "row " << r.number;
    EXPECT_EQ(winlayer::ToUtf8(buffer), winlayer::ToUtf8(r.text)) << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
  const SYSTEMTIME bad = {2024, 3, 2, 5, 24, 0, 0, 0};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &bad, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
