// File mappings backed by the paging file: POSIX shared memory, one object per mapping, named
// after the state root and the mapping's serial so that every process of the root finds it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include <win/kernel.h>

#include "kernel/objects.h"

using winlayer::ObjectKind;
using winlayer::kernel::Segment;
using winlayer::kernel::Slot;
using winlayer::kernel::SlotKind;
using winlayer::kernel::SlotObject;
using winlayer::kernel::TableLock;

namespace {

// Views must start on this boundary, as on Windows.
constexpr std::uint64_t kAllocationGranularity = 0x10000;

// The handle object of one mapping owns the descriptor of its memory and closes it when destroyed.
// Size and protection are copied from the slot when the object is made.
class MappingObject : public SlotObject {
 public:
  MappingObject(std::shared_ptr<Segment> segment, std::uint32_t index, int fd, std::uint64_t size, DWORD protect)
      : SlotObject(ObjectKind::Mapping, std::move(segment), index), fd_(fd), size_(size), protect_(protect) {}
  ~MappingObject() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  DWORD protect() const { return protect_; }

 private:
  int fd_;
  std::uint64_t size_;
  DWORD protect_;
};

// A view holds its mapping: a named mapping lives while any view of it is mapped, even after
// the last handle to it was closed, as on Windows.
struct View {
  // The length given to mmap; munmap needs the same length.
  std::size_t length;
  std::shared_ptr<MappingObject> mapping;
};
struct Views {
  std::mutex lock;
  // Keyed by the base address that MapViewOfFile returned; an address inside a view finds nothing.
  std::map<std::uintptr_t, View> lengths;
};
Views& AllViews() {
  // Allocated and never deleted, so views can still be unmapped while other statics are torn down
  // at exit.
  static auto* v = new Views;
  return *v;
}

// Any errno not listed here is reported as ERROR_NOT_ENOUGH_MEMORY.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    default:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// Opens the shared memory of an existing named mapping slot; the lock is held.
HANDLE OpenExisting(const std::shared_ptr<Segment>& segment, int index) {
  Slot& s = segment->table().slots[index];
  const bool writable = s.protect != PAGE_READONLY;
  // Opened read-write unless the slot was created PAGE_READONLY; PAGE_WRITECOPY mappings are
  // opened read-write too.
  int fd = shm_open(segment->MappingName(s.serial).c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  // The slot's reference is taken before the handle object that holds the slot is built.
  segment->AddRef(static_cast<std::uint32_t>(index));
  auto object = std::make_shared<MappingObject>(segment, static_cast<std::uint32_t>(index), fd, s.size, s.protect);
  return winlayer::InsertHandle(std::move(object));
}

// Opening an existing name keeps the size and protection it was created with and ignores the
// requested ones. An unnamed mapping lives in an anonymous memfd that no other process can find.
HANDLE CreateMapping(DWORD protect, std::uint64_t size, LPCWSTR lpName) {
  std::u16string name;
  if (lpName && *lpName && !winlayer::kernel::NormalizeName(lpName, name)) return nullptr;
  auto segment = Segment::Current();
  TableLock lock(*segment);
  if (!name.empty()) {
    segment->SweepDeadHolders();
    SlotKind kind{};
    int index = segment->Find(&kind, name);
    if (index >= 0) {
      if (kind != SlotKind::Mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE handle = OpenExisting(segment, index);
      // Every success path sets the last error: ERROR_ALREADY_EXISTS here and ERROR_SUCCESS below,
      // so callers can tell an opened mapping from a new one.
      if (handle) SetLastError(ERROR_ALREADY_EXISTS);
      return handle;
    }
  }
  int index = segment->Allocate(SlotKind::Mapping, name);
  if (index < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Slot& s = segment->table().slots[index];
  // Size and protection are stored in the shared slot so that OpenExisting in other processes uses
  // them.
  s.size = size;
  s.protect = protect;
  int fd;
  if (name.empty()) {
    fd = memfd_create("winlayer-mapping", MFD_CLOEXEC);
  } else {
    const std::string shmName = segment->MappingName(s.serial);
    shm_unlink(shmName.c_str());  // a leftover of a process that died mid-way
    // O_EXCL makes sure the object is fresh, and mode 0600 keeps it to the same user.
    fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  // ftruncate gives the new object its size, and the added bytes read as zero. On failure, errno
  // is read before close can change it, and the slot is released so the name is free again.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const DWORD error = ErrorFromErrno(errno);
    if (fd >= 0) close(fd);
    segment->Release(static_cast<std::uint32_t>(index));
    SetLastError(error);
    return nullptr;
  }
  auto object = std::make_shared<MappingObject>(segment, static_cast<std::uint32_t>(index), fd, size, protect);
  lock.Unlock();
  HANDLE handle = winlayer::InsertHandle(std::move(object));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  if (hFile != INVALID_HANDLE_VALUE) {
    // Only mappings of the paging file are part of the layer.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Only the low byte holds the page protection; higher flag bits are ignored.
  const DWORD protect = flProtect & 0xFF;
  // Example: high 1 and low 0 give 4 GiB. The INT64_MAX bound keeps the cast to off_t for
  // ftruncate positive.
  const std::uint64_t size = (static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  if ((protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY) || size == 0 ||
      size > static_cast<std::uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return CreateMapping(protect, size, lpName);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Access and inheritance are ignored. An empty name after normalising is reported as
// ERROR_FILE_NOT_FOUND.
HANDLE WINAPI OpenFileMappingW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::u16string name;
    if (!winlayer::kernel::NormalizeName(lpName, name)) return nullptr;
    auto segment = Segment::Current();
    TableLock lock(*segment);
    segment->SweepDeadHolders();
    SlotKind kind{};
    int index = name.empty() ? -1 : segment->Find(&kind, name);
    if (index < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (kind != SlotKind::Mapping) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return OpenExisting(segment, index);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  auto mapping = std::dynamic_pointer_cast<MappingObject>(winlayer::LookupHandle(hFileMappingObject));
  if (!mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::uint64_t offset = (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  // Example: offset 0x18000 fails with ERROR_MAPPED_ALIGNMENT; 0x20000 passes.
  if (offset % kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // A byte count of 0 maps up to the end. Example: with size 0x30000 and offset 0x20000, a count
  // of 0x10001 fails and 0 maps 0x10000 bytes.
  if (offset >= mapping->size() || dwNumberOfBytesToMap > mapping->size() - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : mapping->size() - offset;
  // FILE_MAP_COPY without FILE_MAP_WRITE gives a private copy-on-write view. Its writes never
  // reach the shared memory, so it is allowed even on a read-only mapping.
  const bool copy = (dwDesiredAccess & FILE_MAP_COPY) && !(dwDesiredAccess & FILE_MAP_WRITE);
  const bool write = (dwDesiredAccess & FILE_MAP_WRITE) || copy;
  if (write && !copy && mapping->protect() == PAGE_READONLY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  void* view = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), copy ? MAP_PRIVATE : MAP_SHARED,
                    mapping->fd(), static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  try {
    auto& views = AllViews();
    std::lock_guard guard(views.lock);
    views.lengths[reinterpret_cast<std::uintptr_t>(view)] = View{length, mapping};
  } catch (...) {
    // If recording the view fails, the new view is unmapped, so no view is left that
    // UnmapViewOfFile could not find.
    munmap(view, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  // The mapping may go with its last view: released outside the view table's lock, since
  // releasing it takes the object table's lock.
  std::shared_ptr<MappingObject> mapping;
  {
    auto& views = AllViews();
    std::lock_guard guard(views.lock);
    auto it = views.lengths.find(reinterpret_cast<std::uintptr_t>(lpBaseAddress));
    if (it == views.lengths.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // The lock is held across munmap and erase. A new view that mmap places at the same address
    // can only be recorded after the old entry is gone.
    munmap(const_cast<void*>(lpBaseAddress), it->second.length);
    mapping = std::move(it->second.mapping);
    views.lengths.erase(it);
  }
  mapping.reset();
  return TRUE;
}

}  // extern "C"
