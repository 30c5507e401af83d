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

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

// Suite flags of OSVERSIONINFOEXW::wSuiteMask.
inline constexpr WORD VER_SUITE_SMALLBUSINESS = 0x0001;
inline constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
inline constexpr WORD VER_SUITE_BACKOFFICE = 0x0004;
inline constexpr WORD VER_SUITE_TERMINAL = 0x0010;
inline constexpr WORD VER_SUITE_SMALLBUSINESS_RESTRICTED = 0x0020;
inline constexpr WORD VER_SUITE_EMBEDDEDNT = 0x0040;
inline constexpr WORD VER_SUITE_DATACENTER = 0x0080;
inline constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
inline constexpr WORD VER_SUITE_PERSONAL = 0x0200;
inline constexpr WORD VER_SUITE_BLADE = 0x0400;
inline constexpr WORD VER_SUITE_STORAGE_SERVER = 0x2000;
inline constexpr WORD VER_SUITE_COMPUTE_SERVER = 0x4000;

// What the processor is (SYSTEM_INFO). A 32-bit system reports an x86 processor, whatever the
// host is.
inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ALPHA64 = 7;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
inline constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// Product numbers of GetProductInfo (the editions of version 6 and later).
inline constexpr DWORD PRODUCT_UNDEFINED = 0x00000000;
inline constexpr DWORD PRODUCT_ULTIMATE = 0x00000001;
inline constexpr DWORD PRODUCT_ENTERPRISE = 0x00000004;
inline constexpr DWORD PRODUCT_STANDARD_SERVER = 0x00000007;
inline constexpr DWORD PRODUCT_PROFESSIONAL = 0x00000030;
inline constexpr DWORD PRODUCT_ULTIMATE_E = 0x00000047;
inline constexpr DWORD PRODUCT_UNLICENSED = 0xABCDABCD;

// The environment variable that makes the layer report another version, "major.minor.build"
// (tests of code that behaves differently on older systems); children inherit it.
inline constexpr const char* WINLAYER_WINDOWS_VERSION_VARIABLE = "WINLAYER_WINDOWS_VERSION";

extern "C" {

// What Windows reports to a program without a compatibility manifest: 6.2, build 9200, unless
// $WINLAYER_WINDOWS_VERSION says otherwise. The size member must name one of the two records.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// The processor the system runs on: the host's processor count, an x86 processor (this is a
// 32-bit system), 4096-byte pages and the 64 KiB allocation granularity. A 32-bit system has no
// other view of itself, so GetNativeSystemInfo answers as GetSystemInfo does.
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);

// The edition of the system (a PRODUCT_ number) mapped to the version a program names: this
// layer stands for a professional workstation. Editions are numbered from version 6 on: an
// older version gets PRODUCT_UNDEFINED and FALSE, a null out pointer FALSE with
// ERROR_INVALID_PARAMETER.
BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion, DWORD dwSpMajorVersion,
                           DWORD dwSpMinorVersion, PDWORD pdwReturnedProductType);

}  // extern "C"
