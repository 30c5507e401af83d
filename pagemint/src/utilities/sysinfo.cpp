// The system probe: version, processor and edition as the system reports them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pagemint_utilities.h"

namespace pagemint {

namespace {

constexpr DWORD kNumberedProducts = 72;  // product numbers 0 to 71

using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);

FARPROC Kernel32(const char* name) {
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  return kernel ? GetProcAddress(kernel, name) : nullptr;
}

template <class F>
F As(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

bool KeyExists(LPCWSTR path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

SystemEdition EditionOfProduct(DWORD product) {
  if (product == PRODUCT_UNLICENSED) return SystemEdition::Unlicensed;
  if (product >= kNumberedProducts) return SystemEdition::Unknown;
  return static_cast<SystemEdition>(product);
}

SystemEdition EditionOfSuite(DWORD major, DWORD minor, BYTE productType, WORD suiteMask) {
  const auto has = [suiteMask](WORD flag) { return (suiteMask & flag) != 0; };
  if (major == 4) {
    if (productType == VER_NT_WORKSTATION) return SystemEdition::Workstation;
    return has(VER_SUITE_ENTERPRISE) ? SystemEdition::EnterpriseServerOld : SystemEdition::Server;
  }
  if (major != 5) return SystemEdition::Unknown;
  if (productType == VER_NT_WORKSTATION)
    return has(VER_SUITE_PERSONAL) ? SystemEdition::Home : SystemEdition::ProfessionalWorkstation;
  if (productType != VER_NT_SERVER && productType != VER_NT_DOMAIN_CONTROLLER) return SystemEdition::Unknown;
  if (has(VER_SUITE_DATACENTER)) return SystemEdition::DatacenterServerOld;
  if (has(VER_SUITE_ENTERPRISE))
    return minor == 0 ? SystemEdition::AdvancedServer : SystemEdition::EnterpriseServerOld;
  if (has(VER_SUITE_BLADE)) return SystemEdition::WebEdition;
  if (has(VER_SUITE_STORAGE_SERVER)) return SystemEdition::StorageServer;
  if (has(VER_SUITE_COMPUTE_SERVER)) return SystemEdition::ComputeCluster;
  if (has(VER_SUITE_SMALLBUSINESS) || has(VER_SUITE_SMALLBUSINESS_RESTRICTED))
    return SystemEdition::SmallBusinessServerOld;
  return SystemEdition::Server;
}

BYTE ProductTypeFromRegistry() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return 0;
  WCHAR text[80] = {};
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);  // room kept for the terminator
  const LSTATUS status =
      RegQueryValueExW(key, u"ProductType", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return 0;
  if (lstrcmpiW(text, u"WINNT") == 0) return VER_NT_WORKSTATION;
  if (lstrcmpiW(text, u"LANMANNT") == 0) return VER_NT_DOMAIN_CONTROLLER;
  if (lstrcmpiW(text, u"SERVERNT") == 0) return VER_NT_SERVER;
  return 0;
}

SystemInfo::SystemInfo() {
  version_.dwOSVersionInfoSize = sizeof version_;
  if (GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version_))) {
    haveVersion_ = extended_ = true;
  } else {
    version_ = OSVERSIONINFOEXW{};
    version_.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    haveVersion_ = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version_)) != FALSE;
  }

  if (auto native = As<GetNativeSystemInfoFn>(Kernel32("GetNativeSystemInfo")))
    native(&processor_);
  else
    GetSystemInfo(&processor_);

  if (!haveVersion_) return;
  productType_ = extended_ ? version_.wProductType : ProductTypeFromRegistry();
  if (version_.dwMajorVersion >= 6) {
    DWORD product = PRODUCT_UNDEFINED;
    if (auto info = As<GetProductInfoFn>(Kernel32("GetProductInfo"))) {
      if (info(version_.dwMajorVersion, version_.dwMinorVersion, version_.wServicePackMajor,
               version_.wServicePackMinor, &product))
        edition_ = EditionOfProduct(product);
    }
  } else if (version_.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    edition_ = EditionOfSuite(version_.dwMajorVersion, version_.dwMinorVersion, productType_, version_.wSuiteMask);
  }

  // The Windows 95 family keeps the build number in the low word.
  const DWORD build =
      version_.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? (version_.dwBuildNumber & 0xFFFF) : version_.dwBuildNumber;
  std::u16string pack(version_.szCSDVersion,
                      std::find(std::begin(version_.szCSDVersion), std::end(version_.szCSDVersion), u'\0'));
  // Service Pack 6a reports itself as 6; its hot fix key tells them apart.
  if (version_.dwMajorVersion == 4 && pack == u"Service Pack 6" &&
      KeyExists(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009"))
    pack = u"Service Pack 6a";
  char number[16];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(build));
  text_ = pack + u" (Build " + std::u16string(number, number + std::strlen(number)) + u")\n";
}

SystemInfo::~SystemInfo() = default;

std::size_t SystemInfo::VersionText(LPWSTR buffer, std::size_t size) const {
  if (buffer && size) {
    const std::size_t n = std::min(text_.size(), size - 1);
    std::copy_n(text_.data(), n, buffer);
    buffer[n] = u'\0';
  }
  return text_.size();
}

bool SystemInfo::Is64BitProcessor() const {
  const WORD arch = processor_.wProcessorArchitecture;
  return arch == PROCESSOR_ARCHITECTURE_IA64 || arch == PROCESSOR_ARCHITECTURE_ALPHA64 ||
         arch == PROCESSOR_ARCHITECTURE_AMD64;
}

}  // namespace pagemint
