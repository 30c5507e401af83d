// The registry primitives through which every setting accessor reads and writes.
#include <cstring>

#include <settings/printer_key.h>

#include "store/printer_key_internal.h"
#include "store/store_internal.h"

namespace qvsettings {

namespace {
constexpr REGSAM kWriterAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
}

std::optional<SectionKey> ResolveSection(const QuorvaneDEVMODE* devmode, HKEY root,
                                         const WCHAR* base, const WCHAR* section) {
  if (!devmode || !base || !section) return std::nullopt;
  WCHAR name[kSettingsPathChars] = {};
  if (!GetRegistryNameByPrinterID(devmode, name, sizeof name)) return std::nullopt;
  SectionKey key;
  ResolveSettingsKey(name, root, &key.options);
  // Inside a package the user's settings are the package copy's only; a name too long to take
  // the package suffix must not fall through to the printer's own key.
  if (root == HKEY_CURRENT_USER && !(key.options & REG_OPTION_VOLATILE) && IsPackagedProcess())
    return std::nullopt;
  key.path = JoinKey(base, FormatOne(section, name));
  return key;
}

LONG ReadSettingValue(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                      const WCHAR* valueName, DWORD& type, std::vector<BYTE>& data) {
  auto key = ResolveSection(devmode, HKEY_CURRENT_USER, kMakerKey, section);
  if (!key || !valueName) return ERROR_INVALID_PARAMETER;
  RegKey open;
  LONG rc = OpenKey(HKEY_CURRENT_USER, key->path, KEY_QUERY_VALUE, open);
  if (rc != ERROR_SUCCESS) return rc;
  return ReadValue(open.get(), valueName, type, data);
}

namespace {

// Creates the base key and the section key below it with the resolution's options: one call
// that makes every missing key of the path with those options.
LONG CreateSectionKey(HKEY root, const QuorvaneDEVMODE* devmode, const WCHAR* base,
                      const WCHAR* section, REGSAM extraAccess, RegKey& out) {
  auto key = ResolveSection(devmode, root, base, section);
  if (!key) return ERROR_INVALID_PARAMETER;
  return CreateKey(root, key->path, key->options, kWriterAccess | extraAccess, out);
}

BOOL ReadDwordAt(HKEY root, const QuorvaneDEVMODE* devmode, const WCHAR* base, const WCHAR* section,
               const WCHAR* valueName, DWORD* value, REGSAM extraAccess) {
  if (!valueName || !value) return FALSE;
  auto key = ResolveSection(devmode, root, base, section);
  if (!key) return FALSE;
  RegKey open;
  if (OpenKey(root, key->path, KEY_QUERY_VALUE | extraAccess, open) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExW(open.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                       &size) != ERROR_SUCCESS)
    return FALSE;
  // A value of another kind reads as missing.
  if (type != REG_DWORD || size != sizeof data) return FALSE;
  *value = data;
  return TRUE;
}

BOOL WriteDwordAt(HKEY root, const QuorvaneDEVMODE* devmode, const WCHAR* base,
                const WCHAR* section, const WCHAR* valueName, DWORD value, REGSAM extraAccess) {
  if (!valueName) return FALSE;
  RegKey key;
  if (CreateSectionKey(root, devmode, base, section, extraAccess, key) != ERROR_SUCCESS)
    return FALSE;
  return qvsettings::WriteDword(key.get(), valueName, value) == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace
}  // namespace qvsettings

using namespace qvsettings;

BOOL ReadSettingString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                       LPCWSTR valueName, LPWSTR buffer, DWORD* size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!valueName || !size) return FALSE;
    auto key = ResolveSection(devmode, HKEY_CURRENT_USER, base, section);
    if (!key) return FALSE;
    RegKey open;
    if (OpenKey(HKEY_CURRENT_USER, key->path, KEY_QUERY_VALUE, open) != ERROR_SUCCESS)
      return FALSE;
    DWORD needed = 0;
    if (RegQueryValueExW(open.get(), valueName, nullptr, nullptr, nullptr, &needed) !=
        ERROR_SUCCESS)
      return FALSE;
    if (needed > *size || (*size != 0 && !buffer)) {
      *size = needed;
      return FALSE;
    }
    DWORD got = *size;
    if (RegQueryValueExW(open.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                         &got) != ERROR_SUCCESS)
      return FALSE;
    *size = got;
    return TRUE;
  });
}

BOOL WriteSettingString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName, LPCWSTR text) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!valueName || !text) return FALSE;
    RegKey key;
    if (CreateSectionKey(HKEY_CURRENT_USER, devmode, base, section, 0, key) != ERROR_SUCCESS)
      return FALSE;
    return WriteText(key.get(), valueName, text) == ERROR_SUCCESS ? TRUE : FALSE;
  });
}

BOOL WriteSettingBinary(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName, const void* data, DWORD size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!valueName || (!data && size != 0)) return FALSE;
    RegKey key;
    if (CreateSectionKey(HKEY_CURRENT_USER, devmode, base, section, 0, key) != ERROR_SUCCESS)
      return FALSE;
    return RegSetValueExW(key.get(), valueName, 0, REG_BINARY, static_cast<const BYTE*>(data),
                          size) == ERROR_SUCCESS
               ? TRUE
               : FALSE;
  });
}

BOOL DeleteSettingValue(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!valueName) return FALSE;
    auto key = ResolveSection(devmode, HKEY_CURRENT_USER, base, section);
    if (!key) return FALSE;
    RegKey open;
    if (OpenKey(HKEY_CURRENT_USER, key->path, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                open) != ERROR_SUCCESS)
      return FALSE;
    return RegDeleteValueW(open.get(), valueName) == ERROR_SUCCESS ? TRUE : FALSE;
  });
}

BOOL ReadSettingDwordEx(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName, DWORD* value, REGSAM extraAccess) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return ReadDwordAt(root, devmode, base, section, valueName, value, extraAccess);
  });
}

BOOL WriteSettingDwordEx(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base,
                         LPCWSTR section, LPCWSTR valueName, DWORD value, REGSAM extraAccess) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return WriteDwordAt(root, devmode, base, section, valueName, value, extraAccess);
  });
}

BOOL ReadSettingDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                      LPCWSTR valueName, DWORD* value) {
  return ReadSettingDwordEx(HKEY_CURRENT_USER, devmode, base, section, valueName, value, 0);
}

BOOL WriteSettingDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                       LPCWSTR valueName, DWORD value) {
  return WriteSettingDwordEx(HKEY_CURRENT_USER, devmode, base, section, valueName, value, 0);
}

BOOL ReadSettingDwordFromRoot(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base,
                              LPCWSTR section, LPCWSTR valueName, DWORD* value) {
  return ReadSettingDwordEx(root, devmode, base, section, valueName, value, 0);
}

BOOL WriteSettingDwordToRoot(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base,
                             LPCWSTR section, LPCWSTR valueName, DWORD value) {
  return WriteSettingDwordEx(root, devmode, base, section, valueName, value, 0);
}

BOOL WriteSettingDwordPackageAware(const QuorvaneDEVMODE* devmode, LPCWSTR base,
                                   LPCWSTR section, LPCWSTR valueName, DWORD value) {
  if (!IsPackagedProcess()) return WriteSettingDword(devmode, base, section, valueName, value);
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode || !base || !section || !valueName) return FALSE;
    // The counter is shared with processes outside the package: the printer's own key under
    // the machine root, never the package copy.
    WCHAR name[kSettingsPathChars] = {};
    if (!GetRegistryNameByPrinterID(devmode, name, sizeof name)) return FALSE;
    RegKey baseKey;
    if (CreateKey(HKEY_LOCAL_MACHINE, base, REG_OPTION_NON_VOLATILE,
                  KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_32KEY,
                  baseKey) != ERROR_SUCCESS)
      return FALSE;
    RegKey key;
    if (CreateKey(baseKey.get(), FormatOne(section, name), REG_OPTION_NON_VOLATILE,
                  KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_32KEY,
                  key) != ERROR_SUCCESS)
      return FALSE;
    return qvsettings::WriteDword(key.get(), valueName, value) == ERROR_SUCCESS ? TRUE : FALSE;
  });
}
