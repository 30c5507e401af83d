// Plain registry strings below the maker key, used unchanged (no printer or package resolution).
#include <settings/printer_key.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {
// The longest text read: a path buffer's worth of characters.
constexpr std::size_t kPlainTextChars = kSettingsPathChars;
}  // namespace

BOOL ReadRegistryString(LPCWSTR subKey, LPWSTR text, DWORD capacity, LPCWSTR defaultText,
                        LPCWSTR valueName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!text) return FALSE;
    auto fallBack = [&]() -> BOOL {
      CopyCut(View(defaultText), text, capacity);
      return FALSE;
    };
    if (!subKey || !valueName) return fallBack();
    RegKey key;
    if (OpenKey(HKEY_CURRENT_USER, JoinKey(kMakerKey, subKey), KEY_QUERY_VALUE, key) !=
        ERROR_SUCCESS)
      return fallBack();
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadValue(key.get(), valueName, type, data) != ERROR_SUCCESS) return fallBack();
    std::u16string value = TextFromBytes(data);
    if (value.size() > kPlainTextChars) return fallBack();
    if (!CopyTerminated(value, text, capacity)) return fallBack();
    return TRUE;
  });
}

int ReadRegistryInt(LPCWSTR subKey, int defaultValue, LPCWSTR valueName) {
  return Guarded<int>(defaultValue, [&]() -> int {
    WCHAR text[kPlainTextChars + 1] = {};
    if (!ReadRegistryString(subKey, text, kPlainTextChars + 1, u"Error", valueName))
      return defaultValue;
    if (View(text) == u"Error") return defaultValue;
    return ParseDecimal(text);
  });
}

BOOL WriteRegistryString(LPCWSTR subKey, LPCWSTR text, LPCWSTR valueName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!subKey || !text || !valueName) return FALSE;
    RegKey maker;
    if (CreateKey(HKEY_CURRENT_USER, kMakerKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, maker) !=
        ERROR_SUCCESS)
      return FALSE;
    RegKey key;
    if (CreateKey(maker.get(), View(subKey), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key) !=
        ERROR_SUCCESS)
      return FALSE;
    // A store that fails is reported, so that no caller takes an unwritten text for written.
    return WriteText(key.get(), valueName, text) == ERROR_SUCCESS ? TRUE : FALSE;
  });
}
