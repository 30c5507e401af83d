// Global, local and heap memory. Every block the layer hands out is recorded in one table,
// so that a handle or pointer from any module of the process is checked before it is used:
// an unknown or freed one fails with ERROR_INVALID_HANDLE and is never dereferenced.
//
// Fixed blocks are named by their pointer. Movable blocks get a handle value of their own,
// 4 modulo 8, which no allocation (always 8-aligned at least) can ever equal; heaps take their
// handles from the same counter.
#include <win/memory.h>

#include "memory/large_blocks.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
  void* data = nullptr;  // nullptr for a discarded (or zero-sized movable) block
  SIZE_T size = 0;
  UINT_PTR heap = 0;
  UINT_PTR handle = 0;  // movable handle; 0 for a fixed block (its handle is its pointer)
  UINT flags = 0;       // GMEM_DISCARDABLE and the like, as GlobalFlags reports them
  UINT locks = 0;
};

// The largest block a 32-bit Windows process can get (its user address space is 2 GiB); a
// larger request fails cleanly instead of reaching the host allocator.
constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;

struct Heap {
  SIZE_T maximum = 0;  // 0: growable
  SIZE_T used = 0;
};

class Memory {
 public:
  std::mutex lock;
  // Keyed by handle: the pointer of a fixed block, the handle value of a movable one.
  std::unordered_map<UINT_PTR, Block> blocks;
  // Data pointer of a movable block -> its handle.
  std::unordered_map<UINT_PTR, UINT_PTR> movableData;
  std::unordered_map<UINT_PTR, Heap> heaps;
  UINT_PTR processHeap;

  Memory() { processHeap = NewTag(); heaps.emplace(processHeap, Heap{}); }

  UINT_PTR NewTag() {
    for (;;) {
      UINT_PTR value = nextTag_;
      nextTag_ = nextTag_ >= 0x7FFFFF00 ? kFirstTag : nextTag_ + 8;
      if (!blocks.contains(value) && !heaps.contains(value)) return value;
    }
  }

  Block* Find(UINT_PTR handle) {
    auto it = blocks.find(handle);
    return it == blocks.end() ? nullptr : &it->second;
  }

  // A block of the process heap, which Global* and Local* functions share.
  Block* FindGlobal(HGLOBAL handle) {
    Block* b = Find(reinterpret_cast<UINT_PTR>(handle));
    return b && b->heap == processHeap ? b : nullptr;
  }

  Heap* FindHeap(HANDLE handle) {
    auto it = heaps.find(reinterpret_cast<UINT_PTR>(handle));
    return it == heaps.end() ? nullptr : &it->second;
  }

  // Heap blocks are always fixed: named by their pointer.
  Block* FindHeapBlock(UINT_PTR heap, LPCVOID pointer) {
    Block* b = Find(reinterpret_cast<UINT_PTR>(pointer));
    return b && b->heap == heap && b->handle == 0 ? b : nullptr;
  }

  bool Charge(UINT_PTR heap, SIZE_T oldSize, SIZE_T newSize) {
    if (newSize > kLargestBlock) return false;
    Heap& h = heaps.at(heap);
    SIZE_T used = h.used - oldSize;
    if (h.maximum && (newSize > h.maximum || used > h.maximum - newSize)) return false;
    h.used = used + newSize;
    return true;
  }

  void Release(Block& b) {
    if (b.data) heaps.at(b.heap).used -= b.size;
    if (b.handle && b.data) movableData.erase(reinterpret_cast<UINT_PTR>(b.data));
    std::free(b.data);
  }

 private:
  static constexpr UINT_PTR kFirstTag = 0x10004;
  UINT_PTR nextTag_ = kFirstTag;
};

Memory& Mem() {
  static auto* memory = new Memory;  // outlives every static destructor that frees memory
  return *memory;
}

void* Allocate(SIZE_T bytes, bool zero) {
  // A zero-sized block still gets a unique address, as on Windows.
  SIZE_T n = bytes ? bytes : 1;
  void* data = zero ? std::calloc(1, n) : std::malloc(n);
  winlayer::memory::PrepareBlock(data, n);
  return data;
}

// Resizes a block's storage, moving it only when allowed; zero-fills the growth when asked.
// False when the block cannot take the new size.
bool Resize(Block& b, SIZE_T bytes, bool mayMove, bool zeroGrowth) {
  void* data = b.data;
  if (!data) {
    data = Allocate(bytes, zeroGrowth);
    if (!data) return false;
  } else if (bytes > b.size) {
    bool fitsInPlace = bytes <= malloc_usable_size(data);
    if (!fitsInPlace && !mayMove) return false;
    if (!fitsInPlace) {
      void* moved = std::malloc(bytes);
      if (!moved) return false;
      winlayer::memory::PrepareBlock(moved, bytes);
      std::memcpy(moved, data, b.size);
      std::free(data);
      data = moved;
    }
    if (zeroGrowth) std::memset(static_cast<char*>(data) + b.size, 0, bytes - b.size);
  }
  // Shrinking keeps the storage in place: the block's recorded size is what callers see.
  b.data = data;
  b.size = bytes;
  return true;
}

HGLOBAL AllocateGlobal(UINT flags, SIZE_T bytes, UINT validFlags) {
  if (flags & ~validFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block b;
  b.heap = m.processHeap;
  b.flags = flags & GMEM_DISCARDABLE;
  bool movable = flags & GMEM_MOVEABLE;
  if (!m.Charge(m.processHeap, 0, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-sized movable block starts out discarded: it has a handle but no memory.
  if (!movable || bytes) {
    b.data = Allocate(bytes, flags & GMEM_ZEROINIT);
    if (!b.data) {
      m.heaps.at(m.processHeap).used -= bytes;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b.size = bytes;
  }
  UINT_PTR key;
  if (movable) {
    b.handle = key = m.NewTag();
    if (b.data) m.movableData.emplace(reinterpret_cast<UINT_PTR>(b.data), key);
  } else {
    key = reinterpret_cast<UINT_PTR>(b.data);
  }
  m.blocks.emplace(key, b);
  return reinterpret_cast<HGLOBAL>(key);
}

HGLOBAL ReAllocateGlobal(HGLOBAL hMem, SIZE_T bytes, UINT flags, UINT validFlags) {
  if (flags & ~(validFlags | GMEM_MODIFY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindGlobal(hMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    // Only the attributes change; the size is ignored.
    if (flags & GMEM_MOVEABLE && b->handle == 0) {
      // A fixed block becomes movable: it gets a handle, its memory stays where it is.
      Block moved = *b;
      m.blocks.erase(reinterpret_cast<UINT_PTR>(hMem));
      moved.handle = m.NewTag();
      m.movableData.emplace(reinterpret_cast<UINT_PTR>(moved.data), moved.handle);
      m.blocks.emplace(moved.handle, moved);
      return reinterpret_cast<HGLOBAL>(moved.handle);
    }
    if (b->handle) b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    return hMem;
  }
  if (b->handle && bytes == 0) {
    // Discarding a movable block: allowed only while it is unlocked.
    if (b->locks) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (b->data) {
      m.movableData.erase(reinterpret_cast<UINT_PTR>(b->data));
      m.heaps.at(b->heap).used -= b->size;
      std::free(b->data);
      b->data = nullptr;
    }
    b->size = 0;
    return hMem;
  }
  if (!m.Charge(b->heap, b->data ? b->size : 0, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SIZE_T oldSize = b->data ? b->size : 0;
  void* oldData = b->data;
  // A movable block may move while unlocked, or when the caller allows it; a fixed block only
  // when the caller allows it, and then its handle (its pointer) changes.
  bool mayMove = (flags & GMEM_MOVEABLE) || (b->handle && b->locks == 0);
  if (!Resize(*b, bytes, mayMove, flags & GMEM_ZEROINIT)) {
    m.heaps.at(b->heap).used -= bytes;
    m.heaps.at(b->heap).used += oldSize;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (b->handle) {
    if (b->data != oldData) {
      if (oldData) m.movableData.erase(reinterpret_cast<UINT_PTR>(oldData));
      m.movableData.emplace(reinterpret_cast<UINT_PTR>(b->data), b->handle);
    }
    return hMem;
  }
  if (b->data != oldData) {
    Block moved = *b;
    m.blocks.erase(reinterpret_cast<UINT_PTR>(hMem));
    m.blocks.emplace(reinterpret_cast<UINT_PTR>(moved.data), moved);
    return reinterpret_cast<HGLOBAL>(moved.data);
  }
  return hMem;
}

HGLOBAL FreeGlobal(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindGlobal(hMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  m.Release(*b);
  m.blocks.erase(reinterpret_cast<UINT_PTR>(hMem));
  return nullptr;
}

LPVOID LockGlobal(HGLOBAL hMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindGlobal(hMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (b->handle == 0) return b->data;
  if (!b->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
  return b->data;
}

BOOL UnlockGlobal(HGLOBAL hMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindGlobal(hMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->handle == 0) return TRUE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T SizeGlobal(HGLOBAL hMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindGlobal(hMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->data ? b->size : 0;
}

HGLOBAL HandleGlobal(LPCVOID pMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  auto key = reinterpret_cast<UINT_PTR>(pMem);
  if (auto it = m.movableData.find(key); it != m.movableData.end())
    return reinterpret_cast<HGLOBAL>(it->second);
  if (Block* b = m.FindGlobal(const_cast<LPVOID>(pMem)); b && b->handle == 0)
    return const_cast<LPVOID>(pMem);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

UINT FlagsGlobal(HGLOBAL hMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindGlobal(hMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  UINT flags = b->flags | (b->locks & GMEM_LOCKCOUNT);
  if (b->handle && !b->data) flags |= GMEM_DISCARDED;
  return flags;
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  return AllocateGlobal(uFlags, dwBytes, GMEM_VALID_FLAGS);
}
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  return ReAllocateGlobal(hMem, dwBytes, uFlags, GMEM_VALID_FLAGS);
}
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return FreeGlobal(hMem); }
LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return LockGlobal(hMem); }
BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return UnlockGlobal(hMem); }
SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return SizeGlobal(hMem); }
HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) { return HandleGlobal(pMem); }
UINT WINAPI GlobalFlags(HGLOBAL hMem) { return FlagsGlobal(hMem); }

// The local functions share the global allocator: on 32-bit Windows both draw from the
// process heap and their handles are interchangeable.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  return AllocateGlobal(uFlags, uBytes, LMEM_VALID_FLAGS);
}
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return ReAllocateGlobal(hMem, uBytes, uFlags, LMEM_VALID_FLAGS);
}
HLOCAL WINAPI LocalFree(HLOCAL hMem) { return FreeGlobal(hMem); }
LPVOID WINAPI LocalLock(HLOCAL hMem) { return LockGlobal(hMem); }
BOOL WINAPI LocalUnlock(HLOCAL hMem) { return UnlockGlobal(hMem); }
SIZE_T WINAPI LocalSize(HLOCAL hMem) { return SizeGlobal(hMem); }
HLOCAL WINAPI LocalHandle(LPCVOID pMem) { return HandleGlobal(pMem); }
UINT WINAPI LocalFlags(HLOCAL hMem) { return FlagsGlobal(hMem); }

HANDLE WINAPI GetProcessHeap() { return reinterpret_cast<HANDLE>(Mem().processHeap); }

HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize) {
  if (dwMaximumSize && dwInitialSize > dwMaximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  UINT_PTR tag = m.NewTag();
  m.heaps.emplace(tag, Heap{dwMaximumSize, 0});
  return reinterpret_cast<HANDLE>(tag);
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  if (!m.FindHeap(hHeap) || reinterpret_cast<UINT_PTR>(hHeap) == m.processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto tag = reinterpret_cast<UINT_PTR>(hHeap);
  std::erase_if(m.blocks, [tag](auto& entry) {
    if (entry.second.heap != tag) return false;
    std::free(entry.second.data);
    return true;
  });
  m.heaps.erase(tag);
  return TRUE;
}

// HeapAlloc and HeapReAlloc leave the last error alone when memory runs out, as documented;
// a bad heap or block is reported, where Windows would fault.
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  if (!m.FindHeap(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto tag = reinterpret_cast<UINT_PTR>(hHeap);
  if (!m.Charge(tag, 0, dwBytes)) return nullptr;
  void* data = Allocate(dwBytes, dwFlags & HEAP_ZERO_MEMORY);
  if (!data) {
    m.heaps.at(tag).used -= dwBytes;
    return nullptr;
  }
  Block b;
  b.data = data;
  b.size = dwBytes;
  b.heap = tag;
  m.blocks.emplace(reinterpret_cast<UINT_PTR>(data), b);
  return data;
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindHeap(hHeap) ? m.FindHeapBlock(reinterpret_cast<UINT_PTR>(hHeap), lpMem) : nullptr;
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SIZE_T oldSize = b->size;
  if (!m.Charge(b->heap, oldSize, dwBytes)) return nullptr;
  if (!Resize(*b, dwBytes, !(dwFlags & HEAP_REALLOC_IN_PLACE_ONLY), dwFlags & HEAP_ZERO_MEMORY)) {
    m.heaps.at(b->heap).used += oldSize;
    m.heaps.at(b->heap).used -= dwBytes;
    return nullptr;
  }
  void* data = b->data;
  if (data != lpMem) {
    Block moved = *b;
    m.blocks.erase(reinterpret_cast<UINT_PTR>(lpMem));
    m.blocks.emplace(reinterpret_cast<UINT_PTR>(data), moved);
  }
  return data;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  if (!m.FindHeap(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpMem) return TRUE;
  Block* b = m.FindHeapBlock(reinterpret_cast<UINT_PTR>(hHeap), lpMem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  m.Release(*b);
  m.blocks.erase(reinterpret_cast<UINT_PTR>(lpMem));
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem) {
  auto& m = Mem();
  std::lock_guard guard(m.lock);
  Block* b = m.FindHeap(hHeap) ? m.FindHeapBlock(reinterpret_cast<UINT_PTR>(hHeap), lpMem) : nullptr;
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<SIZE_T>(-1);
  }
  return b->size;
}

}  // extern "C"
