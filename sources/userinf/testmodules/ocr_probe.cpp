// An OCR engine that lists a fixed set of language codes (known and unknown ones, in mixed
// case) and tells whether it was asked with the current directory set to its own folder: then
// Russian ends the list. Built without its free function (OCR_PROBE_NO_FREE) it is an engine
// the page must not use.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <win/windows.h>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return path && realpath(path, resolved) ? std::string(resolved) : std::string();
}

bool CurrentDirectoryIsOwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&CurrentDirectoryIsOwnFolder), &info) || !info.dli_fname) return false;
  std::string own = RealPath(info.dli_fname);
  const auto slash = own.rfind('/');
  if (slash == std::string::npos) return false;
  own.resize(slash);
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) && RealPath(cwd) == own;
}

WCHAR* Copy(const char16_t* text) {
  const std::size_t n = std::char_traits<char16_t>::length(text) + 1;
  auto* out = new WCHAR[n];
  std::memcpy(out, text, n * sizeof(WCHAR));
  return out;
}

}  // namespace

PROBE_EXPORT int WINAPI GetOCRLanguagesW(WCHAR** list) {
  if (!list) return 1;
  *list = Copy(CurrentDirectoryIsOwnFolder() ? u"eng,osd,DEU,xyz,Fra,chi_sim,rus" : u"eng,osd,DEU,xyz,Fra,chi_sim");
  return 0;
}

#ifndef OCR_PROBE_NO_FREE
PROBE_EXPORT void WINAPI QxOCRFreeTextW(WCHAR* text) { delete[] text; }
#endif
