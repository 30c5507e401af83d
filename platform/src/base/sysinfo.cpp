// What the system tells a program about its processor and edition.
#include <unistd.h>

#include <cstdint>
#include <thread>

#include <win/windows.h>

namespace {

// Counts the host's online processors, falling back to the standard library's hint and then to 1
// when neither gives a count.
DWORD HostProcessors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<DWORD>(online);
  const unsigned hinted = std::thread::hardware_concurrency();
  return hinted ? hinted : 1;
}

}  // namespace

extern "C" {

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (!lpSystemInfo) return;
  SYSTEM_INFO info{};
  info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info.dwPageSize = 4096;
  // The user part of a 32-bit address space.
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x00010000});
  info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x7FFEFFFF});
  // A 32-bit system sees at most 32 processors.
  info.dwNumberOfProcessors = HostProcessors() > 32 ? 32 : HostProcessors();
  // One bit per reported processor: 4 processors give (1 << 4) - 1 = 0xF, and the cap of 32 gives
  // all 32 low bits, 0xFFFFFFFF.
  info.dwActiveProcessorMask =
      info.dwNumberOfProcessors >= 32 ? DWORD_PTR{0xFFFFFFFF} : (DWORD_PTR{1} << info.dwNumberOfProcessors) - 1;
  info.dwProcessorType = PROCESSOR_INTEL_PENTIUM;
  // The page size and allocation granularity are fixed values, not asked of the host.
  info.dwAllocationGranularity = 65536;
  info.wProcessorLevel = 6;
  info.wProcessorRevision = 0;
  *lpSystemInfo = info;
}

// The native view is the same as the reported 32-bit one.
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { GetSystemInfo(lpSystemInfo); }

BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion, DWORD dwSpMajorVersion,
                           DWORD dwSpMinorVersion, PDWORD pdwReturnedProductType) {
  if (!pdwReturnedProductType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Versions below 6 yield PRODUCT_UNDEFINED and FALSE; any later version reports
  // PRODUCT_PROFESSIONAL, whatever the service pack numbers.
  if (dwOSMajorVersion < 6) {
    *pdwReturnedProductType = PRODUCT_UNDEFINED;
    return FALSE;
  }
  *pdwReturnedProductType = PRODUCT_PROFESSIONAL;
  return TRUE;
}

}  // extern "C"
