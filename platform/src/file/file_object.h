// Layer-private view of file handles, for the areas that build on them: file mappings need
// the descriptor, the process area wraps standard handles, pipes serve ReadFile and WriteFile.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <win/file.h>

#include "base/handles.h"

namespace winlayer {

// A kernel object that ReadFile, WriteFile, FlushFileBuffers and GetFileType serve. Objects
// other than disk files (pipes, consoles) implement it next to KernelObject. Each call sets
// the last error itself when it fails.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual BOOL ReadBytes(LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) = 0;
  virtual BOOL WriteBytes(LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) = 0;
  virtual BOOL Flush() { return TRUE; }
  virtual DWORD FileType() const = 0;
};

// The host descriptor behind a file handle (kept open by the handle), or -1 with the last
// error set to ERROR_INVALID_HANDLE.
int FileDescriptor(HANDLE file);

// A file handle over a host descriptor that the handle then owns (when `owns`): standard
// handles, descriptors inherited from a parent. `access` is the Windows access it grants.
HANDLE WrapDescriptor(int fd, DWORD access, bool owns);

// Opens names that are not disk files ("\\.\pipe\..."): CreateFileW hands every name that
// starts with `prefix` (compared without case, '/' and '\' alike) to the opener, which
// returns a handle or INVALID_HANDLE_VALUE with the last error set.
using DeviceOpener = HANDLE (*)(LPCWSTR name, DWORD access, DWORD share, DWORD disposition,
                                DWORD flagsAndAttributes);
void RegisterDeviceOpener(std::u16string_view prefix, DeviceOpener opener);

}  // namespace winlayer
