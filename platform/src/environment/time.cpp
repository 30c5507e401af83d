// System time and its conversions. FILETIME counts 100-nanosecond units since 1601-01-01 UTC;
// SYSTEMTIME spans the years 1601 to 30827.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

#include <unicode/ucal.h>

#include <win/layer.h>
#include <win/windows.h>

#include "environment/environment_internal.h"
#include "module/late_libraries.h"

namespace {

using winlayer::late::IcuI18n;

using winlayer::environment::kUnixEpochAsFileTime;

constexpr LONGLONG kTicksPerMillisecond = 10000;
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerMinute = 60 * kTicksPerSecond;
constexpr LONGLONG kTicksPerDay = 86400 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kDaysTo1970 = 134774;
constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;

// Joins the two 32-bit halves into one 64-bit count; FromTicks splits it back, low half first as
// FILETIME lays them out.
ULONGLONG ToTicks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME FromTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Counts years from March so the leap day falls last, which makes January and February belong to
  // the year before. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4·146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same March-based year; the era adjustment keeps the division
// flooring for the negative counts that every date before 1970 produces.
void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
  z += 719468;
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<LONGLONG>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// days counts from 1601, so it is moved to the 1970 base for CivilFromDays. The weekday uses the
// 1601 count with Sunday as 0, so day 0 gives 1, a Monday. Ticks below a millisecond are dropped.
SYSTEMTIME TicksToSystemTime(ULONGLONG ticks) {
  const LONGLONG days = static_cast<LONGLONG>(ticks / kTicksPerDay);
  ULONGLONG rest = ticks % kTicksPerDay;
  LONGLONG y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days - kDaysTo1970, y, m, d);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st.wMinute = static_cast<WORD>(rest / kTicksPerMinute);
  rest %= kTicksPerMinute;
  st.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  st.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond);
  return st;
}

// wDayOfWeek is not checked, and the day limit follows the month and leap year, so February 29
// passes only in leap years.
bool ValidSystemTime(const SYSTEMTIME& st) {
  return st.wYear >= kMinYear && st.wYear <= kMaxYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
         st.wMilliseconds < 1000;
}

// Does no checking, so callers validate first. Each field is widened to 64 bits before
// multiplying, since an hour is 36,000,000,000 ticks and the product would overflow 32 bits.
ULONGLONG SystemTimeToTicks(const SYSTEMTIME& st) {
  const LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysTo1970;
  return static_cast<ULONGLONG>(days) * kTicksPerDay + st.wHour * 3600ull * kTicksPerSecond +
         st.wMinute * static_cast<ULONGLONG>(kTicksPerMinute) + st.wSecond * static_cast<ULONGLONG>(kTicksPerSecond) +
         st.wMilliseconds * static_cast<ULONGLONG>(kTicksPerMillisecond);
}

// A test's fixed clock: "YYYY-MM-DDTHH:MM:SS[.mmm]Z" in $WINLAYER_CLOCK, as ticks; false when
// the variable is unset or does not hold a valid moment.
bool FixedClock(ULONGLONG& ticks) {
  const char* text = std::getenv(winlayer::kClockVariable);
  if (!text) return false;
  const std::string v(text);
  // Reads exactly n decimal digits at a position and fails when they run past the end or include
  // any other character, so signs and spaces are rejected.
  const auto digits = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > v.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (v[i] < '0' || v[i] > '9') return false;
      out = out * 10 + (v[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second, millis = 0;
  // Twenty characters is the shortest form: nineteen for the date and time plus the Z. The
  // separators must sit at offsets 4, 7, 10, 13 and 16, and an optional three-digit fraction makes
  // the full form 24 characters.
  if (v.size() < 20 || !digits(0, 4, year) || v[4] != '-' || !digits(5, 2, month) || v[7] != '-' ||
      !digits(8, 2, day) || v[10] != 'T' || !digits(11, 2, hour) || v[13] != ':' || !digits(14, 2, minute) ||
      v[16] != ':' || !digits(17, 2, second))
    return false;
  std::size_t at = 19;
  if (v[at] == '.') {
    if (!digits(at + 1, 3, millis)) return false;
    at += 4;
  }
  if (at + 1 != v.size() || v[at] != 'Z') return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  st.wMilliseconds = static_cast<WORD>(millis);
  // Rejects values that parse but name no moment, such as month 13 or the 31st of a 30-day month.
  // The variable is read again on each call, so a change to it takes effect at once.
  if (!ValidSystemTime(st)) return false;
  ticks = SystemTimeToTicks(st);
  return true;
}

ULONGLONG NowTicks() {
  // A valid fixed clock replaces the host clock entirely; otherwise the realtime clock's seconds
  // and nanoseconds become ticks past the Unix epoch.
  if (ULONGLONG fixed = 0; FixedClock(fixed)) return fixed;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kUnixEpochAsFileTime + static_cast<ULONGLONG>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

LONGLONG HostSeconds(ULONGLONG ticks);

// Now, in host seconds.
time_t NowSeconds() { return static_cast<time_t>(HostSeconds(NowTicks())); }

// The zone a test names in $WINLAYER_TIME_ZONE, or empty for the host's.
std::string FixedZone() {
  const char* zone = std::getenv(winlayer::kTimeZoneVariable);
  return zone ? std::string(zone) : std::string();
}

// The machine zone's offset from UTC (seconds east) at a moment given in host seconds: the
// fixed zone's through ICU, else the host's.
long OffsetAt(time_t when) {
  // With a named zone, an ICU Gregorian calendar is opened on each call and set to the moment in
  // milliseconds, and its zone and daylight offsets are summed and turned into seconds. Any ICU
  // failure gives 0, so an unknown zone behaves as UTC.
  if (const std::string zone = FixedZone(); !zone.empty()) {
    const std::u16string id = winlayer::FromUtf8(zone);
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal = IcuI18n().ucal_open(reinterpret_cast<const UChar*>(id.c_str()), static_cast<int32_t>(id.size()),
                                         "en_US", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status) || !cal) return 0;
    IcuI18n().ucal_setMillis(cal, static_cast<UDate>(when) * 1000.0, &status);
    const int32_t zoneOffset = IcuI18n().ucal_get(cal, UCAL_ZONE_OFFSET, &status);
    const int32_t dstOffset = IcuI18n().ucal_get(cal, UCAL_DST_OFFSET, &status);
    IcuI18n().ucal_close(cal);
    return U_SUCCESS(status) ? (zoneOffset + dstOffset) / 1000 : 0;
  }
  // Without a named zone, the host's own rules answer through localtime_r's tm_gmtoff, with 0 if
  // the conversion fails.
  tm local{};
  if (!localtime_r(&when, &local)) return 0;
  return local.tm_gmtoff;
}

// Whole seconds since 1970, rounded down: the epoch itself gives 0, and half a second before it
// gives −1.
LONGLONG HostSeconds(ULONGLONG ticks) {
  return static_cast<LONGLONG>(ticks / kTicksPerSecond) - static_cast<LONGLONG>(kUnixEpochAsFileTime / kTicksPerSecond);
}

// The moment (local ticks) a zone's transition rule names in a year: a day-in-month rule
// (wYear 0: the wDay-th wDayOfWeek of the month, 5 the last) or a fixed date.
ULONGLONG TransitionTicks(const SYSTEMTIME& rule, int year) {
  // The month is checked before it indexes anything: the rule is the caller's record.
  if (rule.wMonth < 1 || rule.wMonth > 12) return 0;
  SYSTEMTIME at = rule;
  at.wYear = static_cast<WORD>(year);
  // A day-in-month rule finds the first matching weekday and adds whole weeks, stepping back a
  // week while the day is past the month's end, so 5 means the last. In a month starting on
  // Wednesday (3), the rule Sunday (0) with wDay 2 gives 1 + 4 + 7 = day 12; wDay 5 in a 30-day
  // month gives 33, which is stepped back to 26.
  if (rule.wYear == 0) {
    const LONGLONG firstDays = DaysFromCivil(year, rule.wMonth, 1) + kDaysTo1970;
    const int firstWeekday = static_cast<int>((firstDays + 1) % 7);
    int day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + 7 * (rule.wDay - 1);
    while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
    at.wDay = static_cast<WORD>(day);
  }
  // The weekday plays no part in the conversion. The checks below return 0 for a rule that names
  // no valid moment, such as a fixed February 29 in a common year or a day-in-month wDay of 0.
  at.wDayOfWeek = 0;
  if (at.wMonth < 1 || at.wMonth > 12 || at.wDay < 1 || at.wDay > DaysInMonth(year, at.wMonth)) return 0;
  if (at.wHour >= 24 || at.wMinute >= 60 || at.wSecond >= 60 || at.wMilliseconds >= 1000) return 0;
  return SystemTimeToTicks(at);
}

}  // namespace

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime) *lpSystemTimeAsFileTime = FromTicks(NowTicks());
}

extern "C" void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) *lpSystemTime = TicksToSystemTime(NowTicks());
}

// The offset is taken at the current moment and added to the UTC ticks, so local time follows both
// the fixed clock and the named zone when they are set.
extern "C" void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  const ULONGLONG now = NowTicks();
  const long offset = OffsetAt(static_cast<time_t>(HostSeconds(now)));
  *lpSystemTime = TicksToSystemTime(now + static_cast<LONGLONG>(offset) * kTicksPerSecond);
}

extern "C" BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  // Times from 0x8000000000000000 on are beyond what the conversion takes.
  if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpSystemTime = TicksToSystemTime(ToTicks(*lpFileTime));
  return TRUE;
}

// wDayOfWeek is ignored, so a wrong weekday still converts.
extern "C" BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime || !ValidSystemTime(*lpSystemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = FromTicks(SystemTimeToTicks(*lpSystemTime));
  return TRUE;
}

namespace {
// A direction of +1 turns UTC into local time and −1 turns local time into UTC, always with the
// offset in force now rather than the one at the given time. An offset of +3600 seconds shifts by
// 36,000,000,000 ticks; results below 0 or above the 64-bit maximum fail instead of wrapping.
BOOL ShiftByCurrentOffset(const FILETIME* in, LPFILETIME out, int direction) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONGLONG shift = direction * static_cast<LONGLONG>(OffsetAt(NowSeconds())) * kTicksPerSecond;
  const ULONGLONG ticks = ToTicks(*in);
  if ((shift < 0 && ticks < static_cast<ULONGLONG>(-shift)) ||
      (shift > 0 && ticks > ~0ull - static_cast<ULONGLONG>(shift))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = FromTicks(ticks + shift);
  return TRUE;
}
}  // namespace

extern "C" BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  return ShiftByCurrentOffset(lpFileTime, lpLocalFileTime, 1);
}

extern "C" BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  return ShiftByCurrentOffset(lpLocalFileTime, lpFileTime, -1);
}

extern "C" LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  // With either pointer null, the two times are reported as equal.
  if (!lpFileTime1 || !lpFileTime2) return 0;
  const ULONGLONG a = ToTicks(*lpFileTime1), b = ToTicks(*lpFileTime2);
  return a < b ? -1 : a > b ? 1 : 0;
}

extern "C" BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                       const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime) {
  if (!lpUniversalTime || !lpLocalTime || !ValidSystemTime(*lpUniversalTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONGLONG utc = SystemTimeToTicks(*lpUniversalTime);
  LONGLONG biasMinutes = 0;  // UTC = local + bias
  // Without a record, the machine zone's offset at that UTC moment is used, negated into minutes:
  // +19800 seconds (+5:30) becomes a bias of −330.
  if (!lpTimeZoneInformation) {
    biasMinutes = -OffsetAt(static_cast<time_t>(HostSeconds(utc))) / 60;
  } else {
    const auto& tz = *lpTimeZoneInformation;
    // The caller's biases are summed in 64 bits: two 32-bit ones can leave 32 bits.
    const LONGLONG standardBias = static_cast<LONGLONG>(tz.Bias) + tz.StandardBias;
    const LONGLONG daylightBias = static_cast<LONGLONG>(tz.Bias) + tz.DaylightBias;
    biasMinutes = standardBias;
    // Daylight time applies only when both transition months are set; otherwise the standard bias
    // holds all year.
    if (tz.DaylightDate.wMonth != 0 && tz.StandardDate.wMonth != 0) {
      const int year = lpUniversalTime->wYear;
      // Daylight time begins at the daylight date in standard local time and ends at the
      // standard date in daylight local time.
      const LONGLONG startUtc =
          static_cast<LONGLONG>(TransitionTicks(tz.DaylightDate, year)) + standardBias * kTicksPerMinute;
      const LONGLONG endUtc =
          static_cast<LONGLONG>(TransitionTicks(tz.StandardDate, year)) + daylightBias * kTicksPerMinute;
      const LONGLONG now = static_cast<LONGLONG>(utc);
      // When daylight time starts before it ends within the year, it is the span between the two.
      // Otherwise, as south of the equator, it wraps the year's end and covers everything outside
      // the standard span.
      const bool daylight = startUtc < endUtc ? (now >= startUtc && now < endUtc) : !(now >= endUtc && now < startUtc);
      if (daylight) biasMinutes = daylightBias;
    }
  }
  // Local time is UTC minus the bias; a result before 1601 fails.
  const LONGLONG local = static_cast<LONGLONG>(utc) - biasMinutes * kTicksPerMinute;
  if (local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalTime = TicksToSystemTime(static_cast<ULONGLONG>(local));
  return TRUE;
}

namespace {

// The host zone's IANA name: TZ when it names one, else the target of /etc/localtime, else
// /etc/timezone.
std::string HostZoneName() {
  // The test zone comes first and UTC is the last resort. A TZ path such as
  // /usr/share/zoneinfo/Europe/Paris is trimmed after "zoneinfo/" to Europe/Paris.
  if (std::string zone = FixedZone(); !zone.empty()) return zone;
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name(tz[0] == ':' ? tz + 1 : tz);
    if (name.find('/') != std::string::npos || name == "UTC" || name == "GMT") {
      if (const auto at = name.find("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
      return name;
    }
    // A TZ that holds a rule rather than a name ends the search with an empty name instead of
    // going on to the system files.
    return {};  // a POSIX rule has no name
  }
  char target[512] = {};
  // readlink does not terminate its output, so only the n bytes it returned are used.
  const ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<std::size_t>(n));
    if (const auto at = path.find("zoneinfo/"); at != std::string::npos) return path.substr(at + 9);
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (file && std::getline(file, name)) return name;
  return "UTC";
}

// ICU maps the IANA name to a Windows one, and UTC is widened to the long name. With no name or no
// mapping, an offset of 0 still gives that long name, and any other offset falls back to the
// host's tzname, which the caller refreshes with tzset.
std::u16string WindowsZoneName(const std::string& iana, long standardOffset) {
  if (!iana.empty()) {
    const std::u16string id = winlayer::FromUtf8(iana);
    UChar windowsId[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = IcuI18n().ucal_getWindowsTimeZoneID(reinterpret_cast<const UChar*>(id.c_str()),
                                                          static_cast<int32_t>(id.size()), windowsId, 128, &status);
    if (U_SUCCESS(status) && n > 0 && n < 128) {
      std::u16string name(reinterpret_cast<const char16_t*>(windowsId), static_cast<std::size_t>(n));
      return name == u"UTC" ? u"Coordinated Universal Time" : name;
    }
  }
  if (standardOffset == 0) return u"Coordinated Universal Time";
  return winlayer::FromUtf8(tzname[0] ? tzname[0] : "");
}

void CopyName(WCHAR (&target)[32], const std::u16string& name) {
  // At most 31 characters are kept, so the terminator fits the 32-character name fields.
  const std::size_t n = name.size() < 31 ? name.size() : 31;
  std::memcpy(target, name.data(), n * sizeof(WCHAR));
  target[n] = 0;
}

// The moment in [from, to) where the host offset changes from its value at from.
time_t FindChange(time_t from, time_t to) {
  // Binary search that keeps OffsetAt(from) equal to the start value and narrows the range until
  // its ends are one second apart. It returns the first second with another offset, or to itself
  // when nothing changes; half a year takes about 24 probes.
  const long start = OffsetAt(from);
  while (to - from > 1) {
    const time_t mid = from + (to - from) / 2;
    if (OffsetAt(mid) == start)
      from = mid;
    else
      to = mid;
  }
  return to;
}

// A transition moment as Windows' day-in-month rule, in the local time before it.
SYSTEMTIME RuleFor(time_t moment, long offsetBefore) {
  // The moment plus the offset before it gives the wall-clock time at which the change happens. A
  // day whose following week would run past the month's end becomes 5, so the 26th of a 31-day
  // month gives 5 and the 12th gives 11 / 7 + 1 = 2. wYear stays 0 to mark a day-in-month rule.
  const ULONGLONG local = kUnixEpochAsFileTime + static_cast<ULONGLONG>(static_cast<LONGLONG>(moment) + offsetBefore) *
                                                     static_cast<ULONGLONG>(kTicksPerSecond);
  SYSTEMTIME st = TicksToSystemTime(local);
  SYSTEMTIME rule{};
  rule.wMonth = st.wMonth;
  rule.wDayOfWeek = st.wDayOfWeek;
  rule.wDay = static_cast<WORD>(st.wDay + 7 > DaysInMonth(st.wYear, st.wMonth) ? 5 : (st.wDay - 1) / 7 + 1);
  rule.wHour = st.wHour;
  rule.wMinute = st.wMinute;
  rule.wSecond = st.wSecond;
  return rule;
}

}  // namespace

extern "C" DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
  if (!lpTimeZoneInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  try {
    tzset();
    const time_t now = NowSeconds();
    LONGLONG year = 0;
    unsigned month = 0, day = 0;
    // The year is the local one at the current moment. January 1 and July 1 are taken at midnight
    // UTC, and the smaller of their two offsets counts as standard.
    CivilFromDays((static_cast<LONGLONG>(now) + OffsetAt(now)) / 86400, year, month, day);
    const time_t january = static_cast<time_t>((DaysFromCivil(year, 1, 1)) * 86400);
    const time_t july = static_cast<time_t>((DaysFromCivil(year, 7, 1)) * 86400);
    const time_t nextYear = static_cast<time_t>((DaysFromCivil(year + 1, 1, 1)) * 86400);
    const long winter = OffsetAt(january), summer = OffsetAt(july);
    const long standard = winter < summer ? winter : summer;
    const long daylight = winter < summer ? summer : winter;

    TIME_ZONE_INFORMATION tz{};
    tz.Bias = -standard / 60;
    const std::u16string name = WindowsZoneName(HostZoneName(), standard);
    CopyName(tz.StandardName, name);
    std::u16string daylightName = name;
    if (const auto at = daylightName.find(u"Standard"); at != std::u16string::npos)
      daylightName.replace(at, 8, u"Daylight");
    CopyName(tz.DaylightName, daylightName);
    DWORD result = TIME_ZONE_ID_UNKNOWN;
    // With equal offsets the zone has no daylight time, so the dates stay zeroed and the answer is
    // TIME_ZONE_ID_UNKNOWN.
    if (daylight != standard) {
      // The two changes of the year, found where the offset changes.
      const time_t first = FindChange(january, july);
      const time_t second = FindChange(july, nextYear);
      // In the north the winter offset is the standard one, so the change found between January
      // and July is into daylight time; in the south the two changes swap roles.
      const bool northern = winter == standard;
      const time_t toDaylight = northern ? first : second;
      const time_t toStandard = northern ? second : first;
      tz.DaylightDate = RuleFor(toDaylight, standard);
      tz.StandardDate = RuleFor(toStandard, daylight);
      // Minutes west relative to standard time: one extra hour of offset gives −60.
      tz.DaylightBias = -(daylight - standard) / 60;
      result = OffsetAt(now) == daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
    }
    *lpTimeZoneInformation = tz;
    return result;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TIME_ZONE_ID_INVALID;
  }
}
