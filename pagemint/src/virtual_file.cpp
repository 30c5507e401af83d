// Memory mode of the document stream, and the dispatch between the two modes.
#include "virtual_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <win/windows.h>

namespace {

constexpr DWORD kErrorNotFound = 1168;
constexpr DWORD kErrorFileReadOnly = 6009;
constexpr DWORD kSeekFailed = 0xFFFFFFFF;

}  // namespace

bool VirtualFile::IsOpen(const VirtualFile* file) { return file != nullptr && file != kNoFile; }

VirtualFile* VirtualFile::CreateInMemory(DWORD capacity) {
  auto* file = new (std::nothrow) VirtualFile();
  if (!file) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return kNoFile;
  }
  file->memory = 1;
  // calloc(0) may answer null; a block of one byte keeps "allocated" distinct from "failed".
  file->buffer.data = static_cast<BYTE*>(std::calloc(capacity ? capacity : 1, 1));
  if (!file->buffer.data) {
    delete file;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return kNoFile;
  }
  file->buffer.capacity = capacity;
  file->buffer.readOnly = 0;
  return file;
}

VirtualFile* VirtualFile::OpenInMemory(const BYTE* data, DWORD size, BOOL borrow) {
  if (!data) {
    SetLastError(kErrorNotFound);
    return kNoFile;
  }
  if (borrow) {
    auto* file = new (std::nothrow) VirtualFile();
    if (!file) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return kNoFile;
    }
    file->memory = 1;
    file->buffer.data = const_cast<BYTE*>(data);
    file->buffer.capacity = size;
    file->buffer.size = size;
    file->buffer.readOnly = 1;
    return file;
  }
  VirtualFile* file = CreateInMemory(size);
  if (file == kNoFile) return kNoFile;
  if (size) std::memcpy(file->buffer.data, data, size);
  file->buffer.size = size;
  return file;
}

BOOL VirtualFile::Read(VirtualFile* file, void* out, DWORD count, DWORD* countRead) {
  if (countRead) *countRead = 0;
  if (!IsOpen(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->memory) return FileRead(file, out, count, countRead);
  MemoryBuffer& b = file->buffer;
  if (b.position > b.size) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  DWORD n = count < b.size - b.position ? count : b.size - b.position;
  if (n) std::memcpy(out, b.data + b.position, n);
  b.position += n;
  if (countRead) *countRead = n;
  return n > 0;
}

BOOL VirtualFile::Write(VirtualFile* file, const void* data, DWORD count, DWORD* countWritten) {
  if (countWritten) *countWritten = 0;
  if (!IsOpen(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->memory) return FileWrite(file, data, count, countWritten);
  MemoryBuffer& b = file->buffer;
  if (b.readOnly) {
    SetLastError(kErrorFileReadOnly);
    return FALSE;
  }
  // Positions are 32-bit: a document cannot grow past 4 GiB.
  if (count > 0xFFFFFFFFu - b.position) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  DWORD end = b.position + count;
  if (end > b.capacity) {
    // The block grows by half again at least: a document written a few bytes at a time would
    // otherwise be copied whole at every write.
    const DWORD half = b.capacity / 2;
    const DWORD capacity = b.capacity > 0xFFFFFFFFu - half ? 0xFFFFFFFFu : std::max(end, b.capacity + half);
    auto* grown = static_cast<BYTE*>(std::realloc(b.data, capacity));
    if (!grown) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    // A seek past the content may leave a gap: it reads as zeros, as a fresh block does.
    std::memset(grown + b.capacity, 0, capacity - b.capacity);
    b.data = grown;
    b.capacity = capacity;
  }
  if (count) std::memcpy(b.data + b.position, data, count);
  b.position = end;
  if (b.position > b.size) b.size = b.position;
  if (countWritten) *countWritten = count;
  return count > 0;
}

DWORD VirtualFile::Seek(VirtualFile* file, LONG distance, LONG* high, DWORD method) {
  if (!IsOpen(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kSeekFailed;
  }
  if (!file->memory) return FileSeek(file, distance, high, method);
  MemoryBuffer& b = file->buffer;
  if (high) *high = 0;
  std::int64_t base = method == 0 ? 0 : method == 1 ? b.position : b.size;
  std::int64_t target = base + distance;
  if (method > 2 || target < 0 || target > 0xFFFFFFFEll) {
    SetLastError(method > 2 ? ERROR_INVALID_PARAMETER : ERROR_NEGATIVE_SEEK);
    return kSeekFailed;
  }
  b.position = static_cast<DWORD>(target);
  return b.position;
}

DWORD VirtualFile::GetSize(VirtualFile* file, DWORD* high) {
  if (!IsOpen(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kSeekFailed;
  }
  if (!file->memory) return FileGetSize(file, high);
  if (high) *high = 0;
  return file->buffer.size;
}

void VirtualFile::Close(VirtualFile* file) {
  if (!IsOpen(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  if (!file->memory) {
    FileClose(file);
  } else if (!file->buffer.readOnly) {
    std::free(file->buffer.data);
  }
  delete file;
}

void VirtualFile::CloseAndDetach(VirtualFile* file, BYTE** address, DWORD* size) {
  if (!IsOpen(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  if (!file->memory || file->buffer.readOnly) {
    if (!file->memory) FileClose(file);
    if (address) *address = nullptr;
    if (size) *size = 0;
    delete file;
    return;
  }
  if (address) {
    *address = file->buffer.data;
    if (size) *size = file->buffer.size;
  } else {
    std::free(file->buffer.data);
    if (size) *size = 0;
  }
  delete file;
}
