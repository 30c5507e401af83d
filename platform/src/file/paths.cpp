// Path names: full paths, the current folder, long and short forms, temporary file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include <win/file.h>
#include <win/layer.h>

#include "file/errno_map.h"
#include "file/file_common.h"

namespace {

using namespace winlayer::files;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Asks getcwd for the current folder, doubling the buffer from 4096 while the only error is
// ERANGE. The last try is at 2 MiB: a failure once the buffer is past 1 MiB, or any other error,
// gives the host root "/". The host path is passed through WindowsForm before it is returned.
std::u16string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return u"/";  // folder gone: the host root
    buffer.resize(buffer.size() * 2);
  }
  return WindowsForm(buffer.data());
}

// Splits a path into its root ("C:\", "\\server\share\", "/" or empty) and the rest.
std::u16string SplitRoot(std::u16string_view path, std::u16string_view& rest) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':') {
    rest = path.substr(std::min<std::size_t>(path.size(), IsSeparator(path.size() > 2 ? path[2] : 0) ? 3 : 2));
    return std::u16string(path.substr(0, 2)) + u"\\";
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share: both parts belong to the root.
    std::size_t i = 2;
    // Each pass takes one name and steps past the separator after it, so `i` can end one past the
    // string when a name runs to the end.
    for (int part = 0; part < 2 && i <= path.size(); ++part) {
      std::size_t end = i;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      i = end + 1;
    }
    std::size_t cut = std::min(i, path.size());
    std::u16string root(path.substr(0, cut));
    for (auto& c : root)
      if (c == u'/') c = u'\\';
    if (root.empty() || !IsSeparator(root.back())) root += u'\\';
    rest = path.substr(cut);
    return root;
  }
  if (!path.empty() && IsSeparator(path[0])) {
    rest = path.substr(1);
    return u"/";
  }
  rest = path;
  return {};
}

// The full form of a path: rooted, "." and ".." resolved (never above the root), separators
// of the root's kind, trailing dots and spaces of the last name dropped as Windows does.
std::u16string FullPath(std::u16string_view input) {
  if (input.size() >= 4 && IsSeparator(input[0]) && IsSeparator(input[1]) && input[2] == u'?' && IsSeparator(input[3]))
    input.remove_prefix(4);  // the long-path prefix adds nothing here
  std::u16string_view rest;
  std::u16string root = SplitRoot(input, rest);
  std::u16string joined;
  // "C:" alone or "C:name" is relative to a drive; "C:\name" is not.
  bool driveRelative = input.size() >= 2 && IsDriveLetter(input[0]) && input[1] == u':' &&
                       (input.size() == 2 || !IsSeparator(input[2]));
  if (driveRelative) {
    // "C:name" is relative to the current folder when that is on the same drive.
    std::u16string cwd = CurrentDirectory();
    // Drive letters are compared without case by setting bit 0x20, so "c:x" with current folder
    // "C:\work" becomes "c:\work\x". On another drive the path falls through with root "C:\", so
    // "D:x" becomes "D:\x".
    if (cwd.size() >= 2 && cwd[1] == u':' && (cwd[0] | 0x20) == (input[0] | 0x20)) {
      joined = std::u16string(input.substr(0, 2)) + cwd.substr(2);
      if (!rest.empty()) joined += u"\\" + std::u16string(rest);
      return FullPath(joined);
    }
  }
  // A path with no root is joined to the current folder with '/', which both separator tests
  // accept, and the joined text is resolved again.
  if (root.empty()) {
    std::u16string cwd = CurrentDirectory();
    joined = cwd + u"/" + std::u16string(rest);
    return FullPath(joined);
  }
  // Host-style paths keep '/'; drive and server roots use '\'.
  char16_t separator = root == u"/" ? u'/' : u'\\';
  std::vector<std::u16string_view> parts;
  std::size_t i = 0;
  // The bound `<=` also visits the empty name after a trailing separator, which is skipped. A ".."
  // at the root has nothing to pop, so "C:\a\..\..\b" resolves to "C:\b".
  while (i <= rest.size()) {
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view part = rest.substr(i, end - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  // A trailing separator survives only when some name is left, so "C:\" never becomes "C:\\".
  bool trailing = !rest.empty() && IsSeparator(rest.back()) && !parts.empty();
  std::u16string out = root;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::u16string_view part = parts[k];
    // Only the last name loses its trailing dots and spaces, and only without a trailing
    // separator: "C:\dir\name. " becomes "C:\dir\name".
    if (k + 1 == parts.size() && !trailing)
      while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
    out += part;
    if (k + 1 < parts.size() || trailing) out += separator;
  }
  return out;
}

// A number for temporary names that differs between processes and calls.
UINT NextUnique() {
  // The seed mixes the clock with the process id and keeps 16 bits. Every value handed out is in
  // 1..0xFFFF, wrapping past 0xFFFF, with zero skipped: a unique number of zero tells TempFileName
  // to choose one itself.
  static std::atomic<UINT> counter{static_cast<UINT>(
      (std::chrono::steady_clock::now().time_since_epoch().count() ^ (getpid() << 8)) & 0xFFFF)};
  UINT value;
  do value = counter.fetch_add(1) & 0xFFFF;
  while (value == 0);
  return value;
}

// Upper-case hexadecimal with no leading zeros and at least one digit: 0x2A gives "2A" and 0 gives
// "0".
std::u16string Hex(UINT value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return out;
}

// The name is the folder, at most three characters of the prefix, the number in hexadecimal (low
// 16 bits) and ".TMP". An empty folder means ".". The separator added follows the folder's first
// character.
UINT TempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (!path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!CheckName(path) || (prefix && !CheckName(prefix))) return 0;
  std::u16string folder(path);
  if (folder.empty()) folder = u".";
  std::u16string base = folder;
  if (!IsSeparator(base.back())) base += base.front() == u'/' ? u'/' : u'\\';
  std::u16string pre(prefix ? std::u16string_view(prefix).substr(0, std::min<std::size_t>(3, winlayer::Length(prefix)))
                            : std::u16string_view());
  auto nameFor = [&](UINT n) { return base + pre + Hex(n & 0xFFFF) + u".TMP"; };
  // The longest name it could make must fit a MAX_PATH buffer.
  if (nameFor(0xFFFF).size() + 1 > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  // With a caller's number, only the name is produced and no file is touched. The name uses the
  // low 16 bits, but the number is returned whole: 0x12345 gives "…2345.TMP" and returns 0x12345.
  if (unique) {
    std::u16string name = nameFor(unique);
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return unique;
  }
  std::string hostFolder = ToHost(folder.c_str());
  struct stat st;
  if (stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    UINT n = NextUnique();
    std::u16string name = nameFor(n);
    std::string host = winlayer::HostPath(name);
    // O_EXCL makes the create fail on an existing name, so no file is taken over. The new file is
    // left empty and closed; EEXIST moves on to the next number, and any other error ends the
    // search.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      std::copy(name.begin(), name.end(), out);
      out[name.size()] = 0;
      return n;
    }
    if (errno != EEXIST) {
      winlayer::SetLastErrorFromErrno(errno, host);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// Serves both the long and the short form. The path must exist, and it is returned exactly as
// given.
DWORD IdentityPath(LPCWSTR in, LPWSTR out, DWORD size) {
  if (!in) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!CheckName(in)) return 0;
  std::string host = ToHost(in);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) {
    winlayer::SetLastErrorFromErrno(host.empty() ? ENOENT : errno, host);
    return 0;
  }
  std::u16string text(in);  // a copy: the output may be the input buffer
  return CopyPathOut(text, out, size);
}

}  // namespace

extern "C" {

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                              LPWSTR* lpFilePart) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  try {
    std::u16string full = FullPath(lpFileName);
    DWORD result = CopyPathOut(full, lpBuffer, nBufferLength);
    // The file part is set only when the result is below the buffer length, which under the
    // Windows contract means the path was stored. It points just past the last separator, or is
    // null when the path ends in one.
    if (result < nBufferLength && lpBuffer && lpFilePart) {
      auto last = full.find_last_of(u"\\/");
      bool named = last != std::u16string::npos && last + 1 < full.size();
      *lpFilePart = named ? lpBuffer + last + 1 : nullptr;
    }
    return result;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  try {
    return CopyPathOut(CurrentDirectory(), lpBuffer, nBufferLength);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// The path must exist and be a folder before chdir is tried, so a plain file gives ERROR_DIRECTORY
// rather than a host error.
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  try {
    if (!lpPathName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!CheckName(lpPathName)) return FALSE;
    std::string host = ToHost(lpPathName);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) {
      winlayer::SetLastErrorFromErrno(host.empty() ? ENOENT : errno, host);
      return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (chdir(host.c_str()) != 0) {
      winlayer::SetLastErrorFromErrno(errno, host);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  try {
    return IdentityPath(lpszShortPath, lpszLongPath, cchBuffer);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  try {
    return IdentityPath(lpszLongPath, lpszShortPath, cchBuffer);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                             LPWSTR lpTempFileName) {
  try {
    return TempFileName(lpPathName, lpPrefixString, uUnique, lpTempFileName);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

}  // extern "C"
