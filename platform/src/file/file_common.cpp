#include "file/file_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <unicode/uchar.h>

#include <win/layer.h>

#include "file/errno_map.h"
#include "module/late_libraries.h"

namespace winlayer::files {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

struct ShareKeyHash {
  std::size_t operator()(const ShareKey& k) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.dev) * 1000003u ^ k.ino);
  }
};

struct Open {
  std::uint64_t ticket;
  unsigned classes;
  DWORD share;
};

struct ShareTable {
  std::mutex lock;
  std::unordered_map<ShareKey, std::vector<Open>, ShareKeyHash> opens;
  std::uint64_t next = 1;
};

ShareTable& Shares() {
  static auto* table = new ShareTable;
  return *table;
}

bool Conflicts(unsigned classes, DWORD share, const Open& other) {
  // Opens without data access (attributes, times) neither restrict nor are restricted.
  if (classes == 0 || other.classes == 0) return false;
  auto shares = [](DWORD s, unsigned c) {
    return (!(c & kRead) || (s & FILE_SHARE_READ)) && (!(c & kWrite) || (s & FILE_SHARE_WRITE)) &&
           (!(c & kDelete) || (s & FILE_SHARE_DELETE));
  };
  return !shares(other.share, classes) || !shares(share, other.classes);
}

FILETIME FromTicks(std::int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ft;
}

char16_t Fold(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? c + 32 : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char16_t>(late::IcuUc().u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

}  // namespace

std::string ToHost(LPCWSTR path) {
  if (!path || !*path) return {};
  // A drive always has its root folder, as C:\ always exists on Windows.
  std::u16string_view p(path);
  if (p.size() >= 4 && (p.starts_with(u"\\\\?\\") || p.starts_with(u"//?/"))) p.remove_prefix(4);
  if (p.size() >= 2 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':') {
    std::string drive = StateRoot() + "/drive/" + static_cast<char>(p[0] | 0x20);
    mkdir((StateRoot() + "/drive").c_str(), 0777);
    mkdir(drive.c_str(), 0777);
    PrepareFontsFolder(p);
  }
  return HostPath(path);
}

bool CheckName(std::u16string_view path) {
  std::size_t start = 0;
  if (path.size() >= 4 && (path.starts_with(u"\\\\?\\") || path.starts_with(u"//?/"))) start = 4;
  for (std::size_t i = start; i < path.size(); ++i) {
    char16_t c = path[i];
    bool driveColon = c == u':' && i == start + 1;
    if (c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' ||
        (c == u':' && !driveColon)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  }
  return true;
}

FILETIME ToFileTime(const struct timespec& time) {
  std::int64_t ticks = (static_cast<std::int64_t>(time.tv_sec) + kEpochDelta) * kTicksPerSecond + time.tv_nsec / 100;
  return FromTicks(ticks < 0 ? 0 : ticks);
}

bool FromFileTime(const FILETIME& time, struct timespec& out) {
  std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return false;
  auto signedTicks = static_cast<std::int64_t>(ticks);
  out.tv_sec = static_cast<time_t>(signedTicks / kTicksPerSecond - kEpochDelta);
  out.tv_nsec = static_cast<long>(signedTicks % kTicksPerSecond) * 100;
  return true;
}

bool ReadOnly(const struct stat& st) { return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR); }

DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (ReadOnly(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

namespace {
FILETIME Birth(int dirfd, const char* path, int flags, const struct stat& st) {
  struct statx sx;
  if (statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    return ToFileTime(ts);
  }
  return ToFileTime(st.st_ctim);
}
}  // namespace

FILETIME CreationTimeOf(const std::string& hostPath, const struct stat& st) {
  return Birth(AT_FDCWD, hostPath.c_str(), 0, st);
}

FILETIME CreationTimeOf(int fd, const struct stat& st) { return Birth(fd, "", AT_EMPTY_PATH, st); }

unsigned AccessClasses(DWORD access, DWORD flags) {
  unsigned classes = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) classes |= kRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) classes |= kWrite;
  if ((access & (DELETE | GENERIC_ALL)) || (flags & FILE_FLAG_DELETE_ON_CLOSE)) classes |= kDelete;
  return classes;
}

bool RegisterOpen(const ShareKey& key, unsigned classes, DWORD share, std::uint64_t& ticket) {
  auto& t = Shares();
  std::lock_guard guard(t.lock);
  auto& list = t.opens[key];
  for (const auto& other : list) {
    if (Conflicts(classes, share, other)) {
      if (list.empty()) t.opens.erase(key);
      return false;
    }
  }
  ticket = t.next++;
  list.push_back(Open{ticket, classes, share});
  return true;
}

void UnregisterOpen(const ShareKey& key, std::uint64_t ticket) {
  auto& t = Shares();
  std::lock_guard guard(t.lock);
  auto it = t.opens.find(key);
  if (it == t.opens.end()) return;
  std::erase_if(it->second, [ticket](const Open& o) { return o.ticket == ticket; });
  if (it->second.empty()) t.opens.erase(it);
}

bool Permits(const ShareKey& key, unsigned classes) {
  auto& t = Shares();
  std::lock_guard guard(t.lock);
  auto it = t.opens.find(key);
  if (it == t.opens.end()) return true;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (const auto& o : it->second)
    if (Conflicts(classes, kShareAll, o)) return false;
  return true;
}

bool CopyContents(const std::string& from, const std::string& to, bool failIfExists) {
  // Not blocking: a FIFO would hold the open until a writer came.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    SetLastErrorFromErrno(errno, from);
    return false;
  }
  struct stat st;
  // Only files are copied: a folder, FIFO or device has no contents to copy (a device's may
  // never end).
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!Permits(ShareKey{st.st_dev, st.st_ino}, kRead)) {
    close(in);
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  struct stat existing;
  if (stat(to.c_str(), &existing) == 0) {
    if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
      // Copying a file onto itself would truncate it first.
      close(in);
      SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
      return false;
    }
    if (failIfExists) {
      close(in);
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
    // A read-only or folder destination is never overwritten, as on Windows.
    if (S_ISDIR(existing.st_mode) || ReadOnly(existing)) {
      close(in);
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (!Permits(ShareKey{existing.st_dev, existing.st_ino}, kWrite)) {
      // An open handle that does not share writing keeps the destination.
      close(in);
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  int out = open(to.c_str(), flags, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    SetLastError(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e, to));
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  int error = 0;
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        error = w < 0 ? errno : ENOSPC;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    fchmod(out, st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  close(in);
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(to.c_str());  // no half-written copy is left behind
    SetLastErrorFromErrno(error, to);
  }
  return ok;
}

std::u16string WindowsForm(const std::string& hostPath) {
  std::string drives = StateRoot() + "/drive/";
  if (hostPath.size() > drives.size() && hostPath.compare(0, drives.size(), drives) == 0) {
    char letter = hostPath[drives.size()];
    std::size_t after = drives.size() + 1;
    if (letter >= 'a' && letter <= 'z' && (hostPath.size() == after || hostPath[after] == '/')) {
      std::u16string out;
      out += static_cast<char16_t>(letter - 'a' + 'A');
      out += u":\\";
      std::u16string rest = FromUtf8(std::string_view(hostPath).substr(std::min(after + 1, hostPath.size())));
      for (auto& c : rest)
        if (c == u'/') c = u'\\';
      return out + rest;
    }
  }
  return PathFromHost(hostPath);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool MatchPattern(std::u16string_view pattern, std::u16string_view name) {
  // "*.*" and a trailing ".*" also match names without an extension; a trailing "." matches
  // names without one, as the Windows matcher does.
  if (pattern == u"*.*" || pattern == u"*") return true;
  if (pattern.size() >= 2 && pattern.ends_with(u".*") && name.find(u'.') == std::u16string_view::npos &&
      MatchPattern(pattern.substr(0, pattern.size() - 2), name))
    return true;
  if (pattern.size() >= 2 && pattern.back() == u'.' && pattern[pattern.size() - 2] != u'.' &&
      pattern.find_first_of(u"*?") != std::u16string_view::npos) {
    if (name.find(u'.') != std::u16string_view::npos) return false;
    pattern.remove_suffix(1);
  }
  // Iterative wildcard match with one backtrack point.
  std::size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

DWORD CopyPathOut(std::u16string_view text, LPWSTR buffer, DWORD size) {
  if (text.size() + 1 > size || !buffer) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace winlayer::files
