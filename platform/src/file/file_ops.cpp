// Operations on files and folders by name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <win/file.h>

#include "file/errno_map.h"
#include "file/file_common.h"

using winlayer::ErrorFromErrno;
using winlayer::SetLastErrorFromErrno;
using namespace winlayer::files;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Host path of a name argument, or the failure Windows gives for a missing one.
bool HostArgument(LPCWSTR name, std::string& out) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!CheckName(name)) return false;
  out = ToHost(name);
  if (out.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Strips separators at the end (but keeps the root): "a/b/" names the folder "a/b".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

BOOL Rename(const std::string& from, const std::string& to, DWORD flags) {
  struct stat src;
  if (lstat(from.c_str(), &src) != 0) return Fail(ErrorFromErrno(errno, from));
  if (!Permits(ShareKey{src.st_dev, src.st_ino}, kDelete)) return FALSE;
  struct stat dst;
  bool exists = lstat(to.c_str(), &dst) == 0;
  bool sameFile = exists && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
  if (exists && !sameFile) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    // A folder or read-only file is never replaced, nor a folder moved onto a file.
    if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode) || ReadOnly(dst)) return Fail(ERROR_ACCESS_DENIED);
    if (!Permits(ShareKey{dst.st_dev, dst.st_ino}, kDelete)) return FALSE;
  }
  int result = exists && !sameFile ? rename(from.c_str(), to.c_str())
                                   : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), sameFile ? 0 : RENAME_NOREPLACE);
  if (result == 0) return TRUE;
  int e = errno;
  if (e == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (e != EXDEV) return Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e, to));
  // Another file system: files may be copied over and the original removed.
  if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(src.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (!CopyContents(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
  if (unlink(from.c_str()) != 0) return Fail(ErrorFromErrno(errno, from));
  return TRUE;
}

bool Attributes(const std::string& path, struct stat& st) {
  if (stat(path.c_str(), &st) == 0) return true;
  SetLastErrorFromErrno(errno, path);
  return false;
}

}  // namespace

extern "C" {

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  try {
    std::string path;
    if (!HostArgument(lpFileName, path)) return FALSE;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, path));
    if (S_ISDIR(st.st_mode) || ReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
    if (!Permits(ShareKey{st.st_dev, st.st_ino}, kDelete)) return FALSE;
    if (unlink(path.c_str()) != 0) return Fail(ErrorFromErrno(errno, path));
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  try {
    std::string from, to;
    if (!HostArgument(lpExistingFileName, from) || !HostArgument(lpNewFileName, to)) return FALSE;
    return CopyContents(from, to, bFailIfExists) ? TRUE : FALSE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  try {
    constexpr DWORD kKnown = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH |
                             MOVEFILE_FAIL_IF_NOT_TRACKABLE;
    // Moves at the next boot need a boot to run them; the layer has none.
    if (dwFlags & ~kKnown) return Fail(ERROR_INVALID_PARAMETER);
    std::string from, to;
    if (!HostArgument(lpExistingFileName, from) || !HostArgument(lpNewFileName, to)) return FALSE;
    return Rename(WithoutTrailingSlash(from), WithoutTrailingSlash(to), dwFlags);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  try {
    std::string path;
    if (!HostArgument(lpPathName, path)) return FALSE;
    path = WithoutTrailingSlash(path);
    if (mkdir(path.c_str(), 0777) == 0) return TRUE;
    int e = errno;
    if (e == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return Fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e, path));
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  try {
    std::string path;
    if (!HostArgument(lpPathName, path)) return FALSE;
    path = WithoutTrailingSlash(path);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, path));
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (rmdir(path.c_str()) == 0) return TRUE;
    int e = errno;
    return Fail(e == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(e, path));
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  try {
    std::string path;
    if (!HostArgument(lpFileName, path)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (!Attributes(path, st)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(st);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_FILE_ATTRIBUTES;
  }
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation) {
  try {
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
    std::string path;
    if (!HostArgument(lpFileName, path)) return FALSE;
    struct stat st;
    if (!Attributes(path, st)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    data->dwFileAttributes = AttributesOf(st);
    data->ftCreationTime = CreationTimeOf(path, st);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  try {
    std::string path;
    if (!HostArgument(lpFileName, path)) return FALSE;
    struct stat st;
    if (!Attributes(path, st)) return FALSE;
    // Only read-only has a host form (the owner's write permission); folders ignore it as
    // Windows does, and the other attributes are accepted and not kept.
    if (S_ISDIR(st.st_mode)) return TRUE;
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) return Fail(ErrorFromErrno(errno, path));
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
  try {
    std::string path;
    if (!HostArgument(pszPath, path)) return FALSE;
    struct stat st;
    return Attributes(path, st) ? TRUE : FALSE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // extern "C"
