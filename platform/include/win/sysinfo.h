// Declarations of the system-information area: the version of Windows the layer stands for.
#pragma once

#include <win/base.h>

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using POSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
static_assert(sizeof(OSVERSIONINFOW) == 276);

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

// The environment variable that makes the layer report another version, "major.minor.build"
// (tests of code that behaves differently on older systems); children inherit it.
inline constexpr const char* WINLAYER_WINDOWS_VERSION_VARIABLE = "WINLAYER_WINDOWS_VERSION";

extern "C" {

// What Windows reports to a program without a compatibility manifest: 6.2, build 9200, unless
// $WINLAYER_WINDOWS_VERSION says otherwise. The size member must name one of the two records.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

}  // extern "C"
