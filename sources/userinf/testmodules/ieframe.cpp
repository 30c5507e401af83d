// A browser frame library for the protected-mode tests. QV_IEFRAME_MODE says what it answers:
// "protected" (a protected-mode process whose writable key is the user's "Software"), "plain"
// (not protected) or "failing" (both queries fail).
#include <cstdlib>
#include <string>

#include <win/windows.h>

namespace {

constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

std::string Mode() {
  const char* mode = std::getenv("QV_IEFRAME_MODE");
  return mode ? mode : "";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT WINAPI IEIsProtectedModeProcess(BOOL* result) {
  if (Mode() == "failing" || !result) return kFail;
  *result = Mode() == "protected" ? TRUE : FALSE;
  return kOk;
}

extern "C" __attribute__((visibility("default"))) HRESULT WINAPI IEGetWriteableHKCU(HKEY* key) {
  if (Mode() != "protected" || !key) return kFail;
  return RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\LowRegistry", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                         nullptr) == ERROR_SUCCESS
             ? kOk
             : kFail;
}
