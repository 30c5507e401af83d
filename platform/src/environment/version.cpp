// The version of Windows the layer stands for.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <win/sysinfo.h>
#include <win/windows.h>

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  // Only the two structure sizes Windows defines are accepted. The size field stays as the caller
  // set it.
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // A program without a compatibility manifest is told 6.2 (build 9200) on every later system.
  unsigned major = 6, minor = 2, build = 9200;
  if (const char* text = std::getenv(WINLAYER_WINDOWS_VERSION_VARIABLE)) {
    unsigned a = 0, b = 0, c = 0;
    char tail = 0;
    // Exactly three numbers with nothing after them are accepted. "10.0.19045" is taken, while
    // "10.0" (two fields) and "10.0.1x" (%c matches, giving 4) leave the default.
    if (std::sscanf(text, "%u.%u.%u%c", &a, &b, &c, &tail) == 3 && a <= 255 && b <= 255 && c <= 0xFFFF) {
      major = a;
      minor = b;
      build = c;
    }
  }
  // Clears everything after the size field, including the service-pack text, before the numbers
  // are filled in.
  std::memset(reinterpret_cast<BYTE*>(lpVersionInformation) + sizeof(DWORD), 0, size - sizeof(DWORD));
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  lpVersionInformation->dwBuildNumber = build;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXW))
    reinterpret_cast<LPOSVERSIONINFOEXW>(lpVersionInformation)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}
