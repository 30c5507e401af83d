// System time and its conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "env_fixture.h"

namespace {

// Adds a TZ helper, plus a tzset after the fixture's restore, so that the C library's zone state
// follows the restored TZ.
class Time : public envtest::EnvironmentTest {
 protected:
  void TearDown() override {
    EnvironmentTest::TearDown();  // restores TZ
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
};

// Joins the two 32-bit halves of a FILETIME into one tick count of 100-nanosecond units; Ft does
// the reverse.
ULONGLONG Ticks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME Ft(ULONGLONG t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

// One hour in FILETIME ticks: 3600 seconds × 10,000,000 ticks per second.
constexpr ULONGLONG kHour = 36000000000ull;

TEST_F(Time, SystemTimeFileTimeTable) {
  struct Row {
    int number;
    SYSTEMTIME st;  // year, month, day of week, day, hour, minute, second, ms
    ULONGLONG ticks;
  };
  // Each row must survive the round trip. memcmp also compares wDayOfWeek, so FileTimeToSystemTime
  // has to compute it: tick 0, 1601-01-01, is a Monday (1), and 1970-01-01 is a Thursday (4).
  const Row rows[] = {
      {1, {1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {2, {1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {3, {2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
      {4, {2024, 12, 2, 31, 23, 59, 59, 999}, 133801631999990000ull},
      {5, {30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ull},
  };
  for (const auto& r : rows) {
    FILETIME ft{0xdeadbeef, 0xdeadbeef};
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(SystemTimeToFileTime(&r.st, &ft)) << "row " << r.number;
    EXPECT_EQ(Ticks(ft), r.ticks) << "row " << r.number;
    SYSTEMTIME back{};
    EXPECT_TRUE(FileTimeToSystemTime(&ft, &back)) << "row " << r.number;
    EXPECT_EQ(std::memcmp(&back, &r.st, sizeof back), 0) << "row " << r.number << " day of week " << back.wDayOfWeek;
    // A successful conversion must leave the last error untouched.
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
}

TEST_F(Time, InvalidTimesAreRefused) {
  // Each entry breaks one field: a year before 1601, month 13, February 29 in the non-leap year
  // 2023, day 0, hour 24, minute 60, second 60, and 1000 milliseconds.
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},   {2023, 2, 0, 29, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0, 0},   {2024, 1, 0, 1, 24, 0, 0, 0},   {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 60, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    FILETIME ft{0xdeadbeef, 0xdeadbeef};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // On failure the output is left as it was.
    EXPECT_EQ(ft.dwLowDateTime, 0xdeadbeefu);
  }
  // A tick count with the top bit set lies past the last representable time, so it is refused,
  // unlike row 5 above.
  const FILETIME tooLate = Ft(0x8000000000000000ull);
  SYSTEMTIME st{};
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Time, CompareFileTimeOrders) {
  // b and c differ from a only in the high word, where a's low word 5 is larger than their low
  // word 0. Expecting -1 shows that the full 64-bit values are compared.
  const FILETIME a = Ft(5), b = Ft(0x100000000ull), c = Ft(0x100000000ull);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&b, &c), 0);
}

TEST_F(Time, LocalConversionsUseTheZone) {
  Zone("UTC-2");  // two hours east of UTC, no daylight time
  const FILETIME utc = Ft(125963012967890000ull);
  FILETIME local{}, back{};
  EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  // The local time is 2 × 36,000,000,000 = 72,000,000,000 ticks ahead, and LocalFileTimeToFileTime
  // undoes that shift exactly.
  EXPECT_EQ(Ticks(local) - Ticks(utc), 2 * kHour);
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));

  SYSTEMTIME sysNow{}, localNow{};
  GetSystemTime(&sysNow);
  GetLocalTime(&localNow);
  FILETIME a{}, b{};
  ASSERT_TRUE(SystemTimeToFileTime(&sysNow, &a));
  ASSERT_TRUE(SystemTimeToFileTime(&localNow, &b));
  // The local reading minus the UTC reading, less the two-hour offset, should be near zero. The
  // bound of 600,000,000 ticks is 60 seconds.
  const LONGLONG skew = static_cast<LONGLONG>(Ticks(b) - Ticks(a)) - static_cast<LONGLONG>(2 * kHour);
  EXPECT_LT(std::llabs(skew), 600000000LL);  // the two reads lie within a minute

  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The tick count of 1970-01-01, as in row 2, is subtracted, and the result is divided by
  // 10,000,000 ticks per second to get Unix seconds.
  const LONGLONG unixSeconds = static_cast<LONGLONG>((Ticks(now) - 116444736000000000ull) / 10000000ull);
  EXPECT_LT(std::llabs(unixSeconds - static_cast<LONGLONG>(std::time(nullptr))), 60);
}

TEST_F(Time, TzSpecificLocalTime) {
  // US Eastern as a POSIX rule: 12:00 UTC becomes 08:00 in July (UTC−4) and 07:00 in January
  // (UTC−5).
  Zone("EST5EDT,M3.2.0,M11.1.0");
  const SYSTEMTIME summer = {2024, 7, 0, 1, 12, 0, 0, 0};
  const SYSTEMTIME winter = {2024, 1, 0, 15, 12, 0, 0, 0};
  SYSTEMTIME local{};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &summer, &local));
  EXPECT_EQ(local.wHour, 8);
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &winter, &local));
  EXPECT_EQ(local.wHour, 7);

  // The same zone as a rule: daylight from the second Sunday of March at 2:00, standard from
  // the first Sunday of November at 2:00.
  TIME_ZONE_INFORMATION eastern{};
  // Bias is in minutes west of UTC: 300 is UTC−5. A DaylightBias of −60 gives 240 minutes, UTC−4,
  // while daylight time is in effect.
  eastern.Bias = 300;
  // With year 0, the rule means the wDay-th weekday wDayOfWeek (0 is Sunday) of the month, at the
  // given hour.
  eastern.StandardDate = {0, 11, 0, 1, 2, 0, 0, 0};
  eastern.DaylightDate = {0, 3, 0, 2, 2, 0, 0, 0};
  eastern.DaylightBias = -60;
  struct Row {
    SYSTEMTIME utc;
    WORD hour, minute;
  };
  // At the spring change, 06:59 UTC is 01:59 EST and 07:00 UTC is 03:00 EDT, so 02:00 local never
  // occurs. In November, 05:59 UTC is 01:59 EDT and 06:00 UTC is 01:00 EST, so that hour repeats.
  const Row rows[] = {
      {{2024, 3, 0, 10, 6, 59, 0, 0}, 1, 59},  // just before the change (2024-03-10)
      {{2024, 3, 0, 10, 7, 0, 0, 0}, 3, 0},    // at it
      {{2024, 11, 0, 3, 5, 59, 0, 0}, 1, 59},  // still daylight (2024-11-03)
      {{2024, 11, 0, 3, 6, 0, 0, 0}, 1, 0},    // standard again
      {{2024, 7, 0, 1, 12, 0, 0, 0}, 8, 0},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&eastern, &r.utc, &local));
    EXPECT_EQ(local.wHour, r.hour) << r.utc.wMonth << "/" << r.utc.wDay << " " << r.utc.wHour;
    EXPECT_EQ(local.wMinute, r.minute);
  }
}

TEST_F(Time, TzSpecificLocalTimeWithDamagedRules) {
  TIME_ZONE_INFORMATION eastern{};
  eastern.Bias = 300;
  eastern.StandardDate = {0, 11, 0, 1, 2, 0, 0, 0};
  eastern.DaylightBias = -60;
  const SYSTEMTIME summer = {2024, 7, 0, 1, 12, 0, 0, 0};
  // A rule month beyond December places no change, as a rule day beyond the month does not.
  SYSTEMTIME beyondMonth{}, beyondDay{};
  eastern.DaylightDate = {0, 13, 0, 2, 2, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&eastern, &summer, &beyondMonth));
  // A non-zero year makes this a fixed date, and February 30 does not exist. The test only
  // requires both broken rules to give the same result.
  eastern.DaylightDate = {2024, 2, 0, 30, 2, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&eastern, &summer, &beyondDay));
  EXPECT_EQ(beyondMonth.wHour, beyondDay.wHour);
  EXPECT_EQ(beyondMonth.wDay, beyondDay.wDay);

  // Biases whose sum leaves 32 bits: the local time falls before 1601, which fails.
  eastern.DaylightDate = {};
  eastern.Bias = 0x7FFFFFFF;
  eastern.StandardBias = 1;
  SYSTEMTIME local{};
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&eastern, &summer, &local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Time, ZoneInformationFromTheHost) {
  // Skipped when the host has no zone database, because the zone name below could not be resolved.
  if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) GTEST_SKIP() << "needs tzdata";
  Zone("America/New_York");
  TIME_ZONE_INFORMATION tz{};
  const DWORD id = GetTimeZoneInformation(&tz);
  EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
  // New York as read from the host: standard time five hours west, and daylight time one hour
  // less.
  EXPECT_EQ(tz.Bias, 300);
  EXPECT_EQ(tz.StandardBias, 0);
  EXPECT_EQ(tz.DaylightBias, -60);
  EXPECT_EQ(std::u16string(tz.StandardName), u"Eastern Standard Time");
  EXPECT_EQ(std::u16string(tz.DaylightName), u"Eastern Daylight Time");
  // Second Sunday of March at 2:00, first Sunday of November at 2:00.
  EXPECT_EQ(tz.DaylightDate.wMonth, 3);
  EXPECT_EQ(tz.DaylightDate.wDayOfWeek, 0);
  EXPECT_EQ(tz.DaylightDate.wDay, 2);
  EXPECT_EQ(tz.DaylightDate.wHour, 2);
  EXPECT_EQ(tz.StandardDate.wMonth, 11);
  EXPECT_EQ(tz.StandardDate.wDay, 1);
  EXPECT_EQ(tz.StandardDate.wHour, 2);
  // The rule read back converts as the host does.
  const SYSTEMTIME summer = {2024, 7, 0, 1, 12, 0, 0, 0};
  SYSTEMTIME viaRule{}, viaHost{};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tz, &summer, &viaRule));
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &summer, &viaHost));
  // The rule read back from the host must give the same hour as the host's own conversion of the
  // same instant.
  EXPECT_EQ(viaRule.wHour, viaHost.wHour);

  Zone("UTC");
  // A zone with no daylight rule reports TIME_ZONE_ID_UNKNOWN, a zero bias and an empty
  // DaylightDate.
  EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(tz.Bias, 0);
  EXPECT_EQ(tz.DaylightDate.wMonth, 0);
  EXPECT_EQ(std::u16string(tz.StandardName), u"Coordinated Universal Time");
}

TEST_F(Time, AFixedClockAndZoneHoldHereAndInChildren) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "needs tzdata";
  // The host's own zone is another one: the fixed zone must win.
  Zone("America/New_York");
  // Fixes the clock at a Saturday in March and the zone at Berlin, along with a DPI of 144. These
  // override the host zone set just above.
  setenv(winlayer::kClockVariable, "2026-03-14T09:26:53.589Z", 1);
  setenv(winlayer::kTimeZoneVariable, "Europe/Berlin", 1);
  setenv(winlayer::kDpiVariable, "144", 1);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2026);
  EXPECT_EQ(utc.wHour, 9);
  EXPECT_EQ(utc.wMilliseconds, 589);
  EXPECT_EQ(utc.wDayOfWeek, 6);  // a Saturday
  EXPECT_EQ(local.wHour, 10);    // winter time in Berlin, one hour east
  EXPECT_EQ(local.wMinute, 26);
  FILETIME now{}, shifted{};
  GetSystemTimeAsFileTime(&now);
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &shifted));
  // In March, Berlin is on standard time, UTC+1, so the local time is exactly kHour ticks ahead.
  EXPECT_EQ(Ticks(shifted) - Ticks(now), kHour);
  TIME_ZONE_INFORMATION tz{};
  EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_STANDARD);
  EXPECT_EQ(tz.Bias, -60);
  EXPECT_EQ(std::u16string(tz.StandardName), u"W. Europe Standard Time");
  EXPECT_EQ(tz.DaylightDate.wMonth, 3);
  EXPECT_EQ(tz.StandardDate.wMonth, 10);

  // A child started with an environment block of its own still has the test's clock.
  const std::string out = Root() + "/clock.txt";
  // An ANSI environment block holding only the output path. It ends with the string's NUL followed
  // by a second NUL, and the clock variables are not included.
  const std::string block = "CLOCK_CHILD_OUT=" + out + std::string(1, '\0') + std::string(1, '\0');
  std::u16string command = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/clock_child\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, const_cast<char*>(block.data()),
                             nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  // Starts at a non-zero value, so a failed exit-code read cannot pass as success.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 0u);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // The child writes the local time, the UTC time, the zone name, the bias and the DPI. All of
  // them match the fixed settings although its block did not carry them.
  EXPECT_EQ(text.str(), "2026-03-14 10:26:53.589\n2026-03-14 09:26:53.589\nW. Europe Standard Time\n-60\n144\n");

  // Summer time in the fixed zone; a clock that does not parse is the real one.
  setenv(winlayer::kClockVariable, "2026-07-01T12:00:00Z", 1);
  GetLocalTime(&local);
  // 12:00 UTC on July 1 is 14:00 in Berlin on daylight time, UTC+2, and the zone reports
  // TIME_ZONE_ID_DAYLIGHT.
  EXPECT_EQ(local.wHour, 14);
  EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_DAYLIGHT);
  // These values are refused: a date that does not exist, a space instead of T, a missing Z, and
  // text that is not a time. Each falls back to the real clock, which must be neither before 2024
  // nor the fixed instant.
  for (const char* bad : {"2026-02-30T00:00:00Z", "2026-03-14 09:26:53Z", "2026-03-14T09:26:53", "soon"}) {
    setenv(winlayer::kClockVariable, bad, 1);
    GetSystemTime(&utc);
    EXPECT_GE(utc.wYear, 2024) << bad;
    EXPECT_FALSE(utc.wYear == 2026 && utc.wMonth == 3 && utc.wDay == 14 && utc.wHour == 9 && utc.wMinute == 26) << bad;
  }
}

}  // namespace
