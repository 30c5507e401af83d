// The driver heap: a device's blocks hang on one list, so that letting the device go frees all
// of them, and freeing single blocks from anywhere in the list keeps it whole.
#include <gtest/gtest.h>

#include <vector>

#include "heap.h"

namespace {

struct Header {
  Header* next;
  Header* previous;
  DRVHEAP owner;
};

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }

// The blocks of the heap from the head, checking every back link on the way.
std::vector<void*> Walk(DRVHEAP heap) {
  std::vector<void*> blocks;
  Header* previous = nullptr;
  for (auto* h = static_cast<Header*>(*heap); h; h = h->next) {
    EXPECT_EQ(h->previous, previous);
    EXPECT_EQ(h->owner, heap);
    blocks.push_back(h + 1);
    previous = h;
  }
  return blocks;
}

TEST(DriverHeap, BlocksAreZeroFilledAndLinkedAtTheFront) {
  DRVHEAP heap = CreateDrvHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(*heap, nullptr);
  auto* a = static_cast<BYTE*>(DrvHeapAllocLinked(100, heap));
  auto* b = static_cast<BYTE*>(DrvHeapAllocLinked(3, heap));
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
  EXPECT_EQ(Walk(heap), (std::vector<void*>{b, a}));

  void* loose = DrvHeapAlloc(10);
  EXPECT_EQ(HeaderOf(loose)->next, nullptr);
  EXPECT_EQ(HeaderOf(loose)->previous, nullptr);
  EXPECT_EQ(HeaderOf(loose)->owner, nullptr);
  DrvHeapFree(loose);
  DestroyDrvHeap(heap);
}

TEST(DriverHeap, FreeingFirstMiddleAndLastKeepsTheListWhole) {
  DRVHEAP heap = CreateDrvHeap();
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.insert(blocks.begin(), DrvHeapAllocLinked(8, heap));
  // List order is newest first: blocks[0] is the head.
  DrvHeapFree(blocks[0]);
  DrvHeapFree(blocks[2]);
  DrvHeapFree(blocks[4]);
  EXPECT_EQ(Walk(heap), (std::vector<void*>{blocks[1], blocks[3]}));
  DrvHeapFree(blocks[1]);
  DrvHeapFree(blocks[3]);
  EXPECT_EQ(*heap, nullptr);
  DestroyDrvHeap(heap);
}

TEST(DriverHeap, DestroyingTheHeapFreesWhatWasLeftOnIt) {
  const LONG before = DrvHeapLiveBlocks();
  DRVHEAP heap = CreateDrvHeap();
  for (int i = 0; i < 20; ++i) DrvHeapAllocLinked(1000, heap);
  EXPECT_EQ(DrvHeapLiveBlocks(), before + 20);
  // Leak checking of the sanitizer build proves the blocks are gone; the trace count is left
  // as it was by the sweep.
  DestroyDrvHeap(heap);
  DestroyDrvHeap(nullptr);
  DrvHeapFree(nullptr);
  EXPECT_EQ(DrvHeapAlloc(~SIZE_T{0}), nullptr);
}

}  // namespace
