// The one-byte keys of the password encodings: machine-wide settings with built-in defaults.
#include <settings/passwords.h>
#include <settings/printer_key.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

// Reads a DWORD below the machine-wide maker key. A missing key or value, a type other than DWORD
// or a wrong size all give the fallback, as does any value outside 1..0xFF, so the result always
// fits one byte.
BYTE ReadKeySetting(const WCHAR* valueName, BYTE fallback) {
  RegKey key;
  if (OpenKey(HKEY_LOCAL_MACHINE, kMakerKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                       &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return fallback;
  // 0 would store the text in the clear.
  return (value == 0 || value > 0xFF) ? fallback : static_cast<BYTE>(value);
}

}  // namespace

BYTE GetStoredPasswordKey() {
  // The built-in default is passed both to Guarded and to the read as its fallback.
  return Guarded<BYTE>(kDefaultStoredPasswordKey, [] {
    return ReadKeySetting(kStoredPasswordKeyValue, kDefaultStoredPasswordKey);
  });
}

BYTE GetPdfPasswordKey() {
  return Guarded<BYTE>(kDefaultPdfPasswordKey,
                       [] { return ReadKeySetting(kPdfPasswordKeyValue, kDefaultPdfPasswordKey); });
}


BOOL EncodeStoredPassword(LPCWSTR text, LPWSTR output, DWORD capacity) {
  // The key is read again on every call, so a changed setting applies to the next encode; text
  // encoded under the old key then decodes differently.
  return EncodeStoredPasswordWithKey(text, output, capacity, GetStoredPasswordKey());
}

BOOL DecodeStoredPassword(LPCWSTR encoded, LPWSTR output, DWORD size) {
  return DecodeStoredPasswordWithKey(encoded, output, size, GetStoredPasswordKey());
}
