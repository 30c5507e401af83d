#include "file/file_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Share marks are open-file-description locks on one file in the state root, at a place
// that the marked file's device and inode give. The kernel drops a description's locks when
// its last descriptor closes, so a handle's marks end with the handle or with its process,
// however that ends (killed included), and no stale owner is ever mistaken for a live one
// whose process id was reused. Marks on the file itself would need a descriptor open for
// reading on every file (a write-only file grants none) and would meet the locks that the
// file's own users take on its bytes; the separate file has neither problem, and its
// descriptions are per handle, so handles of one process mark apart from each other as well.
//
// Each file has kSlots bytes: a guard, held exclusively while an open checks and marks so
// that two opens cannot both pass the check; a byte for each kind of access some handle
// uses; and one for each kind some handle refuses to share. Markers hold shared locks; a
// probe for an exclusive lock tells whether anyone holds a byte.
constexpr off_t kSlots = 8;
constexpr off_t kGuardSlot = 0;
constexpr off_t kAccessSlot = 1;  // + the class's bit number
constexpr off_t kDenySlot = 4;    // + the class's bit number
constexpr unsigned kClassBits[] = {kRead, kWrite, kDelete};
constexpr const char* kMarksFile = "/file-shares";

// 2^56 places: two open files meet at one place about once in 10^16 pairs.
off_t PlaceOf(const ShareKey& key) {
  std::uint64_t x = static_cast<std::uint64_t>(key.dev) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(key.ino);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return static_cast<off_t>(x >> 8) * kSlots;
}

off_t SlotOf(off_t first, unsigned bit) {
  off_t n = bit == kRead ? 0 : bit == kWrite ? 1 : 2;
  return first + n;
}

unsigned DeniedClasses(DWORD share) {
  unsigned denied = 0;
  if (!(share & FILE_SHARE_READ)) denied |= kRead;
  if (!(share & FILE_SHARE_WRITE)) denied |= kWrite;
  if (!(share & FILE_SHARE_DELETE)) denied |= kDelete;
  return denied;
}

bool SetMark(int fd, short type, off_t at, bool wait) {
  struct flock mark{};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = at;
  mark.l_len = 1;
  int r;
  do r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &mark);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

// Whether another description marks the byte; false when the probe itself failed.
bool Probe(int fd, off_t at, bool& marked) {
  struct flock mark{};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = at;
  mark.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &mark) != 0) return false;
  marked = mark.l_type != F_UNLCK;
  return true;
}

// A fresh description of the marks file, its guard for the file taken; -1 with the last
// error set when the marks cannot be reached.
int GuardedMarks(off_t place) {
  int fd = open((StateRoot() + kMarksFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || !SetMark(fd, F_WRLCK, place + kGuardSlot, true)) {
    int e = errno;
    if (fd >= 0) close(fd);
    SetLastErrorFromErrno(e);
    return -1;
  }
  return fd;
}

// Whether another handle keeps any of `classes` at the slots from `first`; false with the
// last error set on a conflict or a failed probe.
bool Free(int fd, off_t first, unsigned classes) {
  for (unsigned bit : kClassBits) {
    if (!(classes & bit)) continue;
    bool marked = false;
    if (!Probe(fd, SlotOf(first, bit), marked)) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    if (marked) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  return true;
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

ShareHold& ShareHold::operator=(ShareHold&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void ShareHold::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RegisterOpen(const ShareKey& key, unsigned classes, DWORD share, ShareHold& hold) {
  hold.Release();
  // Opens without data access (attributes, times) neither restrict nor are restricted.
  if (classes == 0) return true;
  const off_t place = PlaceOf(key);
  int fd = GuardedMarks(place);
  if (fd < 0) return false;
  ShareHold marks(fd);  // on any failure, closing it drops the guard and every mark taken
  const unsigned denied = DeniedClasses(share);
  // Others must share what this open uses, and must not use what it refuses to share.
  if (!Free(fd, place + kDenySlot, classes) || !Free(fd, place + kAccessSlot, denied)) return false;
  for (unsigned bit : kClassBits) {
    if (((classes & bit) && !SetMark(fd, F_RDLCK, SlotOf(place + kAccessSlot, bit), false)) ||
        ((denied & bit) && !SetMark(fd, F_RDLCK, SlotOf(place + kDenySlot, bit), false))) {
      SetLastErrorFromErrno(errno);
      return false;
    }
  }
  SetMark(fd, F_UNLCK, place + kGuardSlot, false);
  hold = std::move(marks);
  return true;
}

bool Permits(const ShareKey& key, unsigned classes) {
  const off_t place = PlaceOf(key);
  int fd = GuardedMarks(place);
  if (fd < 0) return false;
  ShareHold probe(fd);
  return Free(fd, place + kDenySlot, classes);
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
