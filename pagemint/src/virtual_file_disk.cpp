// File mode of the document stream: the system's file calls.
#include <new>

#include <win/windows.h>

#include "virtual_file.h"

VirtualFile* VirtualFile::CreateFileStream(LPCWSTR path, DWORD access, DWORD sharing,
                                           LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                           DWORD flags, HANDLE templateFile) {
  // CreateFileW signals failure with INVALID_HANDLE_VALUE. In that case no stream is allocated and
  // the system's last error is left exactly as the call set it.
  HANDLE handle = CreateFileW(path, access, sharing, security, disposition, flags, templateFile);
  if (handle == INVALID_HANDLE_VALUE) return kNoFile;
  // Keep the creation call's last error (ERROR_ALREADY_EXISTS tells a caller what it met).
  DWORD createError = GetLastError();
  // The nothrow allocation turns an out-of-memory condition into kNoFile rather than an exception.
  // The handle is closed before returning so it does not leak.
  auto* file = new (std::nothrow) VirtualFile();
  if (!file) {
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return kNoFile;
  }
  file->memory = 0;
  file->fileHandle = handle;
  // The allocation may have changed the last error, so the creation call's value is put back for
  // the caller to inspect.
  SetLastError(createError);
  return file;
}

BOOL VirtualFile::FileRead(VirtualFile* file, void* out, DWORD count, DWORD* countRead) {
  DWORD n = 0;
  BOOL ok = ReadFile(file->fileHandle, out, count, &n, nullptr);
  if (countRead) *countRead = n;
  // Success needs both a successful call and at least one byte moved. A read at end of file
  // succeeds with 0 bytes, so it reports FALSE.
  return ok && n > 0;
}

BOOL VirtualFile::FileWrite(VirtualFile* file, const void* data, DWORD count,
                            DWORD* countWritten) {
  DWORD n = 0;
  BOOL ok = WriteFile(file->fileHandle, data, count, &n, nullptr);
  if (countWritten) *countWritten = n;
  return ok && n > 0;
}

DWORD VirtualFile::FileSeek(VirtualFile* file, LONG distance, LONG* high, DWORD method) {
  // The method values 0, 1 and 2 pass straight through as the system's begin, current and end
  // origins.
  return SetFilePointer(file->fileHandle, distance, high, method);
}

DWORD VirtualFile::FileGetSize(VirtualFile* file, DWORD* high) {
  return GetFileSize(file->fileHandle, high);
}

void VirtualFile::FileClose(VirtualFile* file) {
  CloseHandle(file->fileHandle);
  // The stream no longer carries the closed handle, so it cannot be used by mistake after closing.
  file->fileHandle = INVALID_HANDLE_VALUE;
}
