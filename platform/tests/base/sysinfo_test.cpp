// Processor and edition answers of the system-information functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include <win/windows.h>

namespace {

// Written into outputs first, so an untouched output or last error shows up.
constexpr DWORD kSentinel = 0xdeadbeef;

TEST(SystemInfo, AnX86SystemWithTheHostsProcessors) {
  SYSTEM_INFO info, native;
  // The two structures start with different fills, so an equal memcmp means both calls wrote every
  // byte the same.
  std::memset(&info, 0xAB, sizeof info);
  std::memset(&native, 0xCD, sizeof native);
  GetSystemInfo(&info);
  GetNativeSystemInfo(&native);
  EXPECT_EQ(std::memcmp(&info, &native, sizeof info), 0);  // a 32-bit system sees itself only
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  EXPECT_EQ(info.wReserved, 0);
  EXPECT_EQ(info.dwPageSize, 4096u);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  EXPECT_EQ(info.dwProcessorType, PROCESSOR_INTEL_PENTIUM);
  const long host = sysconf(_SC_NPROCESSORS_ONLN);
  // At most 32 processors are reported. The mask has one bit per processor, for example 4 gives
  // 0xF; 32 takes the full value, with no shift by 32.
  const DWORD count = static_cast<DWORD>(host > 32 ? 32 : host);
  EXPECT_EQ(info.dwNumberOfProcessors, count);
  EXPECT_EQ(info.dwActiveProcessorMask, count == 32 ? DWORD_PTR{0xFFFFFFFF} : (DWORD_PTR{1} << count) - 1);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress),
            reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress));
  // Called with null, it must just return.
  GetSystemInfo(nullptr);  // nothing to fill, no crash
}

TEST(SystemInfo, ProductInfoByVersion) {
  struct Case {
    DWORD major, minor;
    BOOL result;
    DWORD product;
  } cases[] = {{6, 0, TRUE, PRODUCT_PROFESSIONAL},
               {6, 2, TRUE, PRODUCT_PROFESSIONAL},
               {10, 0, TRUE, PRODUCT_PROFESSIONAL},
               {5, 1, FALSE, PRODUCT_UNDEFINED}};
  // Version 6.0 and later answer Professional. 5.1 fails, yet still writes PRODUCT_UNDEFINED over
  // the sentinel.
  for (const Case& c : cases) {
    DWORD product = kSentinel;
    EXPECT_EQ(GetProductInfo(c.major, c.minor, 0, 0, &product), c.result) << c.major << "." << c.minor;
    EXPECT_EQ(product, c.product) << c.major << "." << c.minor;
  }
  SetLastError(kSentinel);
  // A null output pointer fails with ERROR_INVALID_PARAMETER, which replaces the sentinel.
  EXPECT_FALSE(GetProductInfo(6, 0, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Programs look both up by name in kernel32.
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  // Both must be found under these exact export names.
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(GetProcAddress(kernel, "GetProductInfo"), nullptr);
  EXPECT_NE(GetProcAddress(kernel, "GetNativeSystemInfo"), nullptr);
}

}  // namespace
