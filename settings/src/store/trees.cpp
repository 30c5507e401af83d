// Whole-tree helpers: copy, delete, prune numbered job keys, and the volatility probe.
#include <settings/printer_key.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

// Sub-key names of this many characters or more end an enumeration; value names of this many
// or more are skipped (the limits the stored trees are written with).
constexpr DWORD kSubKeyNameChars = 128;
constexpr DWORD kValueNameChars = 64;
// Registry names are at most 255 characters.
constexpr DWORD kAnyKeyNameChars = 256;
// Nesting bound of a copied or deleted tree, so that a tree copied into itself cannot recurse
// without end.
constexpr int kMaxTreeDepth = 512;

// "<base>\<relative>"; an empty relative path names the base itself.
std::u16string JoinRelative(std::u16string_view base, std::u16string_view relative) {
  return relative.empty() ? std::u16string(base) : JoinKey(base, relative);
}

void CopyValues(HKEY src, HKEY dst) {
  for (DWORD index = 0;; ++index) {
    WCHAR name[kValueNameChars];
    DWORD nameChars = kValueNameChars;
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegEnumValueW(src, index, name, &nameChars, nullptr, &type, nullptr, &size);
    if (rc == ERROR_MORE_DATA) continue;  // a name too long to carry: skipped
    if (rc != ERROR_SUCCESS) break;
    std::vector<BYTE> data;
    if (ReadValue(src, name, type, data) != ERROR_SUCCESS) continue;
    RegSetValueExW(dst, name, 0, type, data.empty() ? nullptr : data.data(),
                   static_cast<DWORD>(data.size()));
  }
}

void CopyTree(HKEY srcRoot, std::u16string_view srcBase, HKEY dstRoot, std::u16string_view dstBase,
              std::u16string_view relative, DWORD options, int depth) {
  if (depth > kMaxTreeDepth) return;
  RegKey src;
  if (OpenKey(srcRoot, JoinRelative(srcBase, relative), KEY_READ, src) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kSubKeyNameChars];
    DWORD nameChars = kSubKeyNameChars;
    if (RegEnumKeyExW(src.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    std::u16string child(relative);
    if (!child.empty()) child += u'\\';
    child += std::u16string_view(name, nameChars);
    CopyTree(srcRoot, srcBase, dstRoot, dstBase, child, options, depth + 1);
  }
  RegKey dst;
  if (CreateKey(dstRoot, JoinRelative(dstBase, relative), options, KEY_ALL_ACCESS, dst) !=
      ERROR_SUCCESS)
    return;
  CopyValues(src.get(), dst.get());
}

LONG DeleteTree(HKEY root, std::u16string_view path, int depth) {
  if (depth > kMaxTreeDepth) return ERROR_INVALID_PARAMETER;
  {
    RegKey key;
    LONG rc = OpenKey(root, path, KEY_READ | KEY_SET_VALUE, key);
    if (rc != ERROR_SUCCESS) return rc;
    for (;;) {
      WCHAR name[kAnyKeyNameChars];
      DWORD nameChars = kAnyKeyNameChars;
      if (RegEnumKeyExW(key.get(), 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      if (DeleteTree(key.get(), std::u16string_view(name, nameChars), depth + 1) != ERROR_SUCCESS)
        break;
    }
  }
  std::u16string p(path);
  return RegDeleteKeyW(root, p.c_str());
}

}  // namespace

BOOL IsDigitsOnly(LPCWSTR text) {
  if (!text || !*text) return FALSE;
  for (const WCHAR* c = text; *c; ++c) {
    if (*c < u'0' || *c > u'9') return FALSE;
  }
  return TRUE;
}

void CopyRegistryTree(HKEY srcRoot, LPCWSTR srcBase, HKEY dstRoot, LPCWSTR dstBase,
                      LPCWSTR relativePath, DWORD options) {
  Guarded<int>(0, [&]() -> int {
    if (!srcBase || !dstBase) return 0;
    CopyTree(srcRoot, srcBase, dstRoot, dstBase, View(relativePath), options, 0);
    return 0;
  });
}

void CopyRegistryTreeNonVolatile(HKEY srcRoot, LPCWSTR srcBase, HKEY dstRoot, LPCWSTR dstBase,
                                 LPCWSTR relativePath) {
  CopyRegistryTree(srcRoot, srcBase, dstRoot, dstBase, relativePath, REG_OPTION_NON_VOLATILE);
}

LONG DeleteRegistryTree(HKEY root, LPCWSTR path) {
  return Guarded<LONG>(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), [&]() -> LONG {
    if (!path) return ERROR_INVALID_PARAMETER;
    return DeleteTree(root, path, 0);
  });
}

void DeleteNumericSubkeysExcept(HKEY root, LPCWSTR path, DWORD keep) {
  Guarded<int>(0, [&]() -> int {
    if (!path) return 0;
    RegKey key;
    if (OpenKey(root, View(path), KEY_READ | KEY_SET_VALUE, key) != ERROR_SUCCESS) return 0;
    const std::u16string keepText = FormatDecimal(keep);
    DWORD index = 0;
    for (;;) {
      WCHAR name[kAnyKeyNameChars];
      DWORD nameChars = kAnyKeyNameChars;
      if (RegEnumKeyExW(key.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      std::u16string_view text(name, nameChars);
      // Compared as numbers: "012" is job 12.
      auto digits = text.substr(std::min(text.find_first_not_of(u'0'), text.size()));
      bool numeric = IsDigitsOnly(name);
      bool isKept = numeric && (digits.empty() ? keep == 0 : digits == keepText);
      if (numeric && !isKept && DeleteTree(key.get(), text, 0) == ERROR_SUCCESS) {
        index = 0;  // the enumeration order changed
      } else {
        ++index;
      }
    }
    return 0;
  });
}

BOOL IsVolatileKey(HKEY root, LPCWSTR path) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!path) return FALSE;
    std::u16string probe = JoinKey(path, u"VolatileCheck");
    RegKey key;
    LONG rc = CreateKey(root, probe, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key);
    if (rc == ERROR_CHILD_MUST_BE_VOLATILE) return TRUE;
    if (rc == ERROR_SUCCESS) {
      key = RegKey();
      RegDeleteKeyW(root, probe.c_str());
    }
    return FALSE;
  });
}

void CopyRegistryValue(HKEY srcRoot, LPCWSTR srcKey, LPCWSTR valueName, HKEY dstRoot,
                       LPCWSTR dstKey, LPCWSTR dstValueName) {
  Guarded<int>(0, [&]() -> int {
    if (!srcRoot || !srcKey || !valueName || !dstRoot || !dstKey || !dstValueName) return 0;
    RegKey src;
    if (OpenKey(srcRoot, View(srcKey), KEY_QUERY_VALUE, src) != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadValue(src.get(), valueName, type, data) != ERROR_SUCCESS) return 0;
    RegKey dst;
    if (CreateKey(dstRoot, View(dstKey), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, dst) !=
        ERROR_SUCCESS)
      return 0;
    RegSetValueExW(dst.get(), dstValueName, 0, type, data.empty() ? nullptr : data.data(),
                   static_cast<DWORD>(data.size()));
    return 0;
  });
}

BOOL ReadRegistryValueOfType(HKEY root, LPCWSTR key, LPCWSTR valueName, void* buffer,
                             DWORD* size, DWORD expectedType) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!key || !size) return FALSE;
    RegKey open;
    if (OpenKey(root, View(key), KEY_QUERY_VALUE, open) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0;
    if (RegQueryValueExW(open.get(), valueName, nullptr, &type, static_cast<BYTE*>(buffer),
                         size) != ERROR_SUCCESS)
      return FALSE;
    return type == expectedType ? TRUE : FALSE;
  });
}
