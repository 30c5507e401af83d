// Child process for the clock tests: writes what its clock, zone and DPI say to the file that
// $CLOCK_CHILD_OUT names, one value a line: local time, UTC time (both "YYYY-MM-DD HH:MM:SS.mmm"),
// the zone's standard name and bias, and the system DPI.
#include <cstdio>
#include <cstdlib>

#include <win/layer.h>
#include <win/windows.h>

int main() {
  const char* out = std::getenv("CLOCK_CHILD_OUT");
  if (!out) return 100;
  SYSTEMTIME local{}, utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  TIME_ZONE_INFORMATION tz{};
  GetTimeZoneInformation(&tz);
  std::FILE* f = std::fopen(out, "w");
  if (!f) return 101;
  for (const SYSTEMTIME* t : {&local, &utc})
    std::fprintf(f, "%04u-%02u-%02u %02u:%02u:%02u.%03u\n", t->wYear, t->wMonth, t->wDay, t->wHour, t->wMinute,
                 t->wSecond, t->wMilliseconds);
  std::fprintf(f, "%s\n%ld\n%u\n", winlayer::ToUtf8(tz.StandardName).c_str(), static_cast<long>(tz.Bias),
               GetDpiForSystem());
  std::fclose(f);
  return 0;
}
