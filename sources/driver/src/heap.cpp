/*
 * Hands out zero-filled GlobalAlloc blocks, each with a header placed just before its user area.
 * Linked blocks form a doubly linked list whose head is the cell a DRVHEAP points at, so
 * DestroyDrvHeap can free whatever remains. Unlinked blocks carry a null owner and are freed only
 * through DrvHeapFree.
 */
#include "heap.h"

#include <atomic>
#include <limits>

#include "trace.h"

namespace {

// The header in front of each block's user area; its fields are the list links.
struct BlockHeader {
  BlockHeader* next;
  BlockHeader* previous;
  // Null for DrvHeapAlloc blocks because the block is zero-filled, which tells DrvHeapFree to skip
  // unlinking.
  DRVHEAP owner;
};

std::atomic<LONG> g_liveBlocks{0};

BlockHeader* HeaderOf(void* user) { return static_cast<BlockHeader*>(user) - 1; }

BlockHeader* AllocateBlock(SIZE_T size) {
  // Keeps size plus header from wrapping round to a small allocation.
  if (size > std::numeric_limits<SIZE_T>::max() - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(
      GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size + sizeof(BlockHeader)));
  if (header) ++g_liveBlocks;
  return header;
}

}  // namespace

DRVHEAP CreateDrvHeap() {
  return static_cast<DRVHEAP>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(void*)));
}

void DestroyDrvHeap(DRVHEAP heap) {
  if (!heap) return;
  auto* block = static_cast<BlockHeader*>(*heap);
  while (block) {
    BlockHeader* next = block->next;
    GlobalFree(block);
    block = next;
  }
  GlobalFree(heap);
}

void* DrvHeapAlloc(SIZE_T size) {
  BlockHeader* header = AllocateBlock(size);
  return header ? header + 1 : nullptr;
}

void* DrvHeapAllocLinked(SIZE_T size, DRVHEAP heap) {
  if (!heap) return nullptr;
  BlockHeader* header = AllocateBlock(size);
  if (!header) return nullptr;
  auto* first = static_cast<BlockHeader*>(*heap);
  header->next = first;
  header->owner = heap;
  if (first) first->previous = header;
  *heap = header;
  return header + 1;
}

void DrvHeapFree(void* block) {
  if (!block) return;
  BlockHeader* header = HeaderOf(block);
  if (header->owner) {
    if (header->next) header->next->previous = header->previous;
    // A block with no previous is first on the list, so the head cell takes its successor.
    if (header->previous) {
      header->previous->next = header->next;
    } else {
      *header->owner = header->next;
    }
  }
  --g_liveBlocks;
  GlobalFree(header);
}

LONG DrvHeapLiveBlocks() { return g_liveBlocks.load(); }
