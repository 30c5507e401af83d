#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include <win/windows.h>

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;

struct AllocCase {
  int id;
  UINT flags;
  SIZE_T bytes;
  bool movable;
  bool zeroed;
};

// Every allocation flavour: the handle is the pointer exactly when the block is fixed, the
// size is the size asked for, and ZEROINIT clears the whole block, page-sized ones included.
TEST(GlobalMemory, AllocationKinds) {
  const AllocCase cases[] = {
      {1, GMEM_FIXED, 24, false, false},  {2, GPTR, 24, false, true},
      {3, GMEM_MOVEABLE, 24, true, false}, {4, GHND, 24, true, true},
      {5, GPTR, 100000, false, true},     {6, GHND | GMEM_DDESHARE, 7, true, true},
      // A one-bit page at 300 dpi, given its memory at once; the zeroed one follows a written
      // one of its size, whose memory it may be handed.
      {7, GMEM_MOVEABLE, 1056008, true, false}, {8, GPTR, 1056008, false, true},
      {9, GHND, (SIZE_T{8} << 20) - 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    HGLOBAL h = GlobalAlloc(c.flags, c.bytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), kSentinel);
    EXPECT_EQ(GlobalSize(h), c.bytes);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p == h, !c.movable);
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, c.movable ? 1u : 0u);
    if (c.zeroed) {
      for (SIZE_T i = 0; i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << i;
    }
    std::memset(p, 0xA5, c.bytes);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalUnlock(h), c.movable ? FALSE : TRUE);
    EXPECT_EQ(GetLastError(), c.movable ? NO_ERROR : kSentinel);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GetLastError(), kSentinel);
  }
}

TEST(GlobalMemory, LockCountOfMovableBlock) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  void* p1 = GlobalLock(h);
  void* p2 = GlobalLock(h);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(GlobalFlags(h), 2u);
  EXPECT_NE(GlobalUnlock(h), FALSE);  // still locked once
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // not locked any more
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFlags(h), 0u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

// Handles that are not (or no longer) live blocks fail cleanly and are never dereferenced.
TEST(GlobalMemory, InvalidAndFreedHandles) {
  HGLOBAL freedMovable = GlobalAlloc(GHND, 16);
  HGLOBAL freedFixed = GlobalAlloc(GPTR, 16);
  ASSERT_EQ(GlobalFree(freedMovable), nullptr);
  ASSERT_EQ(GlobalFree(freedFixed), nullptr);
  int onStack = 0;
  const HGLOBAL bad[] = {freedMovable, freedFixed, &onStack, reinterpret_cast<HGLOBAL>(0x1234),
                         INVALID_HANDLE_VALUE};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    HGLOBAL h = bad[i];
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalHandle(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), kSentinel);
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalAlloc(0x80000000u, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Sizes no 32-bit process could get fail cleanly, whatever the host could give.
TEST(GlobalMemory, ImpossibleSizes) {
  for (SIZE_T bytes : {SIZE_T{0x80000000u}, ~SIZE_T{0}}) {
    SCOPED_TRACE(bytes);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, bytes), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(kSentinel);
    EXPECT_EQ(LocalAlloc(LHND, bytes), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, bytes), nullptr);
    HGLOBAL h = GlobalAlloc(GHND, 8);
    SetLastError(kSentinel);
    EXPECT_EQ(GlobalReAlloc(h, bytes, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
}

TEST(GlobalMemory, ZeroSizedBlocks) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);
  EXPECT_EQ(GlobalSize(fixed), 0u);
  EXPECT_EQ(GlobalFree(fixed), nullptr);

  // A zero-sized movable block is born discarded: a handle with no memory to lock.
  HGLOBAL movable = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(movable, nullptr);
  EXPECT_EQ(GlobalFlags(movable), GMEM_DISCARDED);
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalLock(movable), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
  ASSERT_EQ(GlobalReAlloc(movable, 10, GMEM_ZEROINIT), movable);
  EXPECT_EQ(GlobalSize(movable), 10u);
  EXPECT_EQ(GlobalFlags(movable), 0u);
  auto* p = static_cast<char*>(GlobalLock(movable));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[9], 0);
  GlobalUnlock(movable);
  EXPECT_EQ(GlobalFree(movable), nullptr);
}

struct ReAllocCase {
  int id;
  UINT allocFlags;
  bool lockFirst;
  SIZE_T newBytes;
  UINT reFlags;
  bool succeeds;
  bool sameHandle;
};

TEST(GlobalMemory, ReAllocRules) {
  constexpr SIZE_T kOld = 16;
  constexpr SIZE_T kBig = 1 << 20;  // larger than any in-place slack
  const ReAllocCase cases[] = {
      {1, GHND, false, kBig, GMEM_ZEROINIT, true, true},     // movable: handle kept
      {2, GHND, true, kBig, GMEM_MOVEABLE | GMEM_ZEROINIT, true, true},  // locked, move allowed
      {3, GHND, true, kBig, GMEM_ZEROINIT, false, true},     // locked, may not move
      {4, GPTR, false, kBig, GMEM_MOVEABLE | GMEM_ZEROINIT, true, false},  // fixed moves
      {5, GPTR, false, kBig, GMEM_ZEROINIT, false, true},    // fixed may not move
      {6, GPTR, false, 4, 0, true, true},                    // shrinking stays in place
      {7, GHND, false, 4, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HGLOBAL h = GlobalAlloc(c.allocFlags, kOld);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    std::memset(p, 0x5A, kOld);
    if (!c.lockFirst) GlobalUnlock(h);
    SetLastError(kSentinel);
    HGLOBAL r = GlobalReAlloc(h, c.newBytes, c.reFlags);
    if (!c.succeeds) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(GlobalSize(h), kOld);
      r = h;
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(GetLastError(), kSentinel);
      EXPECT_EQ(r == h, c.sameHandle);
      EXPECT_EQ(GlobalSize(r), c.newBytes);
      auto* q = static_cast<unsigned char*>(GlobalLock(r));
      for (SIZE_T i = 0; i < c.newBytes; ++i) {
        ASSERT_EQ(q[i], i < kOld ? 0x5A : 0) << i;
      }
      GlobalUnlock(r);
      if (!c.sameHandle) {
        EXPECT_EQ(GlobalSize(h), 0u);  // the old fixed pointer is gone
      }
    }
    while (GlobalFlags(r) & GMEM_LOCKCOUNT) GlobalUnlock(r);
    EXPECT_EQ(GlobalFree(r), nullptr);
  }
}

TEST(GlobalMemory, ModifyAndDiscard) {
  // GMEM_MODIFY | GMEM_MOVEABLE turns a fixed block into a movable one in place.
  HGLOBAL fixed = GlobalAlloc(GPTR, 8);
  HGLOBAL movable = GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE);
  ASSERT_NE(movable, nullptr);
  EXPECT_NE(movable, fixed);
  EXPECT_EQ(GlobalSize(movable), 8u);
  EXPECT_EQ(GlobalLock(movable), fixed);
  EXPECT_EQ(GlobalHandle(fixed), movable);

  // Discarding needs the block unlocked.
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalReAlloc(movable, 0, GMEM_MOVEABLE), nullptr);
  EXPECT_NE(GetLastError(), kSentinel);
  GlobalUnlock(movable);
  EXPECT_EQ(GlobalReAlloc(movable, 0, GMEM_MOVEABLE), movable);
  EXPECT_EQ(GlobalFlags(movable) & GMEM_DISCARDED, GMEM_DISCARDED);
  EXPECT_EQ(GlobalSize(movable), 0u);
  EXPECT_EQ(GlobalFree(movable), nullptr);
}

TEST(LocalMemory, SharesTheGlobalAllocator) {
  HLOCAL l = LocalAlloc(LHND, 12);
  ASSERT_NE(l, nullptr);
  auto* p = static_cast<char*>(LocalLock(l));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalSize(l), 12u);
  EXPECT_EQ(LocalSize(l), 12u);
  EXPECT_EQ(LocalHandle(p), l);
  EXPECT_EQ(LocalFlags(l), 1u);
  SetLastError(kSentinel);
  EXPECT_EQ(LocalUnlock(l), FALSE);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  HLOCAL grown = LocalReAlloc(l, 4096, LMEM_MOVEABLE | LMEM_ZEROINIT);
  EXPECT_EQ(grown, l);
  EXPECT_EQ(LocalSize(l), 4096u);
  EXPECT_EQ(GlobalFree(l), nullptr);
  SetLastError(kSentinel);
  EXPECT_EQ(LocalFree(l), l);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HLOCAL fixed = LocalAlloc(LPTR, 3);
  EXPECT_EQ(LocalLock(fixed), fixed);
  EXPECT_EQ(LocalFree(fixed), nullptr);
}

TEST(HeapMemory, PrivateHeapLifecycle) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  auto* a = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0);
  std::memset(a, 7, 64);
  EXPECT_EQ(HeapSize(heap, 0, a), 64u);

  auto* b = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, a, 1 << 20));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, b), SIZE_T{1} << 20);
  EXPECT_EQ(b[63], 7);
  EXPECT_EQ(b[64], 0);
  EXPECT_EQ(b[(1 << 20) - 1], 0);

  // A block of one heap is no block of another.
  SetLastError(kSentinel);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, b), static_cast<SIZE_T>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  EXPECT_EQ(HeapFree(GetProcessHeap(), 0, b), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  EXPECT_EQ(GlobalFree(b), b);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  void* c = HeapAlloc(heap, 0, 5);
  EXPECT_EQ(HeapFree(heap, 0, c), TRUE);
  SetLastError(kSentinel);
  EXPECT_EQ(HeapFree(heap, 0, c), FALSE);  // freed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HeapFree(heap, 0, nullptr), TRUE);

  // Destroying the heap frees every block still in it (leak checks see this under ASan).
  HeapAlloc(heap, 0, 100);
  EXPECT_EQ(HeapDestroy(heap), TRUE);
  SetLastError(kSentinel);
  EXPECT_EQ(HeapSize(heap, 0, b), static_cast<SIZE_T>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  EXPECT_EQ(HeapDestroy(heap), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HeapDestroy(GetProcessHeap()), FALSE);
}

TEST(HeapMemory, ProcessHeapAndGlobalFixedBlocksAgree) {
  HANDLE heap = GetProcessHeap();
  EXPECT_EQ(heap, GetProcessHeap());
  void* p = HeapAlloc(heap, 0, 40);
  EXPECT_EQ(GlobalSize(p), 40u);  // a fixed block of the process heap
  EXPECT_EQ(GlobalFree(p), nullptr);
  HGLOBAL g = GlobalAlloc(GPTR, 9);
  EXPECT_EQ(HeapSize(heap, 0, g), 9u);
  EXPECT_EQ(HeapFree(heap, 0, g), TRUE);
}

TEST(HeapMemory, ReAllocInPlaceOnlyAndLimit) {
  HANDLE heap = HeapCreate(0, 0, 4096);
  void* p = HeapAlloc(heap, 0, 1000);
  ASSERT_NE(p, nullptr);
  SetLastError(kSentinel);
  EXPECT_EQ(HeapAlloc(heap, 0, 4000), nullptr);  // over the heap's maximum
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, p, 100), p);
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  EXPECT_NE(HeapAlloc(heap, 0, 3000), nullptr);
  EXPECT_EQ(HeapDestroy(heap), TRUE);
}

// Blocks made on one thread are used and freed on others.
TEST(GlobalMemory, ThreadSafety) {
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRounds; ++i) {
        HGLOBAL h = GlobalAlloc(i % 2 ? GHND : GPTR, 16 + i % 64);
        auto* p = static_cast<int*>(GlobalLock(h));
        if (!p) { ++failures[t]; continue; }
        *p = i;
        GlobalUnlock(h);
        h = GlobalReAlloc(h, 200, GMEM_MOVEABLE);
        p = static_cast<int*>(GlobalLock(h));
        if (!p || *p != i) ++failures[t];
        GlobalUnlock(h);
        if (GlobalFree(h) != nullptr) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
