#include "memory/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace winlayer::memory {
namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kSmallPageBytes = 4096;

// Older C library headers lack the name; kernels before 5.14 refuse the advice, which is then
// no more than a call that failed.
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

// The one large block waiting for its next use: a printer's pages all have one size, so one is
// enough to take every page after the first without fresh memory.
struct KeptBlock {
  std::mutex lock;
  BYTE* data = nullptr;
  std::size_t bytes = 0;
};

KeptBlock& Kept() {
  static auto* kept = new KeptBlock;  // outlives every static destructor that frees a block
  return *kept;
}

}  // namespace

void PrepareBlock(void* data, std::size_t bytes) {
  if (!data || bytes < kWholeBlockBytes) return;
  // Only the pages the block covers whole: a page it shares with its neighbours may hold
  // the allocator's own records, and is touched already.
  const std::uintptr_t unit = bytes < kLargeBlockBytes ? kSmallPageBytes : kHugePageBytes;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + unit - 1) & ~(unit - 1);
  const std::uintptr_t last = (begin + bytes) & ~(unit - 1);
  if (last <= first) return;
  const int advice = bytes < kLargeBlockBytes ? kPopulateWrite : MADV_HUGEPAGE;
  ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

Block AllocateBlock(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes < kLargeBlockBytes) return Block(new (std::nothrow) BYTE[bytes], BlockDeleter(bytes));
  {
    KeptBlock& kept = Kept();
    std::lock_guard guard(kept.lock);
    if (kept.data && kept.bytes == bytes) {
      BYTE* data = kept.data;
      kept.data = nullptr;
      kept.bytes = 0;
      return Block(data, BlockDeleter(bytes));
    }
  }
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return Block(nullptr, BlockDeleter(bytes));
  PrepareBlock(data, bytes);
  return Block(static_cast<BYTE*>(data), BlockDeleter(bytes));
}

void BlockDeleter::operator()(BYTE* data) const {
  if (!data) return;
  if (bytes_ < kLargeBlockBytes) {
    delete[] data;
    return;
  }
  // The system may take the pages back while the block waits; until it does, the next page
  // bitmap of this size writes into memory that is already there.
  ::madvise(data, bytes_, MADV_FREE);
  BYTE* drop = data;
  std::size_t dropBytes = bytes_;
  {
    KeptBlock& kept = Kept();
    std::lock_guard guard(kept.lock);
    if (!kept.data) {
      kept.data = data;
      kept.bytes = bytes_;
      return;
    }
    // The newest block is kept: its size is the one the next page most likely has.
    std::swap(drop, kept.data);
    std::swap(dropBytes, kept.bytes);
  }
  ::munmap(drop, dropBytes);
}

}  // namespace winlayer::memory
