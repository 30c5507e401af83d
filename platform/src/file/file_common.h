// Helpers shared by the sources of the file area.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <win/file.h>

namespace winlayer::files {

// Host path of a Windows path argument; empty when the argument is NULL or empty.
std::string ToHost(LPCWSTR path);
// Fills the Windows Fonts folder with the machine's TrueType files when the path lies in it.
void PrepareFontsFolder(std::u16string_view windowsPath);

// False, with ERROR_INVALID_NAME, for a path with characters Windows reserves in names
// (< > " | ? * and controls, or a ':' that is not a drive's).
bool CheckName(std::u16string_view path);

// FILETIME (100 ns since 1601) <-> host time.
FILETIME ToFileTime(const struct timespec& time);
bool FromFileTime(const FILETIME& time, struct timespec& out);

// Windows attributes of a host file: directory, read-only (no owner write bit), else archive.
DWORD AttributesOf(const struct stat& st);

// Creation time as Windows keeps it: the host's birth time where the file system has one,
// else the last change of the file.
FILETIME CreationTimeOf(const std::string& hostPath, const struct stat& st);
FILETIME CreationTimeOf(int fd, const struct stat& st);

bool ReadOnly(const struct stat& st);

// Sharing between open handles of every process of the machine. Opens register what they
// access and what they share; a later open that conflicts fails with ERROR_SHARING_VIOLATION.
struct ShareKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const ShareKey&) const = default;
};

enum AccessClass : unsigned { kRead = 1, kWrite = 2, kDelete = 4 };

unsigned AccessClasses(DWORD access, DWORD flags);

// What one open handle registered; it lasts as long as this object (or its process) does.
class ShareHold {
 public:
  ShareHold() = default;
  explicit ShareHold(int fd) : fd_(fd) {}
  ShareHold(ShareHold&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ShareHold& operator=(ShareHold&& other) noexcept;
  ShareHold(const ShareHold&) = delete;
  ShareHold& operator=(const ShareHold&) = delete;
  ~ShareHold() { Release(); }
  void Release();

 private:
  int fd_ = -1;
};

// Registers an open. False, with nothing registered, on a conflict (ERROR_SHARING_VIOLATION)
// or when the machine's share marks cannot be reached (the host's error).
bool RegisterOpen(const ShareKey& key, unsigned classes, DWORD share, ShareHold& hold);
// True when every open handle of the file shares the given kinds of access (kDelete: the
// file may be deleted or renamed; kWrite: overwritten; kRead: read). False with the last
// error set (ERROR_SHARING_VIOLATION when a handle refuses).
bool Permits(const ShareKey& key, unsigned classes);

// Copies a file's bytes, permissions and times to a new or replaced file. Sets the last
// error on failure.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists);

// Windows forms of host paths: a path under the state root's drive folders becomes "X:\...".
std::u16string WindowsForm(const std::string& hostPath);

// Case-insensitive comparison of UTF-16 text (simple case folding).
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// Matches a name against a pattern with '*' and '?' as Windows does, without case.
bool MatchPattern(std::u16string_view pattern, std::u16string_view name);

// Buffer rule shared by the path getters: the text and its terminator fit, or the size
// needed (terminator included) is returned and the buffer is left alone.
DWORD CopyPathOut(std::u16string_view text, LPWSTR buffer, DWORD size);

}  // namespace winlayer::files
