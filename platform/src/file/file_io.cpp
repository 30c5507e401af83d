// File handles: CreateFile and the synchronous I/O on what it opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include <win/file.h>
#include <win/layer.h>

#include "base/handles.h"
#include "file/ansi.h"
#include "file/errno_map.h"
#include "file/file_common.h"
#include "file/file_object.h"

namespace winlayer {
namespace {

using files::ShareKey;

class FileObject final : public KernelObject, public ByteStream {
 public:
  FileObject(int fd, DWORD access, bool owns) : fd_(fd), access_(access), owns_(owns) {}
  ~FileObject() override {
    // The marks go before the descriptor: once that closes, the inode may be another file's.
    shares_.Release();
    if (deleteOnClose_) {
      // Only the file this handle opened goes, even if the name now means another one.
      struct stat st;
      if (stat(path_.c_str(), &st) == 0 && st.st_dev == key_.dev && st.st_ino == key_.ino) {
        if (S_ISDIR(st.st_mode))
          rmdir(path_.c_str());
        else
          unlink(path_.c_str());
      }
    }
    if (owns_ && fd_ >= 0) close(fd_);
  }

  ObjectKind Kind() const override { return ObjectKind::File; }
  int Fd() const { return fd_; }
  bool CanRead() const { return files::AccessClasses(access_, 0) & files::kRead; }
  bool CanWrite() const { return files::AccessClasses(access_, 0) & files::kWrite; }

  void Track(const ShareKey& key, files::ShareHold shares, std::string path, bool deleteOnClose) {
    key_ = key;
    shares_ = std::move(shares);
    path_ = std::move(path);
    deleteOnClose_ = deleteOnClose;
  }

  BOOL ReadBytes(LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    if (!CanRead()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    std::lock_guard guard(lock_);
    off_t offset = overlapped ? OffsetOf(*overlapped) : -1;
    DWORD total = 0;
    while (total < size) {
      ssize_t n = offset >= 0 ? pread(fd_, static_cast<char*>(buffer) + total, size - total, offset + total)
                              : read(fd_, static_cast<char*>(buffer) + total, size - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (done) *done = total;
        SetLastErrorFromErrno(errno);
        return FALSE;
      }
      if (n == 0) break;  // end of file: success with what was read
      total += static_cast<DWORD>(n);
    }
    // A synchronous handle moves its position to the end of an OVERLAPPED read too.
    if (offset >= 0) lseek(fd_, offset + total, SEEK_SET);
    if (done) *done = total;
    return TRUE;
  }

  BOOL WriteBytes(LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    if (!CanWrite()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    std::lock_guard guard(lock_);
    off_t offset = overlapped ? OffsetOf(*overlapped) : -1;
    DWORD total = 0;
    while (total < size) {
      ssize_t n = offset >= 0 ? pwrite(fd_, static_cast<const char*>(buffer) + total, size - total, offset + total)
                              : write(fd_, static_cast<const char*>(buffer) + total, size - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (done) *done = total;
        SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
        return FALSE;
      }
      total += static_cast<DWORD>(n);
    }
    if (offset >= 0) lseek(fd_, offset + total, SEEK_SET);
    if (done) *done = total;
    return TRUE;
  }

  BOOL Flush() override {
    if (!CanWrite()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    return TRUE;
  }

  DWORD FileType() const override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return FILE_TYPE_UNKNOWN;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_DISK;
  }

  std::mutex& Lock() { return lock_; }

 private:
  static off_t OffsetOf(const OVERLAPPED& o) {
    return static_cast<off_t>((static_cast<std::uint64_t>(o.OffsetHigh) << 32) | o.Offset);
  }

  int fd_;
  DWORD access_;
  bool owns_;
  bool deleteOnClose_ = false;
  ShareKey key_{};
  files::ShareHold shares_;
  std::string path_;
  std::mutex lock_;  // keeps a read or write and its position together
};

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  return LookupHandleAs<FileObject>(handle, ObjectKind::File);
}

std::shared_ptr<FileObject> CheckedFile(HANDLE handle) {
  auto file = LookupFile(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

struct Device {
  std::u16string prefix;
  DeviceOpener opener;
};

std::mutex& DeviceLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::vector<Device>& Devices() {
  static auto* devices = new std::vector<Device>;
  return *devices;
}

std::u16string Normalised(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

DeviceOpener FindDevice(LPCWSTR name) {
  std::u16string normal = Normalised(name);
  std::lock_guard guard(DeviceLock());
  for (const auto& d : Devices())
    if (normal.size() >= d.prefix.size() && files::EqualNoCase(std::u16string_view(normal).substr(0, d.prefix.size()), d.prefix))
      return d.opener;
  return nullptr;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  constexpr DWORD kShareModes = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || (share & ~kShareModes))
    return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceOpener opener = FindDevice(name)) return opener(name, access, share, disposition, flags);
  if (!files::CheckName(name)) return INVALID_HANDLE_VALUE;
  std::string path = files::ToHost(name);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (path.back() == '/') return Fail(ERROR_INVALID_NAME);

  unsigned classes = files::AccessClasses(access, flags);
  bool read = classes & files::kRead;
  bool write = classes & files::kWrite;
  if (disposition == TRUNCATE_EXISTING && !write) return Fail(ERROR_INVALID_PARAMETER);
  // Appending alone: every write goes to the end, whatever the position says.
  bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));

  struct stat before;
  bool existed = stat(path.c_str(), &before) == 0;
  if (existed) {
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(before.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) return Fail(ERROR_ACCESS_DENIED);
    // Read-only files refuse writers and replacement even to a privileged host user.
    bool replaces = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (S_ISDIR(before.st_mode) && (write || replaces)) return Fail(ERROR_ACCESS_DENIED);
    if (files::ReadOnly(before) && (write || replaces || (flags & FILE_FLAG_DELETE_ON_CLOSE)))
      return Fail(ERROR_ACCESS_DENIED);
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    int e = errno;
    return Fail(ErrorFromErrno(e, path));
  }

  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (appendOnly) mode |= O_APPEND;
  int openFlags = mode | O_CLOEXEC | O_NOCTTY;
  if (existed && S_ISDIR(before.st_mode)) openFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // A FIFO or device must not block the open (a FIFO waits for its other end).
  bool special = existed && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode);
  if (special) openFlags |= O_NONBLOCK;
  bool creates = !existed && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
  mode_t perms = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd;
  if (creates) {
    fd = open(path.c_str(), openFlags | O_CREAT | O_EXCL, perms);
    if (fd < 0 && errno == EEXIST) {
      // Made by someone else just now.
      if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
      creates = false;
      fd = open(path.c_str(), openFlags);
    }
  } else {
    fd = open(path.c_str(), openFlags);
    if (fd < 0 && errno == EACCES && !read && !write) fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  }
  if (fd < 0) {
    int e = errno;
    return Fail(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e, path));
  }
  if (special) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return Fail(ErrorFromErrno(e));
  }
  ShareKey key{st.st_dev, st.st_ino};
  files::ShareHold shares;
  if (!files::RegisterOpen(key, classes, share, shares)) {
    DWORD error = GetLastError();
    close(fd);
    if (creates) unlink(path.c_str());
    return Fail(error);
  }
  auto file = std::make_shared<FileObject>(fd, access, true);
  file->Track(key, std::move(shares), path, flags & FILE_FLAG_DELETE_ON_CLOSE);
  // Only now, with the sharing settled, is an existing file cut to nothing.
  if (!creates && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && S_ISREG(st.st_mode)) {
    if (ftruncate(fd, 0) != 0) return Fail(ErrorFromErrno(errno));
  }
  HANDLE handle = InsertHandle(std::move(file));
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
    SetLastError(creates ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

bool Move(HANDLE h, LONGLONG distance, DWORD method, LONGLONG& position) {
  auto file = CheckedFile(h);
  if (!file) return false;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard guard(file->Lock());
  LONGLONG base = 0;
  if (method == FILE_CURRENT) {
    base = lseek(file->Fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(file->Fd(), &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if ((distance < 0 && base + distance < 0) || (distance > 0 && base > std::numeric_limits<LONGLONG>::max() - distance)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t result = lseek(file->Fd(), static_cast<off_t>(base + distance), SEEK_SET);
  if (result < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  position = result;
  return true;
}

bool SizeOf(HANDLE h, LONGLONG& size) {
  auto file = CheckedFile(h);
  if (!file) return false;
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  size = S_ISREG(st.st_mode) ? st.st_size : 0;
  return true;
}

}  // namespace

int FileDescriptor(HANDLE file) {
  auto object = CheckedFile(file);
  return object ? object->Fd() : -1;
}

HANDLE WrapDescriptor(int fd, DWORD access, bool owns) {
  return InsertHandle(std::make_shared<FileObject>(fd, access, owns));
}

void RegisterDeviceOpener(std::u16string_view prefix, DeviceOpener opener) {
  std::lock_guard guard(DeviceLock());
  Devices().push_back(Device{Normalised(prefix), opener});
}

}  // namespace winlayer

using winlayer::ByteStream;

namespace {

ByteStream* StreamOf(HANDLE h, std::shared_ptr<winlayer::KernelObject>& keep) {
  keep = winlayer::LookupHandle(h);
  auto* stream = dynamic_cast<ByteStream*>(keep.get());
  if (!stream) SetLastError(ERROR_INVALID_HANDLE);
  return stream;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE) {
  try {
    return winlayer::OpenFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                              dwFlagsAndAttributes);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  try {
    std::u16string name = winlayer::ansi::ToWide(lpFileName);
    return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  std::shared_ptr<winlayer::KernelObject> keep;
  ByteStream* stream = StreamOf(hFile, keep);
  if (!stream) return FALSE;
  if ((!lpBuffer && nNumberOfBytesToRead) || (!lpNumberOfBytesRead && !lpOverlapped)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return stream->ReadBytes(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  std::shared_ptr<winlayer::KernelObject> keep;
  ByteStream* stream = StreamOf(hFile, keep);
  if (!stream) return FALSE;
  if ((!lpBuffer && nNumberOfBytesToWrite) || (!lpNumberOfBytesWritten && !lpOverlapped)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return stream->WriteBytes(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<winlayer::KernelObject> keep;
  ByteStream* stream = StreamOf(hFile, keep);
  return stream ? stream->Flush() : FALSE;
}

DWORD WINAPI GetFileType(HANDLE hFile) {
  std::shared_ptr<winlayer::KernelObject> keep;
  ByteStream* stream = StreamOf(hFile, keep);
  if (!stream) return FILE_TYPE_UNKNOWN;
  DWORD type = stream->FileType();
  if (type == FILE_TYPE_UNKNOWN) SetLastError(NO_ERROR);
  return type;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
  LONGLONG distance = lpDistanceToMoveHigh
                          ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                                  static_cast<DWORD>(lDistanceToMove))
                          : lDistanceToMove;
  LONGLONG position = 0;
  if (!lpDistanceToMoveHigh) {
    // Without the high part the new position must fit in 32 bits; check before moving.
    LONGLONG current = 0;
    if (!winlayer::Move(hFile, 0, FILE_CURRENT, current)) return INVALID_SET_FILE_POINTER;
    LONGLONG size = 0, base = current;
    if (dwMoveMethod == FILE_BEGIN) base = 0;
    if (dwMoveMethod == FILE_END && winlayer::SizeOf(hFile, size)) base = size;
    if (dwMoveMethod <= FILE_END && base + distance > 0xFFFFFFFELL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  if (!winlayer::Move(hFile, distance, dwMoveMethod, position)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
  DWORD low = static_cast<DWORD>(position & 0xFFFFFFFF);
  // A low part that looks like the failure value is told apart by a cleared last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                             PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod) {
  LONGLONG position = 0;
  if (!winlayer::Move(hFile, liDistanceToMove.QuadPart, dwMoveMethod, position)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = winlayer::CheckedFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard guard(file->Lock());
  off_t position = lseek(file->Fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->Fd(), position) != 0) {
    winlayer::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LONGLONG size = 0;
  if (!winlayer::SizeOf(hFile, size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
  DWORD low = static_cast<DWORD>(size & 0xFFFFFFFF);
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  if (!lpFileSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONGLONG size = 0;
  if (!winlayer::SizeOf(hFile, size)) return FALSE;
  lpFileSize->QuadPart = size;
  return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto file = winlayer::CheckedFile(hFile);
  if (!file) return FALSE;
  if (!lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) {
    winlayer::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
  info.dwFileAttributes = winlayer::files::AttributesOf(st);
  info.ftCreationTime = winlayer::files::CreationTimeOf(file->Fd(), st);
  info.ftLastAccessTime = winlayer::files::ToFileTime(st.st_atim);
  info.ftLastWriteTime = winlayer::files::ToFileTime(st.st_mtim);
  // The host's device number stands for the volume: folded to the 32 bits Windows gives it,
  // so that two files of one file system always share it.
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  const auto size = S_ISDIR(st.st_mode) ? 0ULL : static_cast<std::uint64_t>(st.st_size);
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  const auto index = static_cast<std::uint64_t>(st.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info.nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFF);
  return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
  auto file = winlayer::CheckedFile(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) {
    winlayer::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpCreationTime) *lpCreationTime = winlayer::files::CreationTimeOf(file->Fd(), st);
  if (lpLastAccessTime) *lpLastAccessTime = winlayer::files::ToFileTime(st.st_atim);
  if (lpLastWriteTime) *lpLastWriteTime = winlayer::files::ToFileTime(st.st_mtim);
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime,
                        const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime) {
  auto file = winlayer::CheckedFile(hFile);
  if (!file) return FALSE;
  // NULL, zero and all-ones leave a time as it is. The host keeps no settable creation time.
  auto pick = [](const FILETIME* ft, struct timespec& out) {
    out.tv_sec = 0;
    out.tv_nsec = UTIME_OMIT;
    if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
        (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF))
      return true;
    return winlayer::files::FromFileTime(*ft, out);
  };
  struct timespec times[2];
  if (!pick(lpLastAccessTime, times[0]) || !pick(lpLastWriteTime, times[1])) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (futimens(file->Fd(), times) != 0) {
    winlayer::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
