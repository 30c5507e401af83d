// Direct registry reads and writes for the settings store's tests, through the layer's own
// registry functions (never through the store).
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <win/windows.h>


namespace qvtest {

struct StoredValue {
  DWORD type = 0;
  std::vector<BYTE> data;

  // The characters of a text value, without the one terminator that the registry stores after
  // a text written without it; any other NUL stays, so that a value stored wrong shows.
  std::u16string Text() const {
    std::u16string t(data.size() / 2, u'\0');
    if (!t.empty()) std::memcpy(t.data(), data.data(), t.size() * 2);
    if (!t.empty() && t.back() == u'\0') t.pop_back();
    return t;
  }
  DWORD Dword() const {
    DWORD v = 0;
    if (data.size() == sizeof v) std::memcpy(&v, data.data(), sizeof v);
    return v;
  }
};

inline std::optional<StoredValue> ReadStored(HKEY root, const std::u16string& path,
                                             const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  StoredValue v;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    v.data.resize(size);
    rc = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.data.data(), &size);
    v.data.resize(size);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return v;
}

inline bool KeyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline bool PutValue(HKEY root, const std::u16string& path, const std::u16string& name, DWORD type,
                     const void* data, DWORD size, DWORD options = REG_OPTION_NON_VOLATILE) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

inline bool PutText(HKEY root, const std::u16string& path, const std::u16string& name,
                    const std::u16string& text) {
  return PutValue(root, path, name, REG_SZ, text.data(), static_cast<DWORD>(text.size() * 2));
}

inline bool PutDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD v) {
  return PutValue(root, path, name, REG_DWORD, &v, sizeof v);
}

inline bool CreateKeyWith(HKEY root, const std::u16string& path, DWORD options) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

inline const std::u16string kMaker = u"SOFTWARE\\Quorvane Software LLC";

}  // namespace qvtest
