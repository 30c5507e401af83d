// Shell helpers over paths: folder trees and path texts, with the shell's results.
#include <string>
#include <string_view>

#include <win/file.h>
#include <win/shlwapi.h>

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The length of the root that a path starts with ("C:\", "\\server\share\"); 0 when relative.
size_t RootLength(std::u16string_view path) {
  if (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2])) return 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const size_t server = path.find_first_of(u"\\/", 2);
    if (server == std::u16string_view::npos || server == 2) return 0;
    const size_t share = path.find_first_of(u"\\/", server + 1);
    if (share == server + 1) return 0;
    return share == std::u16string_view::npos ? path.size() : share + 1;
  }
  return 0;
}

int Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return error;
}

}  // namespace

extern "C" int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa) {
  if (!pszPath) return Fail(ERROR_BAD_PATHNAME);
  const std::u16string_view path(pszPath);
  const size_t root = RootLength(path);
  if (root == 0) return Fail(ERROR_BAD_PATHNAME);
  if (path.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  const DWORD existing = GetFileAttributesW(pszPath);
  if (existing != INVALID_FILE_ATTRIBUTES)
    return Fail((existing & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
  auto* attributes = const_cast<SECURITY_ATTRIBUTES*>(psa);
  size_t at = root;
  while (at < path.size()) {
    size_t end = path.find_first_of(u"\\/", at);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > at) {
      const std::u16string part(path.substr(0, end));
      if (!CreateDirectoryW(part.c_str(), attributes)) {
        const DWORD error = GetLastError();
        const DWORD there = GetFileAttributesW(part.c_str());
        const bool folderThere = there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY);
        if (!(error == ERROR_ALREADY_EXISTS && folderThere))
          return Fail(static_cast<int>(error == ERROR_ALREADY_EXISTS ? ERROR_PATH_NOT_FOUND : error));
      }
    }
    at = end + 1;
  }
  return Fail(ERROR_SUCCESS);
}

extern "C" BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  const std::u16string_view path(pszPath);
  const size_t root = RootLength(path);
  size_t keep = 0;  // characters kept
  const size_t last = path.find_last_of(u"\\/");
  if (last == std::u16string_view::npos) {
    // "C:name" keeps its drive; a bare name goes whole.
    keep = path.size() >= 2 && path[1] == u':' ? 2 : 0;
  } else if (root && last < root) {
    keep = root;  // the element right after the root: the root stays whole
  } else if (last == 0) {
    keep = 1;  // "\name" keeps its backslash
  } else {
    keep = last;
  }
  if (keep >= path.size()) return FALSE;
  pszPath[keep] = 0;
  return TRUE;
}
