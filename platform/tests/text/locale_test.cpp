// The English (United States) locale: settings and date and time pictures, and the user's own values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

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


// The user's own values, kept where Windows keeps them.
class UserLocale : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    StateRootTest::TearDown();
  }
  void Set(const char16_t* name, const std::u16string& text) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  }
  static std::u16string Info(LCID locale, LCTYPE type) {
    WCHAR buffer[96] = {};
    SetLastError(0xdeadbeef);
    const int n = GetLocaleInfoW(locale, type, buffer, 96);
    EXPECT_EQ(n, n > 0 ? static_cast<int>(Length(buffer) + 1) : 0);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    return buffer;
  }
  static std::size_t Length(const WCHAR* text) { return std::u16string_view(text).size(); }

  HKEY key_ = nullptr;
};

TEST_F(UserLocale, UserValuesAnswerForTheUsersLocaleOnly) {
  struct Row {
    LCTYPE type;
    const char16_t* name;
    std::u16string user, builtIn;
  };
  const Row rows[] = {
      {LOCALE_SDECIMAL, u"sDecimal", u",", u"."},
      {LOCALE_STHOUSAND, u"sThousand", u".", u","},
      {LOCALE_SLIST, u"sList", u";", u","},
      {LOCALE_SSHORTDATE, u"sShortDate", u"dd.MM.yyyy", u"M/d/yyyy"},
      {LOCALE_SLONGDATE, u"sLongDate", u"dddd, d. MMMM yyyy", u"dddd, MMMM d, yyyy"},
      {LOCALE_STIMEFORMAT, u"sTimeFormat", u"HH:mm:ss", u"h:mm:ss tt"},
      {LOCALE_SSHORTTIME, u"sShortTime", u"HH:mm", u"h:mm tt"},
      {LOCALE_IMEASURE, u"iMeasure", u"0", u"1"},
      {LOCALE_ICOUNTRY, u"iCountry", u"49", u"1"},
      {LOCALE_SNEGATIVESIGN, u"sNegativeSign", u"~", u"-"},
  };
  for (const auto& r : rows) Set(r.name, r.user);
  for (const auto& r : rows) {
    SCOPED_TRACE(winlayer::ToUtf8(r.name));
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, r.type), r.user);
    EXPECT_EQ(Info(GetUserDefaultLCID(), r.type), r.user);
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, r.type), r.builtIn);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, r.type | LOCALE_NOUSEROVERRIDE), r.builtIn);
  }
  DWORD number = 0xdeadbeef;
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 0u);
  // Names are the locale's own: no user value replaces them.
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1), u"January");
}

TEST_F(UserLocale, DamagedUserValuesGiveWayToTheBuiltInOnes) {
  Set(u"sDecimal", u"....");  // a separator has at most three characters
  Set(u"iMeasure", u"metric");
  Set(u"sShortDate", std::u16string(80, u'd'));
  const DWORD dword = 44;
  ASSERT_EQ(RegSetValueExW(key_, u"sThousand", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword),
            ERROR_SUCCESS);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), u".");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_IMEASURE), u"1");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), u"M/d/yyyy");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND), u",");
  // At the limits they hold.
  Set(u"sDecimal", u"...");
  Set(u"sShortDate", std::u16string(79, u'd'));
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), u"...");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), std::u16string(79, u'd'));
}

TEST_F(UserLocale, DateAndTimeFunctionsTakeTheUsersPictures) {
  Set(u"sShortDate", u"dd.MM.yyyy");
  Set(u"sLongDate", u"d. MMMM yyyy");
  Set(u"sYearMonth", u"MM/yyyy");
  Set(u"sTimeFormat", u"hh.mm tt");
  Set(u"s1159", u"vm");
  Set(u"s2359", u"nm");
  const SYSTEMTIME when = {2024, 3, 2, 5, 14, 7, 9, 0};
  struct Row {
    int id;
    bool date;
    LCID locale;
    DWORD flags;
    const WCHAR* picture;
    std::u16string text;
  } rows[] = {
      {1, true, LOCALE_USER_DEFAULT, 0, nullptr, u"05.03.2024"},
      {2, true, LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, u"5. March 2024"},
      {3, true, LOCALE_USER_DEFAULT, DATE_YEARMONTH, nullptr, u"03/2024"},
      {4, true, LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, nullptr, u"3/5/2024"},
      {5, true, LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, nullptr, u"3/5/2024"},
      {6, true, LOCALE_USER_DEFAULT, 0, u"yyyy-MM-dd", u"2024-03-05"},  // a given picture holds
      {7, false, LOCALE_USER_DEFAULT, 0, nullptr, u"02.07 nm"},
      {8, false, LOCALE_USER_DEFAULT, TIME_NOTIMEMARKER, nullptr, u"02.07"},
      {9, false, LOCALE_USER_DEFAULT, 0, u"h t", u"2 n"},
      {10, false, LOCALE_SYSTEM_DEFAULT, 0, nullptr, u"2:07:09 PM"},
      {11, false, LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, nullptr, u"2:07:09 PM"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    WCHAR buffer[64] = {};
    const int n = r.date ? GetDateFormatW(r.locale, r.flags, &when, r.picture, buffer, 64)
                         : GetTimeFormatW(r.locale, r.flags, &when, r.picture, buffer, 64);
    EXPECT_EQ(n, static_cast<int>(r.text.size() + 1));
    EXPECT_EQ(winlayer::ToUtf8(buffer), winlayer::ToUtf8(r.text));
  }
}

}  // namespace
