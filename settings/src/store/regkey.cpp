// Registry handles and whole-value reads for the settings store.
#include <cstring>

#include "store/store_internal.h"

namespace qvsettings {

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    if (key_) RegCloseKey(key_);
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}

RegKey::~RegKey() {
  if (key_) RegCloseKey(key_);
}

HKEY* RegKey::put() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  return &key_;
}

LONG OpenKey(HKEY root, std::u16string_view path, REGSAM access, RegKey& key) {
  std::u16string p(path);
  return RegOpenKeyExW(root, p.c_str(), 0, access, key.put());
}

LONG CreateKey(HKEY root, std::u16string_view path, DWORD options, REGSAM access, RegKey& key,
               DWORD* disposition) {
  std::u16string p(path);
  return RegCreateKeyExW(root, p.c_str(), 0, nullptr, options, access, nullptr, key.put(),
                         disposition);
}

LONG ReadValue(HKEY key, const WCHAR* valueName, DWORD& type, std::vector<BYTE>& data) {
  // The value may grow between the size query and the read; a few retries settle that.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data.assign(size, 0);
    DWORD got = size;
    rc = RegQueryValueExW(key, valueName, nullptr, &type, data.empty() ? nullptr : data.data(),
                          &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(got);
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

LONG WriteText(HKEY key, const WCHAR* valueName, std::u16string_view text) {
  // Counted without the terminating zero, as every writer of the settings tree counts; the
  // registry stores the terminator after it, so readers see the text terminated.
  return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(WCHAR)));
}

LONG WriteDword(HKEY key, const WCHAR* valueName, DWORD value) {
  return RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

}  // namespace qvsettings
