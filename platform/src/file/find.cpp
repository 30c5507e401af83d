// Finding files: FindFirstFileW takes a snapshot of the matching entries of one folder.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <win/file.h>
#include <win/layer.h>

#include "base/handles.h"
#include "file/errno_map.h"
#include "file/file_common.h"

namespace {

using namespace winlayer::files;

class FindObject final : public winlayer::KernelObject {
 public:
  winlayer::ObjectKind Kind() const override { return winlayer::ObjectKind::Find; }
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

bool Entry(const std::string& hostPath, std::u16string_view name, WIN32_FIND_DATAW& data) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return false;
  if (name.size() >= MAX_PATH) return false;  // not representable in the record
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = AttributesOf(st);
  data.ftCreationTime = CreationTimeOf(hostPath, st);
  data.ftLastAccessTime = ToFileTime(st.st_atim);
  data.ftLastWriteTime = ToFileTime(st.st_mtim);
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  std::copy(name.begin(), name.end(), data.cFileName);
  return true;
}

// True for the folder that a drive letter maps to: Windows lists no "." or ".." there.
bool IsDriveRoot(const std::string& folder) {
  std::string drives = winlayer::StateRoot() + "/drive/";
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f.size() == drives.size() + 1 && f.compare(0, drives.size(), drives) == 0;
}

HANDLE FindFirst(LPCWSTR lpFileName, LPWIN32_FIND_DATAW data) {
  if (!lpFileName || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view name(lpFileName);
  auto slash = name.find_last_of(u"\\/");
  std::u16string_view pattern = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(name.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (slash != std::u16string_view::npos && !CheckName(name.substr(0, slash + 1))) return INVALID_HANDLE_VALUE;
  std::string folder;
  if (slash == std::u16string_view::npos) {
    folder = ".";
  } else {
    folder = ToHost(std::u16string(name.substr(0, slash + 1)).c_str());
    if (folder.empty()) folder = ".";
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    winlayer::SetLastErrorFromErrno(errno, folder);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::vector<std::pair<std::u16string, std::string>> names;
  bool dots = !IsDriveRoot(folder);
  while (dirent* e = readdir(dir)) {
    std::string host = e->d_name;
    bool dot = host == "." || host == "..";
    if (dot && !dots) continue;
    std::u16string wide = winlayer::FromUtf8(host);
    if (MatchPattern(pattern, wide)) names.emplace_back(std::move(wide), std::move(host));
  }
  closedir(dir);
  // "." and ".." first, as Windows lists them; the rest in a stable order.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    if (rank(a.second) != rank(b.second)) return rank(a.second) < rank(b.second);
    return a.first < b.first;
  });
  for (const auto& [wide, host] : names) {
    WIN32_FIND_DATAW entry;
    if (Entry(folder + "/" + host, wide, entry)) find->entries.push_back(entry);
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  find->next = 1;
  return winlayer::InsertHandle(std::move(find));
}

}  // namespace

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  try {
    return FindFirst(lpFileName, lpFindFileData);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = winlayer::LookupHandleAs<FindObject>(hFindFile, winlayer::ObjectKind::Find);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!winlayer::LookupHandleAs<FindObject>(hFindFile, winlayer::ObjectKind::Find) ||
      !winlayer::RemoveHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
