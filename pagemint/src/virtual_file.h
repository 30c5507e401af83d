// The document stream of the PDF library: one interface over a file or a growable block of
// memory. The writer writes the document through it and the reader reads it back.
#pragma once

#include <cstdint>

#include <win/types.h>

// Memory of a memory-mode stream. `data` is a C run-time heap block (malloc family), so a
// block handed out by CloseAndDetach is freed with free().
struct MemoryBuffer {
  BYTE* data = nullptr;
  DWORD capacity = 0;
  DWORD size = 0;      // bytes of content: the largest position ever written
  DWORD position = 0;
  BYTE readOnly = 1;   // the block belongs to somebody else: never written nor freed
};

class VirtualFile {
 public:
  // Every operation takes the stream as its first argument and fails with the system error
  // ERROR_INVALID_HANDLE when it is null or kNoFile, so a caller never dereferences either.

  // File mode: opens through the system's file-creation call; kNoFile when that fails (the
  // system's last error stays as the call left it).
  static VirtualFile* CreateFileStream(LPCWSTR path, DWORD access, DWORD sharing,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile);
  // Memory mode: a new empty block of that capacity; kNoFile (ERROR_NOT_ENOUGH_MEMORY) when
  // it cannot be allocated.
  static VirtualFile* CreateInMemory(DWORD capacity);
  // Memory mode over a caller's document. borrow: read the caller's block in place (read
  // only); otherwise a private copy. Null data: ERROR_NOT_FOUND and kNoFile.
  static VirtualFile* OpenInMemory(const BYTE* data, DWORD size, BOOL borrow);

  // TRUE when more than 0 bytes were read or written.
  static BOOL Read(VirtualFile* file, void* buffer, DWORD count, DWORD* countRead);
  static BOOL Write(VirtualFile* file, const void* data, DWORD count, DWORD* countWritten);
  // method: 0 from the start, 1 from the current position, 2 from the end. Returns the new
  // position, INVALID_SET_FILE_POINTER-style all ones on failure.
  static DWORD Seek(VirtualFile* file, LONG distance, LONG* high, DWORD method);
  static DWORD GetSize(VirtualFile* file, DWORD* high);
  // Closes the file or frees the block (unless read only), and deletes the stream.
  static void Close(VirtualFile* file);
  // As Close, but a memory block goes to the caller when `address` is given (address and
  // content size); without it the block is freed and *size becomes 0.
  static void CloseAndDetach(VirtualFile* file, BYTE** address, DWORD* size);

  static bool IsOpen(const VirtualFile* file);

  BYTE memory = 0;
  HANDLE fileHandle = INVALID_HANDLE_VALUE;
  MemoryBuffer buffer;

 private:
  VirtualFile() = default;
  ~VirtualFile() = default;
  // File-mode halves, kept apart so that the memory stream has no file-system dependency.
  static BOOL FileRead(VirtualFile* file, void* buffer, DWORD count, DWORD* countRead);
  static BOOL FileWrite(VirtualFile* file, const void* data, DWORD count, DWORD* countWritten);
  static DWORD FileSeek(VirtualFile* file, LONG distance, LONG* high, DWORD method);
  static DWORD FileGetSize(VirtualFile* file, DWORD* high);
  static void FileClose(VirtualFile* file);
};

// "No stream": what a document holds when nothing is open.
inline VirtualFile* const kNoFile = reinterpret_cast<VirtualFile*>(~std::uintptr_t{0});
